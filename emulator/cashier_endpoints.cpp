// Cashiers, sign-in and the station settings.

#include "fiscal_service.h"
#include "operation_type.h"
#include "service_helpers.h"
#include "store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace emu {

// The rows come back in `pos` order. The inner SELECT passes `pos` along only for that sort, and
// the outer SELECT drops it. The values are read by index, so the outer column list and the
// indexes 0 to 4 must change together. An empty table gives an empty list, still as a success.
HttpReply FiscalService::cashiers()
{
    QSqlQuery q(m_store.db());
    q.exec("SELECT profile_id, user_first_name, user_last_name, user_middle_name, login FROM"
           " (SELECT pos, profile_id, first_name AS user_first_name, last_name AS user_last_name,"
           " middle_name AS user_middle_name, login FROM cashiers) ORDER BY pos");
    Json list = Json::array();
    while (q.next()) {
        list.push_back(Json{{"profile_id", str(q.value(0).toString())},
                            {"user_first_name", str(q.value(1).toString())},
                            {"user_last_name", str(q.value(2).toString())},
                            {"user_middle_name", str(q.value(3).toString())},
                            {"login", str(q.value(4).toString())}});
    }
    return ok(list);
}

// Saves the settings as one JSON text, and only after every check has passed, so a refused body
// leaves the earlier settings as they were.
HttpReply FiscalService::cashbox(const Json &body)
{
    const std::string e = checkShape(body,
                                     {{"codepage", Kind::TextOrNull},
                                      {"demo", Kind::Text},
                                      {"enter", Kind::Text},
                                      {"force_to_print", Kind::Text},
                                      {"keyboard", Kind::Text},
                                      {"lang", Kind::Text},
                                      {"last_offline_time", Kind::Text},
                                      {"module_gnk_id", Kind::Text},
                                      {"paper_size", Kind::TextOrNull},
                                      {"printQRWithPng", Kind::Text},
                                      {"printer_name", Kind::Text},
                                      {"showClient", Kind::Text},
                                      {"show_check", Kind::Text},
                                      {"with_login", Kind::Text}},
                                     "");
    if (!e.empty())
        return refuse(400, e);
    // These flags travel as texts, not as JSON booleans, so their values need a check beyond their
    // kind: "1" or "True" gets a 400. The shape check must come first, because
    // `get<std::string>()` throws on a member that is not text.
    for (const char *key :
         {"demo", "force_to_print", "keyboard", "printQRWithPng", "showClient", "show_check", "with_login"}) {
        const std::string v = body[key].get<std::string>();
        if (v != "true" && v != "false")
            return refuse(400,
                          "\"" + std::string(key) + "\" must be \"true\" or \"false\", got \"" + v + "\"");
    }
    // Null is a permitted value and skips this test; a text must be exactly "80" or "57".
    if (body["paper_size"].is_string() && body["paper_size"] != "80" && body["paper_size"] != "57")
        return refuse(400, "\"paper_size\" must be \"80\" or \"57\"");
    if (qstr(body["module_gnk_id"]) != m_store.meta("fm_number"))
        return refuse(400, "\"module_gnk_id\" is not this fiscal module");
    m_store.setMeta("cashbox", QString::fromStdString(body.dump()));
    return ok(Json{{"result", "saved"}});
}

// Keeps the `service_id` text alone, not the whole body as `cashbox` does.
HttpReply FiscalService::setTerminalConfig(const Json &body)
{
    const std::string e = checkShape(body, {{"service_id", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    m_store.setMeta("terminal", qstr(body["service_id"]));
    return ok(Json{{"result", "saved"}});
}

namespace {

// The cashier whose accepted login may set a PIN now.
const QString kPinGrant = QStringLiteral("pin_grant");

// `found` tells a missing row from a cashier whose fields are empty: without it, an unknown id and
// a cashier with no PIN would look alike.
struct CashierRow
{
    bool found = false;
    QString login, password, pincode;
};

// Returns a row with `found` false when nothing matches, so callers test that before reading the
// other fields.
CashierRow cashierRow(QSqlDatabase db, const QString &profileId)
{
    QSqlQuery q(db);
    q.prepare("SELECT login, password, pincode FROM cashiers WHERE profile_id = ?");
    q.addBindValue(profileId);
    q.exec();
    CashierRow r;
    // The braces fill the members in declaration order, so the SELECT list must keep the order
    // login, password, pincode.
    if (q.next())
        r = {true, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    return r;
}

} // namespace

// Tells whether a PIN is set without sending the PIN itself: one element with `pincode_set` true,
// or an empty list if the cashier has none.
HttpReply FiscalService::getPincode(const Json &body)
{
    if (const std::string e = checkShape(body, {{"profile_id", Kind::Text}}, ""); !e.empty())
        return refuse(400, e);
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    Json list = Json::array();
    if (!c.pincode.isEmpty())
        list.push_back(Json{{"profile_id", body["profile_id"]}, {"pincode_set", true}});
    return ok(list);
}

// The grant is written last, so a failed login neither gives one nor disturbs one already given.
// There is a single grant: if A logs in and then B does, A's `setPincode` gets a 403.
HttpReply FiscalService::login(const Json &body)
{
    const std::string e = checkShape(
        body, {{"username", Kind::Text}, {"password", Kind::Text}, {"profile_id", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    if (c.login != qstr(body["username"]))
        return refuse(401, "unknown login");
    if (c.password != qstr(body["password"]))
        return refuse(401, "wrong password");
    // An accepted login allows one PIN to be set for this cashier.
    m_store.setMeta(kPinGrant, qstr(body["profile_id"]));
    return ok(Json{{"profile_id", body["profile_id"]}, {"login", body["username"]}});
}

// Leaves the PIN grant alone, so signing in by PIN does not open the way to `setPincode`; that
// takes a password login.
HttpReply FiscalService::usePincode(const Json &body)
{
    const std::string e = checkShape(body, {{"profile_id", Kind::Text}, {"pincode", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    // An empty stored PIN means none is set. Testing it before the comparison keeps an empty
    // submitted PIN from matching it.
    if (c.pincode.isEmpty())
        return refuse(401, "no PIN is set for this cashier");
    if (c.pincode != qstr(body["pincode"]))
        return refuse(401, "wrong PIN");
    return ok(Json{{"profile_id", body["profile_id"]}});
}

HttpReply FiscalService::setPincode(const Json &body)
{
    const std::string e = checkShape(body, {{"profile_id", Kind::Text}, {"pincode", Kind::Text}}, "");
    if (!e.empty())
        return refuse(400, e);
    // Only the length is tested: "12345" is refused, while "abc123" passes as well as "123456".
    if (qstr(body["pincode"]).size() != 6)
        return refuse(400, "a PIN has six characters");
    // The length and the cashier are checked before the grant is touched, so a refusal here does
    // not use it up and the client can try again without a new login.
    const CashierRow c = cashierRow(m_store.db(), qstr(body["profile_id"]));
    if (!c.found)
        return refuse(404, "unknown profile_id");
    // Only right after an accepted login, and once per login: a second set needs a new login.
    if (m_store.meta(kPinGrant) != qstr(body["profile_id"]))
        return refuse(403, "log in before setting a PIN");
    m_store.setMeta(kPinGrant, QString());
    QSqlQuery q(m_store.db());
    q.prepare("UPDATE cashiers SET pincode = ? WHERE profile_id = ?");
    q.addBindValue(qstr(body["pincode"]));
    q.addBindValue(qstr(body["profile_id"]));
    q.exec();
    return ok(Json{{"profile_id", body["profile_id"]}});
}

} // namespace emu
