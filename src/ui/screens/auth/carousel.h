#pragma once

// The sign-in screen's promotional carousel: one slide in view, endless, advancing every 3 s with an
// 800 ms slide; it pauses while the pointer is on it and starts its 3 s afresh after a tap on a dot.

#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <future>
#include <vector>

class QTimer;
class QVariantAnimation;
class QAbstractButton;

class Carousel : public QWidget
{
    Q_OBJECT
public:
    // Each slide: "img", "title", "desc".
    explicit Carousel(std::vector<QMap<QString, QString>> slides, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    int count() const { return int(m_slides.size()); }
    void animateTo(int index);
    QList<QAbstractButton *> dots() const { return m_dots; }

    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void paintSlide(QPainter &p, int index, qreal dx);
    QRectF slideArea() const;
    qreal descHeight(const QString &desc, qreal width) const;
    qreal blockHeight(int index) const;
    void placeDots();

    std::vector<QMap<QString, QString>> m_slides;
    std::future<QImage> m_pictureLoad; // taken by the first paint
    QPixmap m_picture;
    int m_current = 0;
    int m_target = 0;
    qreal m_progress = 0;
    QTimer *m_auto;
    QVariantAnimation *m_anim;
    QList<QAbstractButton *> m_dots;
};
