#include "name_order.h"

#include <optional>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A whole 64-bit integer: decimal digits, or hexadecimal digits after "0x"; blanks may follow.
bool readInteger(QStringView text, qint64 *out)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    const QStringView digits = text.left(end);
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

// The lower-case form of a Latin or Cyrillic letter, as QString::toLower gives it, without its
// look-ups per letter; 0 for a letter whose case the tables decide.
char16_t simpleLower(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 0x20);
    if (c >= 0x0410 && c <= 0x042f) // А..Я
        return char16_t(c + 0x20);
    if (c >= 0x0400 && c <= 0x040f) // Ѐ..Џ
        return char16_t(c + 0x50);
    if (c < 0x80 || (c >= 0xa0 && c <= 0xbf) || (c >= 0x0430 && c <= 0x045f))
        return c;
    return 0;
}

// The lower-case form of a name written in Latin and Cyrillic letters; nothing for a name with
// any other letter.
std::optional<QString> simpleLower(const QString &name)
{
    QString lower;
    const char16_t *const from = reinterpret_cast<const char16_t *>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = from[i];
        const char16_t to = simpleLower(c);
        if (to == 0)
            return std::nullopt;
        if (to != c) {
            if (lower.isEmpty())
                lower = name; // copied once, at the first letter that changes
            lower.data()[i] = QChar(to);
        }
    }
    return lower.isEmpty() ? name : lower;
}

// Appends the lower-case form of `name` to `out`.
void appendLower(const QString &name, QString &out)
{
    const qsizetype start = out.size();
    out.resize(start + name.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data()) + start;
    const char16_t *const from = reinterpret_cast<const char16_t *>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if ((to[i] = simpleLower(from[i])) == 0) {
            out.truncate(start);
            out += name.toLower(); // its length may differ from the name's
            return;
        }
    }
}

void readLeadingNumber(NameKeyView &k)
{
    k.startsWithDigit = !k.lower.isEmpty() && isDigit(k.lower.at(0));
    if (k.startsWithDigit)
        k.isNumber = readInteger(k.lower, &k.number);
}

} // namespace

NameKey NameKey::of(const QString &name)
{
    NameKey k;
    k.written = name;
    const std::optional<QString> simple = simpleLower(name);
    k.lower = simple ? *simple : name.toLower();
    NameKeyView numbers{k.lower, k.written};
    readLeadingNumber(numbers);
    k.startsWithDigit = numbers.startsWithDigit;
    k.isNumber = numbers.isNumber;
    k.number = numbers.number;
    return k;
}

std::vector<uint32_t> tileOrder(const std::vector<const QString *> &names, const std::vector<bool> &isGroup)
{
    // The lower-case forms share one store, and each entry views it: the sort moves plain values
    // without touching any text's reference count.
    qsizetype chars = 0;
    for (const QString *name : names)
        chars += name ? name->size() : 0;
    QString store;
    store.reserve(chars);
    std::vector<qsizetype> ends;
    ends.reserve(names.size());
    for (const QString *name : names) {
        if (name)
            appendLower(*name, store);
        ends.push_back(store.size());
    }
    struct Keyed
    {
        QStringView lower;
        const QString *written;
        qint64 number;
        uint32_t at;
        bool group;
        bool startsWithDigit;
        bool isNumber;

        NameKeyView key() const
        {
            return {lower, written ? QStringView(*written) : QStringView(), startsWithDigit, isNumber,
                    number};
        }
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    qsizetype start = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // Views are taken once the store has stopped growing.
        NameKeyView k{QStringView(store).mid(start, ends[i] - start)};
        readLeadingNumber(k);
        keyed.push_back(
            {k.lower, names[i], k.number, uint32_t(i), bool(isGroup[i]), k.startsWithDigit, k.isNumber});
        start = ends[i];
    }
    std::vector<qsizetype>().swap(ends);
    mergeSort(keyed, [](const Keyed &a, const Keyed &b) {
        if (a.group != b.group)
            return a.group ? -1 : 1;
        return compareNameKeys(a.key(), b.key());
    });
    std::vector<uint32_t> order(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].at;
    return order;
}

int compareNameKeys(const NameKey &a, const NameKey &b)
{
    return compareNameKeys(a.view(), b.view());
}

int compareNameKeys(const NameKeyView &a, const NameKeyView &b)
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
