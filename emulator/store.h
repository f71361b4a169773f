#pragma once

#include <QSqlDatabase>
#include <QString>

namespace emu {

// The emulated service's whole state, in SQLite: a file with --db, else memory.
class Store
{
public:
    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Opens (and on first start seeds) the state. catalogueSize is the number of catalogue
    // entries to generate on seeding; 0 keeps the seeded shop alone.
    bool open(const QString &file, int catalogueSize, QString *error);
    // Back to the seeded state.
    void reset();

    QSqlDatabase db() const { return QSqlDatabase::database(m_connection); }

    QString meta(const QString &key, const QString &fallback = {}) const;
    void setMeta(const QString &key, const QString &value);
    int metaInt(const QString &key, int fallback = 0) const;

private:
    void createSchema();
    void dropAll();
    void seed();

    QString m_connection;
    int m_catalogueSize = 0;
};

// The seeded shop (seed.cpp).
namespace seed {
void seedShop(QSqlDatabase db, int catalogueSize);
// Closed past shifts holding count receipts of every kind, the last five not yet sent on.
void seedReceipts(QSqlDatabase db, int count);
} // namespace seed

} // namespace emu
