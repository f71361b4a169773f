/*
 * Sends a posting to the fiscal service and keeps the process-wide state around it. The caller
 * must hold a Guard for its kind until the posting ends, since post does not take one itself. post
 * raises the waiting flag, sends once and turns a timeout into NoReply; other errors of the
 * exchange pass through unchanged.
 */
#include "posting.h"

#include <QDebug>
#include <set>

#include "platform/logging.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/state.h"

namespace posting {

namespace {
std::set<Kind> &running()
{
    static std::set<Kind> kinds;
    return kinds;
}

// Postings under way; the process-wide waiting flag is true while there is one.
int s_waiting = 0;

// Counts instead of setting a plain flag, because postings of different kinds may overlap: with
// two under way the count falls 2, 1, 0 and the flag drops only at 0.
class Waiting
{
public:
    Waiting() { state::waitingForFiscalService().set(++s_waiting > 0); }
    ~Waiting() { state::waitingForFiscalService().set(--s_waiting > 0); }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
};
} // namespace

QString noReplyMessage()
{
    return QStringLiteral(
        "Нет ответа от фискального сервиса. Проверьте список чеков, прежде чем повторить продажу.");
}

NoReply::NoReply() : std::runtime_error(noReplyMessage().toStdString()) {}

std::chrono::milliseconds replyLimitFromEnvironment()
{
    bool ok = false;
    const qint64 fromEnv = qEnvironmentVariable("KASSA_POSTING_TIMEOUT_MS").trimmed().toLongLong(&ok);
    // A value of 1500 gives 1500 ms; unset, 0, -5 or abc gives 60000.
    return std::chrono::milliseconds(ok && fromEnv > 0 ? fromEnv : 60000);
}

Guard::Guard(Kind kind) : m_kind(kind)
{
    // insert reports false for a kind already present. Throwing from the constructor means this
    // object's destructor does not run, so the first posting keeps its entry.
    if (!running().insert(kind).second)
        throw PostingBusy();
}

Guard::~Guard()
{
    running().erase(m_kind);
}

bool Guard::busy(Kind kind)
{
    return running().count(kind) != 0;
}

QString requireCashierName()
{
    const QString fullName = state::cashier().value(QStringLiteral("fullName"));
    if (fullName.split(QChar(u' ')).size() < 2)
        throw ConversionError("the cashier's full name has fewer than two words");
    return state::cashierNameOf(fullName);
}

Json location()
{
    const auto company = storage().read("companyData");
    if (!company || !company->is_object())
        throw ConversionError("no company data is stored");
    QString coordinates = jsonRead::requiredText(*company, "tradepoint_coordinates");
    coordinates.remove(QChar(u'(')).remove(QChar(u')'));
    const QStringList parts = coordinates.split(QChar(u','));
    // "(41.3, 69.2)" yields 41.3 and 69.2. Without a comma, value(1) gives an empty string, so the
    // size can be checked afterwards.
    const auto latitude = parseDecimal(parts.value(0).trimmed());
    const auto longitude = parseDecimal(parts.value(1).trimmed());
    if (parts.size() < 2 || !latitude || !longitude)
        throw ConversionError("the trade point's coordinates are not two numbers");
    state::tradepointLocation() = QMap<QString, double>{{"latitude", *latitude}, {"longitude", *longitude}};
    return Json{{"latitude", *latitude}, {"longitude", *longitude}};
}

QCoro::Task<HttpResponse> post(const Json &body)
{
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/v1/operations");
    request.headers = {{"Content-Type", "application/json"}};
    // Serialised before the first suspension, so the caller's body is not read after it. Invalid
    // UTF-8 is replaced, where the default handler would throw.
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    // A service that takes the posting and never answers must not hold the till for good.
    request.timeout = timing::postingReply.get();
    request.timeoutFails = true;
    // Lives in the coroutine frame, so the flag is lowered on a reply and on an exception alike.
    const Waiting waiting;
    try {
        HttpResponse response = co_await httpSend(std::move(request));
        co_return response;
    } catch (const HttpTimeout &e) {
        qCWarning(lcPosting) << "posting:" << e.what();
    }
    state::fiscalServiceNoReply().set(state::fiscalServiceNoReply().value() + 1);
    throw NoReply();
}

} // namespace posting
