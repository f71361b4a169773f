/*
 * Holds the help addresses, the phone number and a replaceable opener; launch() calls the opener
 * only for a valid URL and logs a warning if either step fails.
 */
#include "maker_links.h"
#include "platform/logging.h"

#include <QDebug>
#include <QDesktopServices>

namespace makerLinks {

QString userGuideUrl = QStringLiteral("https://help.pellimar.uz/");
QString webSiteUrl = QStringLiteral("https://pellimar.uz/");
QString supportPhone = QStringLiteral("+998 71 200-00-00");

std::function<bool(const QUrl &)> openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

void launch(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || !openUrl(url))
        qCWarning(lcUi) << "could not open" << address;
}

} // namespace makerLinks
