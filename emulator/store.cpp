/*
 * Keeps the emulator's state in one SQLite connection, from opening through seeding to removal.
 * open() registers the connection, creates whatever tables are missing and seeds the shop unless
 * the meta table already carries the "seeded" mark, so a file filled earlier is kept as it is.
 * reset() drops the tables, mark included, and builds them again with the catalogue size given to
 * open(). The methods reach the connection by its name through db(), so open() has to succeed
 * before any of them is called.
 */
#include "store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace emu {

namespace {

// dropAll() goes by this list. A table added to createSchema() has to be named here too, or its
// rows outlive a reset().
const QStringList kTables = {"meta",     "cashiers", "products", "classifier",
                             "packages", "barcodes", "receipts", "shifts"};

// A failing statement is logged and the caller goes on; nothing is returned to tell it so.
void exec(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        qWarning("sql failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

} // namespace

Store::~Store()
{
    // An empty name means open() was never called. The inner braces end the local handle before
    // removeDatabase(), which Qt requires to run with no QSqlDatabase copy of that connection
    // left.
    if (!m_connection.isEmpty()) {
        {
            QSqlDatabase d = db();
            d.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool Store::open(const QString &file, int catalogueSize, QString *error)
{
    m_catalogueSize = catalogueSize;
    // The name is fixed, so one process can have one open Store at a time. It is set before
    // opening, so the destructor also removes a connection that failed to open.
    m_connection = QStringLiteral("kassa-emulator");
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    d.setDatabaseName(file.isEmpty() ? QStringLiteral(":memory:") : file);
    if (!d.open()) {
        *error = d.lastError().text();
        return false;
    }
    exec(d, QStringLiteral("PRAGMA synchronous=NORMAL"));
    // The tables come first because the mark is read from meta. In a new database meta() finds no
    // row and returns an empty string, which leads to seeding.
    createSchema();
    if (meta(QStringLiteral("seeded")) != QLatin1String("1"))
        seed();
    return true;
}

void Store::reset()
{
    dropAll();
    createSchema();
    seed();
}

void Store::createSchema()
{
    // IF NOT EXISTS leaves the tables of an older file untouched, so a column changed here reaches
    // such a file only after reset().
    QSqlDatabase d = db();
    exec(d, "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)");
    exec(d, "CREATE TABLE IF NOT EXISTS cashiers (pos INTEGER PRIMARY KEY, profile_id TEXT UNIQUE, "
            "first_name TEXT,"
            " last_name TEXT, middle_name TEXT, login TEXT UNIQUE, password TEXT, pincode TEXT)");
    exec(d,
         "CREATE TABLE IF NOT EXISTS products (pos INTEGER PRIMARY KEY, product_id TEXT UNIQUE, item TEXT)");
    exec(d, "CREATE TABLE IF NOT EXISTS classifier (pos INTEGER PRIMARY KEY, code TEXT UNIQUE, parent TEXT,"
            " name TEXT, brand TEXT, attribute TEXT)");
    exec(d, "CREATE INDEX IF NOT EXISTS classifier_parent ON classifier (parent)");
    exec(
        d,
        "CREATE TABLE IF NOT EXISTS packages (pos INTEGER PRIMARY KEY, mxik TEXT, code INTEGER, name_ru TEXT,"
        " name_uz TEXT)");
    exec(d, "CREATE INDEX IF NOT EXISTS packages_mxik ON packages (mxik)");
    exec(d, "CREATE TABLE IF NOT EXISTS barcodes (gtin TEXT PRIMARY KEY, mxik TEXT)");
    // Money in tiyin as posted; body is the request as received.
    exec(d,
         "CREATE TABLE IF NOT EXISTS receipts (id INTEGER PRIMARY KEY, type INTEGER, seq TEXT, fiscal_sign "
         "TEXT,"
         " time TEXT, shift INTEGER, sum REAL, cash REAL, card REAL, cash_taken REAL, vat REAL, sent INTEGER,"
         " chain_root INTEGER, refund_of INTEGER, cashier TEXT, body TEXT)");
    exec(d, "CREATE INDEX IF NOT EXISTS receipts_sign ON receipts (fiscal_sign)");
    exec(d, "CREATE INDEX IF NOT EXISTS receipts_time ON receipts (time)");
    exec(d, "CREATE TABLE IF NOT EXISTS shifts (number INTEGER PRIMARY KEY, open_time TEXT, close_time TEXT,"
            " opened_by TEXT, closed_by TEXT)");
}

void Store::dropAll()
{
    for (const QString &t : kTables)
        exec(db(), QStringLiteral("DROP TABLE IF EXISTS ") + t);
}

void Store::seed()
{
    QSqlDatabase d = db();
    // One transaction spares SQLite a commit per inserted row. The mark follows the commit: a
    // process stopped midway leaves no mark, and the next open() seeds.
    d.transaction();
    seed::seedShop(d, m_catalogueSize);
    d.commit();
    setMeta(QStringLiteral("seeded"), QStringLiteral("1"));
}

QString Store::meta(const QString &key, const QString &fallback) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    // The fallback covers a missing row and a failed query alike; a row holding NULL gives an
    // empty string instead.
    if (q.exec() && q.next())
        return q.value(0).toString();
    return fallback;
}

void Store::setMeta(const QString &key, const QString &value)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec())
        qWarning("meta write failed: %s", qPrintable(q.lastError().text()));
}

int Store::metaInt(const QString &key, int fallback) const
{
    // Text that is no int yields the fallback: "12" gives 12, while "12a", an empty value or
    // 3000000000 give the fallback.
    bool ok = false;
    const int v = meta(key).toInt(&ok);
    return ok ? v : fallback;
}

} // namespace emu
