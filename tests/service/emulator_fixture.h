#pragma once

// Starts the fiscal-service emulator for a service test and drives its control API (/__emu/).
//
// One emulator per test process: start() points this process's service address at it, so call it
// (typically in initTestCase) before the first request of the client. The control calls use a
// small blocking client of their own, not the application's, so a fault in the client under test
// cannot hide behind the fixture.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

class EmulatorFixture
{
public:
    using Json = nlohmann::ordered_json;

    struct Reply
    {
        int status = 0; // 0: no reply
        QByteArray body;
    };

    EmulatorFixture() = default;
    ~EmulatorFixture();
    EmulatorFixture(const EmulatorFixture &) = delete;
    EmulatorFixture &operator=(const EmulatorFixture &) = delete;

    // Runs $KASSA_EMULATOR --port 0 (in-memory state) with the extra arguments, reads the port from
    // its first line and sets KASSA_SERVICE_ADDRESS. False, with errorString(), when it cannot.
    bool start(const QStringList &extraArguments = {});
    void stop();
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }

    // One request to the emulator; the body is sent with "Content-Type: application/json".
    Reply request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {});

    // Control API; each is true when the emulator accepted the call.
    bool reset();
    bool setPrinter(bool connected);
    bool setFmCode(int code, std::optional<bool> present = std::nullopt);
    bool setTaxLink(bool up);
    // {"path", "method"?, "status"?, "body"?, "content_type"?, "delay_ms"?, "drop"?, "times"?}
    bool force(const Json &spec);
    bool clearForces();
    // The requests received since the last reset or clearJournal(), oldest first; each has
    // "method", "path", "query", "headers", "body_size", "body_cut", and the body once: "body" when
    // it is UTF-8, else "body_base64" (the first 16 KiB of either). A null value on failure.
    Json journal();
    bool clearJournal();
    Json state();

private:
    bool post(const QByteArray &path, const Json &body);
    void drainOutput();

    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
