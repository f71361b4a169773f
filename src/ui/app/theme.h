#pragma once

// The frame's colours and font.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace theme {

inline const QColor primary{0xF5, 0x7F, 0x20};   // orange
inline const QColor secondary{0x8F, 0x98, 0xA5}; // grey

// "Gilroy" when installed, else "Inter".
QString fontFamily();
// The family above at a design text size scaled to the window.
QFont font(double designTextSize, int weight = QFont::Normal);
// The light scheme with the two colours above.
QPalette palette();

// Reads in, once, the files the screens' first drawing would: the font faces of the weights the
// screens use and the pictures behind the style's line edit clear button (which load every image
// plugin). Called before the store is read, so that the first sale screen does not map files in
// while the workers that read a large catalogue are changing the process's memory map.
void loadDrawingFiles();

} // namespace theme
