#pragma once

// The translation table of keyed interface texts and its lookups.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QDateTime;

// Each key holds one text per language, "ru" then "uz". Built once on first use, never changed.
class Tls
{
public:
    // Keys in table order.
    const QStringList &keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    // The key's text in the language "ru" or "uz"; no value for an unknown key or language.
    std::optional<QString> text(const QString &key, const QString &lang) const;

private:
    friend const Tls &tls();
    Tls();

    struct Entry
    {
        QString ru;
        QString uz;
    };

    QStringList m_keys;
    std::vector<Entry> m_entries; // beside m_keys, same order
    QHash<QString, qsizetype> m_index;
};

const Tls &tls();

// The key's text in state::appLanguage, or "#key#" when the key or the language is missing.
QString trls(const QString &key);

// The translated month of a date, as the operation cards show it ("January" -> "января" in "ru").
QString trlsMonth(const QDateTime &dt);
// A receipt's time as the operation cards show it: "05 мая, 14:30" (hours 00-23).
QString trlsCardTime(const QDateTime &dt);
