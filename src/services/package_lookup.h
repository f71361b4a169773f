#pragma once

// The package codes of a classifier code, asked of the local fiscal service for the cart-line
// editor: GET /api/v1/products/get_package?mxik=<code>.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

struct PackageEntry
{
    qint64 code = 0;
    QString text;
};

struct PackageReply
{
    enum Kind {
        NoAnswer,  // unreachable, cut off, or a body that is not the expected object
        BadStatus, // a status other than 200
        Answered,
    };
    Kind kind = NoAnswer;
    bool codeIncorrect = false;                       // "data"."errors" is not null
    std::optional<std::vector<PackageEntry>> entries; // "data"."data" when it is not null
};

// Never throws: every failure is one of the kinds above.
QCoro::Task<PackageReply> getPackages(QString classifierCode);

// Reads a reply body; NoAnswer when it is not {"data": {"errors": ..., "data": [{"code", "nameRu"}...]}}.
PackageReply readPackageReply(const QByteArray &body);
