#pragma once

// Secret values kept with the platform's per-user secret protection (the credential store on
// Windows, the desktop's secret service on Linux), never in the clear on disk.
//
// Entries are kept under the service name "kassa", each under its own key. A store that does not
// answer, refuses, or has no such entry fails with SecretStoreError; nothing ever falls back to
// an unprotected file.

#include <QString>
#include <chrono>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "timing.h"

namespace timing {
// How long a read or write may wait for the secret service.
inline Duration secretAnswer{std::chrono::milliseconds(10000)};
} // namespace timing

class SecretStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace secretStore {

QCoro::Task<void> writeSecret(QString key, QString value);
QCoro::Task<QString> readSecret(QString key);

} // namespace secretStore
