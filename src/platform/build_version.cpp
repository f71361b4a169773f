/*
 * Turns the KASSA_VERSION macro, a string literal, into a QString.
 */
#include "build_version.h"

QString buildVersion()
{
    return QStringLiteral(KASSA_VERSION);
}
