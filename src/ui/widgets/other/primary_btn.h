#pragma once

// A square icon button: disabled look first, then active-or-hovered (primary orange, white icon),
// else the given colours. The disabled flag changes the look and the hover only; a tap always runs
// the action, so an owner that must not act checks its own condition. Icon-only: owners give it
// an accessible name that says what it does ("Удалить").

#include <QAbstractButton>
#include <QColor>
#include <functional>

class QVariantAnimation;

class PrimaryBtn : public QAbstractButton
{
    Q_OBJECT
public:
    PrimaryBtn(const QColor &background, const QString &iconAsset, const QColor &iconColor,
               std::function<void()> onTap = {}, bool active = false, bool disabled = false,
               QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setDisabledLook(bool disabled);
    bool isDisabledLook() const { return m_disabled; }
    bool hovered() const { return m_hover; }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    // The colours the button takes in its present state (the animation runs toward them).
    QColor targetBackground() const;
    QColor targetIconColor() const;

    QSize sizeHint() const override; // 50 design pixels, scaled with the window height

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(bool hover);
    void animateLook();
    void rescale();
    void tap();

    QColor m_background;
    QString m_iconAsset;
    QColor m_iconColor;
    std::function<void()> m_onTap;
    bool m_active;
    bool m_disabled;
    bool m_hover = false;
    QColor m_shownBackground;
    QColor m_shownIcon;
    QColor m_fromBackground;
    QColor m_fromIcon;
    QVariantAnimation *m_anim = nullptr;
};
