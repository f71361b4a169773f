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
// "." between digit groups, "," before the decimals; rounded half away from zero. A value that is
// not finite gives amountErrorText().
QString formatPrice(double x, bool twoDecimals);
// formatNumber of the amount's text without currency text; never throws: a value that is not
// finite (a total that overflowed) gives amountErrorText().
QString moneyText(double sums, bool showTyin = false);
// What an amount that cannot be shown shows in its place.
QString amountErrorText();
// A count of units with the Russian form its number takes: "1 единица", "2 единицы", "5 единиц",
// "21 единица". A count that is not a whole number (a text from the service) takes "единиц".
QString unitsText(const QString &count);
// Right-pads with "0" up to len characters.
QString format(const QString &s, int len = 3);
