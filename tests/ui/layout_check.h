#pragma once

// Whether a window's texts fit: every label, button and field placeholder shows its whole text in
// its contents rect (unless the widget cuts it on purpose), no visible widget lies outside the
// window, and no text is smaller than the smallest size the screens may use.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

namespace uitest {

struct LayoutOffence
{
    QString kind; // "cut", "outside" or "small"
    QString path; // class and object names from the window down
    QString name; // accessible name
    QString text;
    QString sizes; // what was measured against what
    QString line() const
    {
        return kind + u' ' + path + QStringLiteral(" [") + name + QStringLiteral("] \"") + text +
               QStringLiteral("\" ") + sizes;
    }
};

inline QString objectPath(const QWidget *w, const QWidget *root)
{
    QStringList parts;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        QString part = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            part += u'#' + p->objectName();
        parts.prepend(part);
        if (p == root)
            break;
    }
    return parts.join(u'/');
}

inline QString sizeText(QSize s)
{
    return QString::number(s.width()) + u'x' + QString::number(s.height());
}

// Widgets that cut their text with an ellipsis by design.
inline bool elidesOnPurpose(const QWidget *w)
{
    return w->inherits("ElidedLabel") || w->property("kassaElides").toBool();
}

// The size a label's text takes, laid out as the label lays it out within `width`.
inline QSize labelTextSize(const QLabel *label, int width)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(label->font());
        doc.setHtml(text);
        if (label->wordWrap())
            doc.setTextWidth(width);
        return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
    }
    const QFontMetrics fm(label->fontMetrics());
    if (label->wordWrap())
        return fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | label->alignment(), text)
            .size();
    return fm.size(0, text);
}

// The rect a button's text is drawn in: the style's contents rect, less the icon beside the text.
inline QRect buttonTextRect(const QAbstractButton *b)
{
    if (auto *push = qobject_cast<const QPushButton *>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        QRect r = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        if (!push->icon().isNull())
            r.setWidth(r.width() - push->iconSize().width() - 4);
        return r;
    }
    if (qobject_cast<const QCheckBox *>(b) || qobject_cast<const QRadioButton *>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const auto element =
            qobject_cast<const QCheckBox *>(b) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        return b->style()->subElementRect(element, &opt, b);
    }
    QRect r = b->contentsRect();
    if (auto *tool = qobject_cast<const QToolButton *>(b);
        tool && !tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
        r.setWidth(r.width() - tool->iconSize().width() - 4);
    return r;
}

// The rect a line edit draws its placeholder in, between its side buttons.
inline QRect lineEditTextRect(const QLineEdit *edit)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->rect();
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    r = r.marginsRemoved(edit->textMargins());
    r.adjust(2, 1, -2, -1); // the line edit's own margins around its text
    for (const QWidget *side : edit->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!side->isVisible())
            continue;
        const QRect g = side->geometry();
        if (g.center().x() < r.center().x())
            r.setLeft(std::max(r.left(), g.right() + 1));
        else
            r.setRight(std::min(r.right(), g.left() - 1));
    }
    return r;
}

// The text a widget shows and whether it is one this check measures.
inline QString shownText(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *tool = qobject_cast<const QToolButton *>(w);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
        return QString(); // its text is only its name
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText();
    return QString();
}

inline void checkFit(const QWidget *w, const QWidget *root, QList<LayoutOffence> &out)
{
    if (elidesOnPurpose(w))
        return;
    QString text;
    QSize need;
    QRect room;
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        text = label->text();
        if (text.isEmpty())
            return;
        const int indent = label->indent() > 0 ? label->indent() : 0;
        room = label->contentsRect().adjusted(label->margin() + indent, label->margin(), -label->margin(),
                                              -label->margin());
        need = labelTextSize(label, room.width());
    } else if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        text = shownText(button);
        if (text.isEmpty())
            return;
        // Mnemonic ampersands take no room.
        need = button->fontMetrics().size(Qt::TextShowMnemonic, text);
        room = buttonTextRect(button);
    } else if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        room = lineEditTextRect(edit);
        text = edit->placeholderText();
        if (!edit->text().isEmpty() || text.isEmpty()) {
            // A typed text scrolls sideways; it still has to be as high as the field.
            text = edit->text();
            need = QSize(0, edit->fontMetrics().height());
        } else {
            need = edit->fontMetrics().size(0, text);
        }
        if (text.isEmpty())
            return;
    } else {
        return;
    }
    // A line's font height holds the font's whole ascent and descent; one pixel less clips no ink.
    if (need.width() > room.width() || need.height() > room.height() + 1) {
        out.append(
            {QStringLiteral("cut"), objectPath(w, root), w->accessibleName(), text,
             QStringLiteral("text ") + sizeText(need) + QStringLiteral(" in ") + sizeText(room.size())});
    }
}

// Whether a scrolled area's viewport holds the widget: such a widget may reach past the window,
// clipped by the viewport, and is seen by scrolling.
inline bool scrolledContent(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
        if (area && area->viewport() == p)
            return true;
    }
    return false;
}

inline QRect rectIn(const QWidget *w, const QWidget *root)
{
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

inline void checkInside(const QWidget *w, const QWidget *root, QList<LayoutOffence> &out)
{
    const QRect inRoot = rectIn(w, root);
    if (root->rect().contains(inRoot) || scrolledContent(w, root))
        return;
    const QWidget *parent = w->parentWidget();
    if (parent && parent != root) {
        // Only the outermost widget that leaves the window counts; its children go with it.
        if (!root->rect().contains(rectIn(parent, root)))
            return;
        // A widget cut off by a parent that lies inside the window is not seen past the window.
        if (root->rect().contains(inRoot.intersected(rectIn(parent, root))))
            return;
    }
    out.append({QStringLiteral("outside"), objectPath(w, root), w->accessibleName(), shownText(w),
                QStringLiteral("at ") + QString::number(inRoot.x()) + u',' + QString::number(inRoot.y()) +
                    u' ' + sizeText(inRoot.size()) + QStringLiteral(" in ") + sizeText(root->size())});
}

// Whether a widget shows text of its own: the text widgets, item views and a leaf widget that
// was given a font of its own (a painted tile or key).
inline bool showsText(const QWidget *w)
{
    if (!shownText(w).isEmpty())
        return true;
    if (auto *view = qobject_cast<const QAbstractItemView *>(w))
        return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
    if (!w->testAttribute(Qt::WA_SetFont))
        return false;
    for (const QObject *child : w->children()) {
        if (child->isWidgetType() && static_cast<const QWidget *>(child)->isVisible())
            return false;
    }
    return true;
}

inline void checkTextSize(const QWidget *w, const QWidget *root, double floor, QList<LayoutOffence> &out)
{
    if (!showsText(w))
        return;
    const int px = QFontInfo(w->font()).pixelSize();
    if (px >= floor)
        return;
    out.append({QStringLiteral("small"), objectPath(w, root), w->accessibleName(), shownText(w),
                QStringLiteral("font ") + QString::number(px) + QStringLiteral(" px below ") +
                    QString::number(floor)});
}

// Every offence under `root` (root's visible descendants).
inline QList<LayoutOffence> layoutOffences(const QWidget *root, double textFloor)
{
    QList<LayoutOffence> out;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow() || w->size().isEmpty())
            continue;
        checkFit(w, root, out);
        checkInside(w, root, out);
        checkTextSize(w, root, textFloor, out);
    }
    return out;
}

} // namespace uitest
