/*
 * Declares the service object that receives requests through handle and answers them on their
 * connection. A request passes journal and takeForce, then respond and route, which picks an
 * endpoint; control requests go to control instead. Endpoints get a parsed query or body and
 * return an HttpReply without seeing the connection, so delays, drops and canned replies are dealt
 * with in one place.
 */
#pragma once

#include "http_server.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

class QUrlQuery;

namespace emu {

class Store;

// The emulated local fiscal service: the /api/v1/ endpoints and the /__emu/ control API.
class FiscalService : public QObject
{
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // Keeps a reference to the store, so the store must outlive the service.
    explicit FiscalService(Store &store, QObject *parent = nullptr);

    // The reply may be sent after this returns, when a force delays it; the connection may be
    // deleted by then.
    void handle(const HttpRequest &request, QPointer<HttpConnection> connection);

private:
    // One rule from POST /__emu/force: which requests it applies to, what happens to them and how
    // many times.
    struct Force
    {
        QByteArray path;
        QByteArray method; // empty: any
        // Without a status, a canned reply goes out as 200.
        std::optional<int> status;
        // Flags beside the texts rather than std::optional: GCC 12 misreads copies of the latter.
        bool hasBody = false;
        QByteArray body;
        bool hasContentType = false;
        QByteArray contentType; // set and empty: no header
        int delayMs = 0;
        bool drop = false;
        int times = -1; // -1: unlimited
        // False for a force with only a delay: such a request still gets its real answer, just
        // later.
        bool replacesReply() const { return status || hasBody || hasContentType || drop; }
    };

    void journal(const HttpRequest &request);
    // Counts the force down and may erase it, so call it once per request.
    std::optional<Force> takeForce(const HttpRequest &request, const QByteArray &path);
    void respond(const HttpRequest &request, const QByteArray &path, QPointer<HttpConnection> connection);

    HttpReply control(const HttpRequest &request, const QByteArray &path);
    HttpReply route(const HttpRequest &request, const QByteArray &path);

    // Endpoints.
    HttpReply setUpFm();
    HttpReply info();
    HttpReply printerStatus();
    HttpReply printerList();
    HttpReply zReport();
    HttpReply contragents();
    HttpReply products(const QUrlQuery &query);
    HttpReply ikpuInfo(const QUrlQuery &query);
    HttpReply byParams(const QUrlQuery &query);
    HttpReply getPackage(const QUrlQuery &query);
    HttpReply unsentCount();
    HttpReply sendOfflineReceipts();
    HttpReply cashiers();
    HttpReply cashbox(const Json &body);
    HttpReply setTerminalConfig(const Json &body);
    HttpReply getPincode(const Json &body);
    HttpReply login(const Json &body);
    HttpReply usePincode(const Json &body);
    HttpReply setPincode(const Json &body);
    HttpReply operations(const Json &body);

    HttpReply openShift(const Json &body);
    HttpReply closeShift(const Json &body);
    HttpReply receipt(const Json &body, int type);
    HttpReply furtherPayment(const Json &body, int type);
    HttpReply receiptList(const QUrlQuery &query, bool unsentOnly);
    HttpReply searchReceipts(const QUrlQuery &query);
    HttpReply printReceipt(const QUrlQuery &query);
    HttpReply findOperations(const QUrlQuery &query);
    Json receiptRow(int id) const;
    Json shiftRow(int number, bool closing) const;

    Json shiftTotals(int shift) const;
    Json stateDump() const;
    bool shiftOpen() const;
    int unsent() const;

    Store &m_store;
    // The newest is at the back, where takeForce begins its search.
    std::vector<Force> m_forces;
    // Starts as an array so that an empty journal is written as [] and not as null.
    Json m_journal = Json::array();
};

} // namespace emu
