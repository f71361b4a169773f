#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip is drawn as rich text whenever its text looks like markup; a name from the service or
// the store must show as typed, so such a text is turned into markup that shows exactly it.
inline QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
