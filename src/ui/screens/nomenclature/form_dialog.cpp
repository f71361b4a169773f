/*
 * Draws a dimmed cover with a centred card, to whose layout callers add their content.
 * openOverlay() hands the widget to the overlay host; Escape, a press beside the card and callers'
 * own buttons all end in closeDialog(), which acts once and then emits closedDialog().
 */
#include "form_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/scale.h"
#include "ui/app/overlay_host.h"

FormDialog::FormDialog(double designWidth, QWidget *parent) : QWidget(parent), m_designWidth(designWidth)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("#dialogCard { background: white; border-radius: 12px; }"));
    m_layout = new QVBoxLayout(m_card);
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(15);
}

void FormDialog::openOverlay()
{
    OverlayHost::instance()->open(this);
}

void FormDialog::closeDialog()
{
    if (m_closed)
        return;
    m_closed = true;
    OverlayHost::instance()->close(this); // nothing when it was not opened as an overlay
    hide();
    emit closedDialog();
}

void FormDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A cover 1000 wide with a scaled width of 400 puts the card at x 300; one 300 wide limits it
    // to 280, below the 320 minimum. Height is measured only here, so content belongs in the card
    // before the dialog opens.
    const int w = std::min(width() - 20, std::max(320, qRound(Scale::w(m_designWidth))));
    const int h = std::min(height() - 20, m_card->sizeHint().height());
    m_card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void FormDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void FormDialog::mousePressEvent(QMouseEvent *event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        closeDialog();
    else
        QWidget::mousePressEvent(event);
}

void FormDialog::keyPressEvent(QKeyEvent *event)
{
    // The fields leave Escape to the dialog, as the sheets take it.
    if (event->key() == Qt::Key_Escape) {
        closeDialog();
        return;
    }
    QWidget::keyPressEvent(event);
}
