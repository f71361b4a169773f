#pragma once

// Texts from the service or the store that look like markup must show as typed: labels in plain
// text, tooltips (the widgets' own and the item views') turned into markup that shows the text.

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace uitest {

struct MarkupShown
{
    int found = 0;        // texts that look like markup
    QStringList rendered; // those that would be drawn as markup, with where they are
};

// What a tooltip shows: its text as rich text when it looks like markup, as it is otherwise.
inline QString toolTipShown(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

inline void checkToolTip(const QString &tip, const QString &where, MarkupShown &out)
{
    if (!tip.contains(QLatin1Char('<')))
        return;
    ++out.found;
    const QString shown = toolTipShown(tip);
    if (!shown.contains(QLatin1Char('<')))
        out.rendered << where + QStringLiteral(" tooltip: ") + tip;
}

// Looks at every label, widget tooltip and item-view tooltip under `root` (root included).
inline MarkupShown markupShown(QWidget &root)
{
    MarkupShown out;
    QList<QWidget *> widgets = root.findChildren<QWidget *>();
    widgets.prepend(&root);
    for (QWidget *w : widgets) {
        const QString where = QString::fromLatin1(w->metaObject()->className());
        if (auto *label = qobject_cast<QLabel *>(w); label && Qt::mightBeRichText(label->text())) {
            ++out.found;
            if (label->textFormat() != Qt::PlainText)
                out.rendered << where + QStringLiteral(": ") + label->text();
        }
        checkToolTip(w->toolTip(), where, out);
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QAbstractItemModel *model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                checkToolTip(model->index(row, 0, view->rootIndex()).data(Qt::ToolTipRole).toString(), where,
                             out);
        }
    }
    return out;
}

} // namespace uitest
