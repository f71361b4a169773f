/*
 * Reads the printer list and posts the station settings and the terminal address. The printer list
 * turns each failure of the request or of its reply into an Outcome, so a caller branches on a
 * value, while the two posts report failure by throwing. Both posts start from jsonPost, and
 * postTerminalConfig then switches off its status check to make its own. The body builders are
 * separate from the sending: postStationSettings takes a finished body, while postTerminalConfig
 * builds its own from the address.
 */
#include "station_settings.h"

#include <QDebug>

#include "platform/logging.h"
#include "utils/json.h"

namespace timeLimits {
// Stands in for the reply when the time limit runs out. Being other than 200, it takes the same
// branch in getPrinterList as a real refusal.
HttpResponse printerListReply()
{
    return HttpResponse{504, "Error", {}};
}
} // namespace timeLimits

namespace {

// Keeps ASCII digits only, so "80mm" becomes "80"; QChar::isDigit would also let through digits of
// other scripts.
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// Gives a text, not a JSON boolean, to match the other members of the body.
const char *flag(bool on)
{
    return on ? "true" : "false";
}

// The names of a list of {"name": text} entries, or nullopt when the list is not of that shape.
std::optional<QStringList> printerNames(const Json &data)
{
    if (!data.is_array())
        return std::nullopt;
    QStringList names;
    for (const Json &entry : data) {
        // A single entry of another shape rejects the whole list, so a partial list is not shown
        // as complete.
        if (!entry.is_object())
            return std::nullopt;
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string())
            return std::nullopt;
        names.append(toQString(name->get<std::string>()));
    }
    return names;
}

HttpRequest jsonPost(const QString &path, QByteArray body)
{
    HttpRequest request;
    request.method = "POST";
    request.path = path;
    request.headers = {{"content-type", "application/json"}};
    request.body = std::move(body);
    request.require2xx = true;
    return request;
}

} // namespace

QByteArray stationSettingsBody(const StationSettings &settings)
{
    Json body = Json::object();
    body["demo"] = "false";
    body["enter"] = "fm";
    body["force_to_print"] = "true";
    body["keyboard"] = "false";
    body["lang"] = "\u0440\u0443"; // Cyrillic "ру", not the Latin "ru"
    body["last_offline_time"] = "none";
    body["module_gnk_id"] = toStdString(settings.fmNumber);
    body["show_check"] = "true";
    // This body goes to the same path as the one from signIn::stationDefaultsBody, but with_login
    // is "true" here and "false" there.
    body["with_login"] = "true";
    body["codepage"] = settings.codePage ? Json(toStdString(*settings.codePage)) : Json();
    // An unset width is sent as null, while a set text without digits is sent as an empty text.
    body["paper_size"] = settings.paperSize ? Json(toStdString(digitsOf(*settings.paperSize))) : Json();
    body["printQRWithPng"] = flag(settings.printQrWithPng);
    body["printer_name"] = toStdString(settings.printerName);
    body["showClient"] = flag(settings.showClient);
    return QByteArray::fromStdString(body.dump());
}

QByteArray terminalConfigBody(const QString &address)
{
    // The double braces matter: they make an object with one member, while single braces would
    // make an array of two texts.
    return QByteArray::fromStdString(Json{{"service_id", toStdString(address)}}.dump());
}

QCoro::Task<PrinterList> getPrinterList()
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/printer_list/");
    request.timeout = timing::printerList.get();
    request.timeoutReply = timeLimits::printerListReply();
    PrinterList list;
    HttpResponse response;
    try {
        response = co_await httpSend(std::move(request));
    } catch (const std::exception &e) {
        qCWarning(lcSettings, "printer list: %s", e.what());
        list.outcome = PrinterList::Outcome::NoConnection;
        co_return list;
    }
    // Added only once there is a reply, so Unavailable, Malformed and Empty each leave this one
    // entry, while NoConnection leaves none.
    list.items.append(QString::fromUtf16(kNoPrinter));
    qCInfo(lcSettings, "printer list: status %d", response.status);
    if (response.status != 200) {
        list.outcome = PrinterList::Outcome::Unavailable;
        co_return list;
    }
    const Json body = parseJsonOrDiscarded(response.utf8Text().toUtf8());
    // The object test is repeated below, so data is dereferenced only when it points at a found
    // member.
    const auto data = body.is_object() ? body.find("data") : body.end();
    const std::optional<QStringList> names =
        body.is_object() && data != body.end() ? printerNames(*data) : std::nullopt;
    if (!names) {
        list.outcome = PrinterList::Outcome::Malformed;
        co_return list;
    }
    list.items.append(*names);
    list.outcome = names->isEmpty() ? PrinterList::Outcome::Empty : PrinterList::Outcome::Listed;
    co_return list;
}

QCoro::Task<void> postStationSettings(QByteArray body)
{
    co_await httpSend(jsonPost(QStringLiteral("/api/v1/cashbox"), std::move(body)));
}

QCoro::Task<void> postTerminalConfig(QString address)
{
    HttpRequest request =
        jsonPost(QStringLiteral("/api/v1/eps/set_terminal_config"), terminalConfigBody(address));
    // The status is read here, so the settings screen can tell a refusal from no answer.
    request.require2xx = false;
    const HttpResponse response = co_await httpSend(std::move(request));
    // A 204 passes; a 404 throws with the text "terminal address: status 404" and 404 in status().
    if (response.status < 200 || response.status > 299)
        throw ServiceRefused(QStringLiteral("terminal address: status %1").arg(response.status),
                             response.status);
}
