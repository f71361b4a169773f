#include "format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "numbers.h"

namespace {

constexpr char16_t kNbsp = u'\u00A0';

// A value rounded to a number of decimals, half away from zero, on the exact value of the double.
struct Rounded
{
    bool negative = false;
    QString integer;  // digits only, at least one
    QString fraction; // exactly the asked number of digits
};

Rounded roundHalfAway(double x, int decimals)
{
    // Every finite double has a finite decimal expansion; 53 - e fraction digits hold it exactly
    // (x = m * 2^e with m below 1 and 53 significant bits).
    int exponent = 0;
    std::frexp(x, &exponent);
    const int exactDecimals = std::max(decimals + 1, 53 - exponent);
    // 309 integer digits at most, and up to 53 + 1074 decimals for the smallest values.
    char buffer[1600];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::fixed, exactDecimals);
    const QString exact = QString::fromLatin1(buffer, result.ptr - buffer);
    const qsizetype point = exact.indexOf(u'.');

    // Cut after the kept decimals, then add one unit of the last kept decimal when the first cut
    // digit is 5 or more: that remainder is at least a half.
    QString digits = exact.left(point) + exact.mid(point + 1, decimals);
    const bool up = exact.at(point + 1 + decimals) >= u'5';
    if (up) {
        qsizetype i = digits.size() - 1;
        while (i >= 0 && digits[i] == u'9') {
            digits[i] = u'0';
            --i;
        }
        if (i < 0)
            digits.prepend(u'1');
        else
            digits[i] = QChar(digits[i].unicode() + 1);
    }
    Rounded r;
    r.integer = digits.left(digits.size() - decimals);
    r.fraction = digits.right(decimals);
    // A value that rounds to zero is written without a minus.
    r.negative = x < 0 && std::any_of(digits.cbegin(), digits.cend(), [](QChar c) { return c != u'0'; });
    return r;
}

QString grouped(const QString &digits, QChar separator)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(separator);
        out.append(digits[i]);
    }
    return out;
}

// A number pattern "#,##0.<min zeros><#s>" with at most two decimals, in Uzbek number symbols.
QString applyPattern(double value, int minDecimals)
{
    const Rounded r = roundHalfAway(value, 2);
    QString fraction = r.fraction;
    while (fraction.size() > minDecimals && fraction.endsWith(u'0'))
        fraction.chop(1);
    QString text = r.negative ? QStringLiteral("-") : QString();
    text += grouped(r.integer, QChar(kNbsp));
    if (!fraction.isEmpty())
        text += u',' + fraction;
    return text;
}

// More than two characters after a "." that is not the first character: the extra decimals are
// cut off one at a time, as the keypad's backspace would.
bool hasExtraDecimals(const QString &n)
{
    const qsizetype point = n.indexOf(u'.', 1);
    return point >= 0 && n.size() - point - 1 > 2;
}

} // namespace

QString strimerText(const QString &s)
{
    QString t = s;
    t.remove(u' ');
    t.remove(kNbsp);
    t.replace(u',', u'.');
    t.remove(QStringLiteral("UZS"));
    return t;
}

double strimer(const QString &s)
{
    const QString t = strimerText(s);
    const auto value = parseDecimal(t);
    if (!value)
        throw ConversionError("not a number: \"" + toStdString(s) + '"');
    return *value;
}

QString formatNumber(const QString &s, bool currencySymbol, bool showTyin)
{
    QString text = s;
    QString n = strimerText(text);
    if (hasExtraDecimals(n)) {
        // Repeated backspaces, done as a loop so that a long text cannot exhaust the stack.
        do
            n.chop(1);
        while (hasExtraDecimals(n));
        text = formatNumber(n, false);
    }
    const bool endsWithComma = text.endsWith(u',');

    int minDecimals = 0; // "#,##0.##"
    const QString normalised = strimerText(text);
    if (normalised.endsWith(QStringLiteral(".0")))
        minDecimals = 1; // "#,##0.0#"
    if (normalised.endsWith(QStringLiteral(".00")) || showTyin)
        minDecimals = 2; // "#,##0.00"

    if (text.isEmpty())
        return QString();

    const QString formatted = applyPattern(strimer(text), minDecimals);
    if (!currencySymbol)
        return formatted;
    return formatted + (endsWithComma ? QStringLiteral(", ") : QStringLiteral(" ")) + QStringLiteral("UZS");
}

QString backspaceSharp(const QString &s)
{
    if (s.isEmpty())
        return s;
    QString t = strimerText(s);
    t.chop(1);
    return formatNumber(t, false);
}

QString amountErrorText()
{
    return QStringLiteral("ошибка суммы");
}

QString moneyText(double sums, bool showTyin)
{
    if (!std::isfinite(sums))
        return amountErrorText();
    return formatNumber(doubleText(sums), false, showTyin);
}

QString formatPrice(double x, bool twoDecimals)
{
    if (!std::isfinite(x))
        return amountErrorText();
    const Rounded r = roundHalfAway(x, twoDecimals ? 2 : 0);
    // "." after every digit followed by a multiple of three digits.
    QString text = r.negative ? QStringLiteral("-") : QString();
    text += grouped(r.integer, u'.');
    if (twoDecimals)
        text += u',' + r.fraction;
    return text;
}

QString unitsText(const QString &count)
{
    const auto n = parseWhole(count);
    const qint64 last = n ? (*n < 0 ? -*n : *n) % 100 : 0;
    const char *form = "единиц";
    if (n && last % 10 == 1 && last != 11)
        form = "единица";
    else if (n && last % 10 >= 2 && last % 10 <= 4 && (last < 12 || last > 14))
        form = "единицы";
    return count + u' ' + QString::fromUtf8(form);
}

QString format(const QString &s, int len)
{
    QString t = s;
    while (t.size() < len)
        t.append(u'0');
    return t;
}
