#pragma once

// This build's version: the project version in the top CMakeLists.txt, the one place it is
// written. Start-up gives it to the application (QCoreApplication::applicationVersion), and the
// settings, the help screen and the updater read it from there.

#include <QString>

QString buildVersion();
