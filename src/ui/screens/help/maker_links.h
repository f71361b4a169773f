#pragma once

// The maker's addresses and numbers the help and settings screens show or open. They are settings
// of the deployment, kept here in one place; tests replace the opener.

#include <QString>
#include <QUrl>
#include <functional>

namespace makerLinks {

extern QString userGuideUrl; // the help-desk page with the user guide
extern QString webSiteUrl;   // the maker's web site
extern QString supportPhone;

// Opens an address in the system browser; false when the system cannot. QDesktopServices by default.
extern std::function<bool(const QUrl &)> openUrl;

// Opens the address, writing a failure to the console only.
void launch(const QString &address);

} // namespace makerLinks
