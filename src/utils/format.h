#pragma once

// Money texts and small shared helpers.

#include <QString>
#include <memory>
#include <vector>

#include "json.h"

// Uzbek number symbols: U+00A0 between digit groups, "," before decimals, "UZS" as currency text.
// Throws ConversionError when the text is not a number.
QString formatNumber(const QString &s, bool currencySymbol = true, bool showTyin = false);
// Removes U+0020 and U+00A0 blanks and "UZS", reads "," as ".".
QString strimerText(const QString &s);
// strimerText read as a number; throws ConversionError when it is not one.
double strimer(const QString &s);
// Keypad backspace: one character less, formatted again without currency text.
QString backspaceSharp(const QString &s);
// "." between digit groups, "," before the decimals; rounded half away from zero.
QString formatPrice(double x, bool twoDecimals);
// Right-pads with "0" up to len characters.
QString format(const QString &s, int len = 3);
