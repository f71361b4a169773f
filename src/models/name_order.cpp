#include "name_order.h"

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

} // namespace

NameKey NameKey::of(const QString &name)
{
    NameKey k;
    k.written = name;
    k.lower = name.toLower();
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
