#pragma once

// What the endpoints share: request-body checks, reply shapes and small conversions.

#include "http_server.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace emu {

using Json = nlohmann::ordered_json;
constexpr double kEps = 1e-6;

// ---- numbers and nesting of request bodies -------------------------------------------------------
// Request bodies nesting deeper than this are refused before they are parsed: parsing, copying
// and destroying a JSON value recurse once per level. Real bodies nest four levels.
constexpr int kMaxDepth = 256;
// Integers beyond this are refused rather than wrapped into a narrower type (a VAT rate of
// 2^32 + 12 is not 12); amounts and counts beyond it are far outside any real receipt.
constexpr double kMaxMagnitude = 1e15;
bool nestingWithin(const QByteArray &text, int limit);
// Parses a request body; discarded when it is not JSON or nests too deep.
nlohmann::ordered_json parseBody(const QByteArray &body);
bool numberInRange(const nlohmann::ordered_json &v);
// An integer of the control API within [lo, hi], or nullopt (not an integer, or out of range).
std::optional<long long> intWithin(const nlohmann::ordered_json &v, long long lo, long long hi);

// ---- replies ---------------------------------------------------------------------------------
QByteArray dump(const Json &j);
HttpReply reply(int status, const Json &j);
HttpReply ok(const Json &data);
// The refusal shape the application reads: "success" false and the reason in "data"."error".
HttpReply refuse(int status, const std::string &reason, bool withEmptyResult = false);
HttpReply controlOk();
HttpReply controlError(const std::string &reason);
std::string str(const QString &s);
QString qstr(const Json &j);
QString now();

// ---- shapes of request bodies ----------------------------------------------------------------
enum class Kind { Text, Float, Int, Number, Bool, BoolOrNull, TextOrNull, Object, Array, Any };
struct Field
{
    const char *key;
    Kind kind;
};
bool kindMatches(const Json &v, Kind k);
const char *kindName(Kind k);
std::string typeName(const Json &v);
// Checks that obj has exactly these keys, each of its kind. Returns the reason of a refusal.
std::string checkShape(const Json &obj, std::initializer_list<Field> fields, const std::string &where);
bool isDigits(const QString &s, int length);
// "yyyy-MM-dd HH:mm:ss.zzz", with three more digits only when the microseconds are not zero.
std::string checkRequestTime(const QString &t);
// The 14 digits of a fiscal time with hour 0 written 24.
QString kkDigits(const QString &time);
std::string checkLocation(const Json &loc);
struct Line
{
    std::string key; // identifies a line of a sold receipt
    std::string name;
    double count = 0;
};
struct ItemsSummary
{
    double sumTiyin = 0; // sum of (price - discount) x count, in tiyin
    double vatTiyin = 0;
    double units = 0;
    std::vector<Line> lines;
};
std::string lineKey(const Json &item);
// The request time, the location and the item lines that every receipt body carries.
std::string checkTimeLocationItems(const Json &body, ItemsSummary *items);
// The three texts of a shift opening or closing; the reason when the body is not of that form.
std::string checkShiftBody(const Json &body);
std::string checkItems(const Json &items, ItemsSummary *out);
QString fiscalSign(const QString &fm, const QString &seq, const QString &time, double sum);
QString qrLink(const QString &fm, const QString &seq, const QString &time, const QString &sign);
bool parseJsonBody(const HttpRequest &request, Json *out, HttpReply *refusal);
std::string num(double v);
long long roundTiyin(double v);

} // namespace emu
