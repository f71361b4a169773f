#pragma once

// Reading the service's JSON: numbers that may come as numbers or as texts are read from their
// text form; absent and null take the caller's default; a value of the wrong kind throws
// ConversionError naming the key.

#include <QString>
#include <optional>
#include <string>

#include "json.h"

namespace jsonRead {

// The text form of a value: a text as it is, a number as its decimal text, true/false, null, or
// the JSON text of a list or map.
QString textForm(const Json &value);

bool isAbsent(const Json &map, const char *key);
// A text, or nullopt when absent or null.
std::optional<QString> optText(const Json &map, const char *key);
// A text, or the fallback when absent or null.
QString textOr(const Json &map, const char *key, const QString &fallback);
// A text that only decorates what is shown or archived: a text as it is, a number as its text,
// absent or null the fallback, anything else (a map, a list, true/false) empty. Never throws, also not
// for a `map` that is no map, so such a value can never fail a receipt the service has fiscalised.
QString decorText(const Json &map, const char *key, const QString &fallback = QString());
// As decorText, but nullopt where decorText gives the fallback.
std::optional<QString> optDecorText(const Json &map, const char *key);
// A required text.
QString requiredText(const Json &map, const char *key);
// A boolean, or the fallback when absent or null.
bool boolOr(const Json &map, const char *key, bool fallback);
// True only when the value is the boolean true.
bool isTrue(const Json &map, const char *key);
// The number read from the value's text form, or the fallback when absent or null.
double decimalOr(const Json &map, const char *key, double fallback);
// The value, or null when absent.
Json valueOrNull(const Json &map, const char *key);
// An optional text as JSON: the text, or null.
Json textOrNull(const std::optional<QString> &text);
// A reply's text decoded as a JSON object; throws ConversionError naming `what` otherwise.
Json objectOf(const QString &text, const char *what);

} // namespace jsonRead
