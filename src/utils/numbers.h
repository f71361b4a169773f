#pragma once

// Texts of doubles and the money conversions between sums and tiyin. Every conversion the
// application makes goes through one of these, so rounding is decided in one place.

#include <QString>
#include <QtGlobal>
#include <optional>

// The shortest decimal text that reads back to the same double, never in exponent form, with ".0"
// for whole values; minus zero is "0.0". 12000 -> "12000.0", 160.71428571428572 stays as it is.
QString doubleText(double value);

// The plain decimal text of an integer.
QString intText(qint64 value);

// Reads a decimal text (optional sign, digits with at most one ".", optional exponent);
// nullopt when it is not such a number. Blanks around it are not accepted.
std::optional<double> parseDecimal(const QString &text);
// Reads a whole number (optional sign, digits only); nullopt otherwise ("12.0" fails).
std::optional<qint64> parseWhole(const QString &text);

// Sums to tiyin as computed (sums x 100, the floating result kept as it is).
double tiyinExact(double sums);
// Sums to whole tiyin cut toward zero, cut on the decimal amount: 0.29 -> 29, 99.999 -> 9999.
qint64 tiyinCut(double sums);
// Sums to whole sums cut toward zero, cut on the decimal amount: 1234.56 -> 1234.
qint64 wholeSumsCut(double sums);
// Sums cut to whole sums, written in tiyin: 1234.56 -> 123400.
qint64 wholeSumsAsTiyin(double sums);
// Tiyin (as the service sends them) to sums.
double tiyinToSums(double tiyin);
