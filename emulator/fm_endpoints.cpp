// The fiscal module, the printer and the company data.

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

// A missing module is reported inside the body, with status 200 as for success. On success data
// holds the module's number.
HttpReply FiscalService::setUpFm()
{
    if (m_store.meta("fm_present") != QLatin1String("1"))
        return reply(
            200,
            Json{{"data", {{"success", false}, {"data", nullptr}, {"error", "fiscal module not found"}}}});
    return reply(200, Json{{"data", {{"success", true}, {"data", str(m_store.meta("fm_number"))}}}});
}

// Answers with an error in two cases, a stored code other than 0 or an absent module; both still
// have HTTP status 200.
HttpReply FiscalService::info()
{
    const int code = m_store.metaInt("fm_code");
    if (code != 0 || m_store.meta("fm_present") != QLatin1String("1")) {
        // A stored code is passed on as it is, such as -5. When the code is 0 but the module is
        // absent, 1 takes its place, so an error does not carry the 0 that means success.
        return reply(200, Json{{"code", code != 0 ? code : 1},
                               {"data", {{"result", Json::object()}, {"error", "fiscal module error"}}}});
    }
    QSqlQuery q(m_store.db());
    q.exec("SELECT COUNT(*) FROM receipts");
    const long long receiptCount = q.next() ? q.value(0).toLongLong() : 0;
    // The free memory falls by 48 for each stored receipt: 1000 receipts leave 262144 - 48000 =
    // 214144. The receipt number goes out as text, the counts as numbers.
    Json result{{"TerminalID", str(m_store.meta("fm_number"))},
                {"AppletVersion", "0400"},
                {"CurrentTime", str(now())},
                {"CurrentReceiptSeq", str(m_store.meta("receipt_seq", "0"))},
                {"ReceiptCount", receiptCount},
                {"ReceiptMaxCount", 65535},
                {"ZReportCount", m_store.metaInt("z_count")},
                {"AvailablePersistentMemory", 262144 - 48 * receiptCount},
                {"AvailableResetMemory", 4096}};
    return reply(200, Json{{"code", 0}, {"data", {{"result", result}}}});
}

// Reads the flag on each request, so a change through /__emu/printer shows in the next answer.
HttpReply FiscalService::printerStatus()
{
    return reply(200, Json{{"connect", m_store.meta("printer") == QLatin1String("1")}});
}

// The printers the service sees: the receipt printer while it is connected, none otherwise.
HttpReply FiscalService::printerList()
{
    Json list = Json::array();
    if (m_store.meta("printer") == QLatin1String("1")) {
        list.push_back(Json{{"name", "XP-80C"}});
        list.push_back(Json{{"name", "POS-58 (USB001)"}});
    }
    return ok(list);
}

HttpReply FiscalService::contragents()
{
    // Parsed with exceptions turned off: a text that is not JSON gives a discarded value, which is
    // replaced by an empty object.
    Json company = Json::parse(m_store.meta("company").toStdString(), nullptr, false);
    if (company.is_discarded())
        company = Json::object();
    return ok(company);
}

} // namespace emu
