#pragma once

// Pieces the sign-in pages share: their font, the orange action button, the "Назад" button, plain
// labels and the list spinner.

#include <QAbstractButton>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace signIn {

// "Montserrat" when installed, else the theme's family, at a design text size.
QFont font(double designTextSize, int weight = QFont::Normal);
// White bold text on the primary orange, 64 design pixels high; its text is its accessible name.
QPushButton *primaryButton(const QString &text, QWidget *parent = nullptr);
// A label that shows its text as plain text and names itself by it.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
void setPlainText(QLabel *label, const QString &text);

} // namespace signIn

// "Назад": an orange square with a white back arrow, then the word in a light-grey bordered box.
class BackButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BackButton(QWidget *parent = nullptr);
    QSize sizeHint() const override; // 170 x 50 design pixels

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A turning arc that stands in for a list while it loads.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};
