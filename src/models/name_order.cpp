#include "name_order.h"

#include <optional>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A whole 64-bit integer: decimal digits, or hexadecimal digits after "0x"; blanks may follow.
bool readInteger(const QString &text, qint64 *out)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    const QStringView digits = QStringView(text).left(end);
    if (digits.isEmpty())
        return false;
    bool ok = false;
    if (digits.size() > 2 && digits.startsWith(u"0x")) {
        const QStringView hex = digits.mid(2);
        for (QChar c : hex)
            if (!(isDigit(c) || (c >= u'a' && c <= u'f')))
                return false;
        if (hex.size() > 16)
            return false;
        const quint64 v = hex.toULongLong(&ok, 16);
        *out = qint64(v); // wraps as a 64-bit integer does
        return ok;
    }
    for (QChar c : digits)
        if (!isDigit(c))
            return false;
    *out = digits.toLongLong(&ok, 10);
    return ok; // false on overflow
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The lower-case form of a name written in Latin and Cyrillic letters, as QString::toLower gives
// it, without its look-ups per letter; nothing for a name with any other letter.
std::optional<QString> simpleLower(const QString &name)
{
    QString lower;
    const char16_t *const from = reinterpret_cast<const char16_t *>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = from[i];
        char16_t to = c;
        if (c >= u'A' && c <= u'Z')
            to = char16_t(c + 0x20);
        else if (c >= 0x0410 && c <= 0x042f) // А..Я
            to = char16_t(c + 0x20);
        else if (c >= 0x0400 && c <= 0x040f) // Ѐ..Џ
            to = char16_t(c + 0x50);
        else if (!(c < 0x80 || (c >= 0xa0 && c <= 0xbf) || (c >= 0x0430 && c <= 0x045f)))
            return std::nullopt; // letters whose case the tables decide
        if (to != c) {
            if (lower.isEmpty())
                lower = name; // copied once, at the first letter that changes
            lower.data()[i] = QChar(to);
        }
    }
    return lower.isEmpty() ? name : lower;
}

} // namespace

NameKey NameKey::of(const QString &name)
{
    NameKey k;
    k.written = name;
    const std::optional<QString> simple = simpleLower(name);
    k.lower = simple ? *simple : name.toLower();
    k.startsWithDigit = !k.lower.isEmpty() && isDigit(k.lower.at(0));
    if (k.startsWithDigit)
        k.isNumber = readInteger(k.lower, &k.number);
    return k;
}

int compareNameKeys(const NameKey &a, const NameKey &b)
{
    if (a.startsWithDigit && b.startsWithDigit) {
        if (a.isNumber && b.isNumber)
            return (a.number > b.number) - (a.number < b.number);
    } else if (a.startsWithDigit) {
        return -1;
    } else if (b.startsWithDigit) {
        return 1;
    }
    // QString::compare with case sensitivity compares UTF-16 code units.
    const int byLower = sign(a.lower.compare(b.lower, Qt::CaseSensitive));
    if (byLower != 0)
        return byLower;
    return sign(a.written.compare(b.written, Qt::CaseSensitive));
}

int compareStrings(const QString &a, const QString &b)
{
    return compareNameKeys(NameKey::of(a), NameKey::of(b));
}
