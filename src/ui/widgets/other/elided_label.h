#pragma once

#include <QLabel>
#include <QResizeEvent>

// A label on one line that cuts its text with an ellipsis instead of growing past its width; the
// whole text stays its accessible name. Plain text: the names it shows come from the service.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, QWidget *parent,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
        : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setAccessibleName(text);
        setAlignment(alignment);
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

    // A new whole text, cut to the label's width.
    void setFullText(const QString &text)
    {
        m_full = text;
        setAccessibleName(text);
        elide();
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width())); }

    QString m_full;
};
