#pragma once

// The station's settings at the local fiscal service: the printers it sees, the station-settings
// body of POST /api/v1/cashbox as the settings screen sends it, and the payment terminal's address.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/http_client.h"
#include "platform/timing.h"

namespace timeLimits {
inline constexpr std::chrono::milliseconds printerList{5000};
HttpResponse printerListReply(); // 504, "Error"
} // namespace timeLimits

struct StationSettings
{
    QString fmNumber;                 // "module_gnk_id"
    std::optional<QString> codePage;  // "codepage"; null when unset
    std::optional<QString> paperSize; // "80mm" or "57mm"; only its digits are sent; null when unset
    bool printQrWithPng = false;
    QString printerName;
    bool showClient = false;
};

// The JSON text of the fourteen members, every value a text except an unset code page or paper
// width; keys in the order the settings screen sends them.
QByteArray stationSettingsBody(const StationSettings &settings);

// {"service_id": address}.
QByteArray terminalConfigBody(const QString &address);

// The entry of the printer drop-down that stands for no printer chosen.
inline constexpr char16_t kNoPrinter[] = u"Выберите принтер";

struct PrinterList
{
    enum class Outcome {
        Listed,       // the service named one printer or more
        Empty,        // the service named none
        Unavailable,  // another status than 200, the time limit included
        Malformed,    // status 200 with a body that is not a list of named printers
        NoConnection, // the service could not be reached
    };
    Outcome outcome = Outcome::NoConnection;
    // "Выберите принтер" then the names in the service's order; empty without a connection.
    QStringList items;
};

namespace timing {
inline Duration printerList{timeLimits::printerList};
} // namespace timing

// GET /api/v1/printer_list/ within timing::printerList; the time limit's substitute reply counts as
// Unavailable. Never throws.
QCoro::Task<PrinterList> getPrinterList();

// POST /api/v1/cashbox with the body; throws HttpError on a transport failure or a status outside
// 200-299. The reply is not read.
QCoro::Task<void> postStationSettings(QByteArray body);

// The service answered with a status outside 200-299.
class ServiceRefused : public HttpError
{
public:
    ServiceRefused(const QString &what, int status) : HttpError(what.toStdString()), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// POST /api/v1/eps/set_terminal_config; throws ServiceRefused for a status outside 200-299 and
// HttpError for a transport failure.
QCoro::Task<void> postTerminalConfig(QString address);
