#pragma once

// JSON as it crosses the wire and the local store: key order kept, untyped values held as they come.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

// A value of the wrong kind, or a text that does not read as the number it should be.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline QString qs(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string ss(const QString &s)
{
    return s.toStdString();
}

// Parses a JSON text; nullopt-like result (a discarded value) when it is not JSON.
inline Json parseJsonOrDiscarded(const QByteArray &bytes)
{
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}
