#pragma once

// The look of the grids' search fields: a rounded outline and a leading magnifier, both in the
// colour that says whether a search is on.

#include <QColor>

class QLineEdit;

void showSearchFieldLook(QLineEdit *field, const QColor &color, int verticalPadding);
