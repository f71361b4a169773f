/*
 * Stacks a torn top edge, the caller's body and a torn bottom edge without gaps, all filled with
 * one paper colour so that they read as a single slip.
 */
#include "paper_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/widgets/other/zigzag_clippers.h"

namespace {
// One torn edge, 15 high, filled with the paper colour inside its outline.
template <typename Clipper> class PaperEdge : public QWidget
{
public:
    explicit PaperEdge(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(int(Clipper::depth));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Mouse events over an edge go to the card beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Clipper()(QSizeF(size())), PaperCard::paper);
    }
};
} // namespace

PaperCard::PaperCard(QWidget *body, QWidget *parent) : QWidget(parent), m_body(body)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PaperEdge<TopClipper>(this));
    m_body->setParent(this);
    // A plain child widget shows its parent's background, so the Window colour set below appears
    // only with this on.
    m_body->setAutoFillBackground(true);
    QPalette pal = m_body->palette();
    pal.setColor(QPalette::Window, paper);
    m_body->setPalette(pal);
    col->addWidget(m_body, 1);
    col->addWidget(new PaperEdge<BottomClipper>(this));
}
