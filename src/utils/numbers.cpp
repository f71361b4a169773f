#include "numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Fixed notation of the largest double has 309 integer digits; the shortest fraction of the
// smallest one has 324 decimals.
constexpr int kShortestBuffer = 400;

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Optional sign, digits with at most one "." (digits may be missing on one side of it, not on
// both), optional exponent with its own sign and at least one digit.
bool isDecimalText(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text[i].unicode())) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i].unicode())) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && isDigit(text[i].unicode())) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

// Whether a decimal text that does not fit a double is too large (true) or too small (false):
// the position of its first significant digit plus its exponent.
bool overflows(const std::string &s)
{
    const auto ePos = s.find_first_of("eE");
    const std::string mantissa = s.substr(0, ePos);
    long long exponent = 0;
    if (ePos != std::string::npos) {
        const char *first = s.data() + ePos + 1;
        if (*first == '+')
            ++first;
        if (std::from_chars(first, s.data() + s.size(), exponent).ec != std::errc())
            return s[ePos + 1] != '-'; // an exponent beyond long long decides on its own
    }
    const auto point = mantissa.find('.');
    const auto size = static_cast<long long>(mantissa.size());
    const long long intEnd = point == std::string::npos ? size : static_cast<long long>(point);
    for (long long i = 0; i < size; ++i) {
        const char c = mantissa[size_t(i)];
        if (c >= '1' && c <= '9') {
            // decimal magnitude of that digit: 10^(intEnd - i - 1) before the point, else 10^(intEnd - i)
            const long long magnitude = i < intEnd ? intEnd - i - 1 : intEnd - i;
            return magnitude + exponent > 0;
        }
    }
    return false;
}

// The whole tiyin or whole sums of a value, cut toward zero on its decimal text.
qint64 cutDecimal(double sums, int decimals)
{
    if (std::isnan(sums))
        return 0;
    if (std::isinf(sums))
        return sums > 0 ? std::numeric_limits<qint64>::max() : -std::numeric_limits<qint64>::max();
    const QString text = doubleText(sums);
    const qsizetype point = text.indexOf(u'.');
    QString digits = text.left(point);
    QString fraction = text.mid(point + 1).left(decimals);
    while (fraction.size() < decimals)
        fraction.append(u'0');
    digits += fraction;
    const std::string s = digits.toStdString();
    qint64 value = 0;
    const char *first = s.data();
    if (*first == '-')
        ++first;
    if (std::from_chars(first, s.data() + s.size(), value).ec != std::errc())
        value = std::numeric_limits<qint64>::max(); // beyond any till's amount: saturate
    return s[0] == '-' ? -value : value;
}

} // namespace

QString doubleText(double value)
{
    if (value == 0)
        return QStringLiteral("0.0");
    char buffer[kShortestBuffer];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString intText(qint64 value)
{
    return QString::number(value);
}

std::optional<double> parseDecimal(const QString &text)
{
    if (!isDecimalText(text))
        return std::nullopt;
    std::string s = text.toStdString();
    const bool negative = s[0] == '-';
    if (s[0] == '+' || s[0] == '-')
        s.erase(0, 1);
    double value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (overflows(s))
            return std::nullopt;
        value = 0;
    } else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<qint64> parseWhole(const QString &text)
{
    const std::string s = text.toStdString();
    const char *first = s.data();
    const char *last = s.data() + s.size();
    const bool negative = first != last && *first == '-';
    if (first != last && (*first == '+' || *first == '-'))
        ++first;
    if (first == last || *first == '+' || *first == '-')
        return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value still fits.
    quint64 magnitude = 0;
    const auto result = std::from_chars(first, last, magnitude);
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    constexpr quint64 maxMagnitude = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > maxMagnitude + 1)
            return std::nullopt;
        return qint64(0 - magnitude);
    }
    if (magnitude > maxMagnitude)
        return std::nullopt;
    return qint64(magnitude);
}

double tiyinExact(double sums)
{
    return sums * 100;
}

qint64 tiyinCut(double sums)
{
    return cutDecimal(sums, 2);
}

qint64 wholeSumsCut(double sums)
{
    return cutDecimal(sums, 0);
}

double tiyinToSums(double tiyin)
{
    return tiyin / 100;
}

qint64 wholeSumsAsTiyin(double sums)
{
    return wholeSumsCut(sums) * 100;
}
