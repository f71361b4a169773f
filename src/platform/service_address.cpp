/*
 * Holds one address for the whole process, filled from the environment on first use and replaced
 * only by setServiceAddress(); the base URL is built from it afresh at each call.
 */
#include "service_address.h"
#include "logging.h"

#include <QtDebug>

namespace {

ServiceAddress readServiceAddress()
{
    ServiceAddress address{QStringLiteral("127.0.0.1"), 8080};
    const QString setting = qEnvironmentVariable("KASSA_SERVICE_ADDRESS").trimmed();
    if (setting.isEmpty())
        return address;

    // The port follows the last ":", so a bracketed IPv6 host such as "[::1]:8080" reads too.
    const qsizetype colon = setting.lastIndexOf(u':');
    bool portOk = false;
    // A missing colon (-1) or one in first place (0) leaves the port 0 and the host empty, which
    // the check below rejects.
    const uint port = colon > 0 ? setting.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? setting.left(colon) : QString();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
    if (!portOk || port == 0 || port > 65535 || host.isEmpty()) {
        qCWarning(lcService) << "KASSA_SERVICE_ADDRESS is not host:port, using" << address.host
                             << address.port << ":" << setting;
        return address;
    }
    address.host = host;
    address.port = quint16(port);
    return address;
}

ServiceAddress &currentAddress()
{
    static ServiceAddress address = readServiceAddress();
    return address;
}

} // namespace

const ServiceAddress &serviceAddress()
{
    return currentAddress();
}

void setServiceAddress(const ServiceAddress &address)
{
    currentAddress() = address;
}

QString serviceBaseUrl()
{
    const ServiceAddress &address = serviceAddress();
    const QString host = address.host.contains(u':') ? u'[' + address.host + u']' : address.host;
    return QStringLiteral("http://%1:%2").arg(host).arg(address.port);
}
