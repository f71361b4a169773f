#include "method_channel.h"
#include "logging.h"
#include "wedge_listener.h"

#include <QtGlobal>
#include <exception>

MethodChannel::MethodChannel(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

void MethodChannel::invokeMethod(const QString &method)
{
    // Nobody waits for an answer: the scanned code comes back later as a call from this side.
    if (method == QStringLiteral("scan") || method == QStringLiteral("scanBarcode"))
        m_scanAsked = method;
    emit invoked(method);
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    ++m_generation;
    m_handler = std::move(handler);
    // Nobody is left to take the code: a later scan must not land on the next screen's handler.
    if (!m_handler)
        m_scanAsked.reset();
}

void MethodChannel::scanWith(WedgeListener *scanner)
{
    if (scanner)
        connect(scanner, &WedgeListener::codeScanned, this, &MethodChannel::codeScanned);
}

void MethodChannel::codeScanned(const QString &code)
{
    // An Enter on its own, or after keys typed at a person's pace, gathers nothing: not a scan.
    if (!m_scanAsked || code.isEmpty())
        return;
    const QString method = *m_scanAsked;
    m_scanAsked.reset();
    deliverFromNative(method, code);
}

void MethodChannel::setMethodCallHandler(QObject *owner, Handler handler)
{
    setMethodCallHandler(std::move(handler));
    if (!owner)
        return;
    const quint64 mine = m_generation;
    // The handler captures the owner's state; it must go with the owner, but must not remove a
    // handler another screen installed since.
    connect(owner, &QObject::destroyed, this, [this, mine] {
        if (m_generation == mine)
            setMethodCallHandler(Handler());
    });
}

bool MethodChannel::hasHandler() const
{
    return static_cast<bool>(m_handler);
}

void MethodChannel::deliverFromNative(const QString &method, const QVariant &args)
{
    if (!m_handler)
        return;
    // A copy, so a handler that replaces itself is not destroyed while it runs.
    Handler h = m_handler;
    try {
        h(method, args);
    } catch (const std::exception &e) {
        qCWarning(lcService, "method channel %s: handler of %s failed: %s", qPrintable(m_name),
                  qPrintable(method), e.what());
    } catch (...) {
        qCWarning(lcService, "method channel %s: handler of %s failed", qPrintable(m_name),
                  qPrintable(method));
    }
}

MethodChannel &platformChannel()
{
    static MethodChannel channel(QStringLiteral("uz.zelvano.zelvano/print"));
    static const bool scanning = [] {
        channel.scanWith(&wedgeListener());
        return true;
    }();
    Q_UNUSED(scanning);
    return channel;
}
