#include "internet_probe.h"

#include <QHostInfo>
#include <QObject>
#include <coroutine>
#include <memory>

namespace {

QString &probeHostSetting()
{
    static QString host = [] {
        const QString fromEnv = qEnvironmentVariable("KASSA_PROBE_HOST").trimmed();
        return fromEnv.isEmpty() ? QStringLiteral("www.google.com") : fromEnv;
    }();
    return host;
}

// Awaits one QHostInfo look-up. The look-up's context lives in the awaiter, so a coroutine frame
// destroyed while waiting takes the pending call-back with it.
class HostLookup
{
public:
    explicit HostLookup(QString host) : m_host(std::move(host)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        QHostInfo::lookupHost(m_host, m_context.get(), [this, waiter](const QHostInfo &info) {
            m_info = info;
            waiter.resume();
        });
    }
    QHostInfo await_resume() const { return m_info; }

private:
    QString m_host;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    QHostInfo m_info;
};

} // namespace

QString probeHost()
{
    return probeHostSetting();
}

void setProbeHost(const QString &host)
{
    probeHostSetting() = host;
}

bool lookupCountsAsOnline(const QHostInfo &info)
{
    // Every way a look-up can fail (no such name, no network, no resolver) is a network failure; a
    // look-up that succeeds reached a resolver, whatever addresses it gives.
    return info.error() == QHostInfo::NoError;
}

QCoro::Task<bool> resolveProbeHost()
{
    co_return lookupCountsAsOnline(co_await HostLookup(probeHost()));
}
