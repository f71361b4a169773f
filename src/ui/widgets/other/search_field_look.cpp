/*
 * Restyles a search field in one colour and can be called again on the same field whenever that
 * colour changes.
 */
#include "search_field_look.h"

#include <QAction>
#include <QLineEdit>

#include "svg_icon.h"

void showSearchFieldLook(QLineEdit *field, const QColor &color, int verticalPadding)
{
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: %2px 10px; }")
            .arg(color.name())
            .arg(verticalPadding));
    const QList<QAction *> actions = field->actions();
    // The object name marks the icon of an earlier call, so magnifiers don't pile up and the
    // field's other actions stay.
    for (QAction *a : actions)
        if (a->objectName() == QStringLiteral("searchIcon"))
            field->removeAction(a);
    auto *icon = new QAction(tintedIcon(QStringLiteral("assets/svg/search.svg"), color, QSize(20, 20)),
                             QString(), field);
    icon->setObjectName(QStringLiteral("searchIcon"));
    field->addAction(icon, QLineEdit::LeadingPosition);
}
