#pragma once

// The six-cell PIN field: "●" for an entered character, "_" for an empty cell, never the
// characters themselves. It takes at most six characters of any kind; the sixth gives up the focus
// and, 300 ms later, reports the entry. A long press or the context menu offers to paste the
// clipboard's first six characters after a confirmation.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>

#include "platform/timing.h"

namespace timing {
inline Duration pinCompletion{std::chrono::milliseconds(300)}; // from the last digit to the entry
} // namespace timing

class QTimer;
class QVariantAnimation;

class PinField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    explicit PinField(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text); // cut to six characters
    void clear() { setText(QString()); }
    // Empties the cells but keeps red borders of a shake until the next character.
    void clearEntry();
    // What the cells show, e.g. "●●●___".
    QString cellsText() const;
    // While blocked the field takes no input (a PIN request is under way).
    void setInputBlocked(bool blocked) { m_blocked = blocked; }
    bool inputBlocked() const { return m_blocked; }
    // Sideways shake; the borders stay red until the text next changes.
    void shake();
    bool showsError() const { return m_error; }
    // Asks to paste the clipboard (what a long press does).
    void requestPaste();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);
    void completed(const QString &entry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void insert(const QString &chars);
    void updateAccessibleText();

    QString m_text;
    bool m_blocked = false;
    bool m_error = false;
    bool m_cursorOn = true;
    qreal m_shakeOffset = 0;
    qreal m_fade = 1; // opacity of the newest character
    QTimer *m_blink;
    QTimer *m_longPress;
    QVariantAnimation *m_shake;
    QVariantAnimation *m_fadeIn;
    QPointer<QWidget> m_pasteDialog;
};
