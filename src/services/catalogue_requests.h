#pragma once

// The catalogue's edits at the local fiscal service: the group list and the barcode look-up of the
// product forms, product creation, update and deletion, group creation and update. Every id that
// goes into a path is percent-encoded, and so is every field of a form body.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/group_select.h"
#include "platform/http_client.h"
#include "services/group_save_limit.h"
#include "utils/format.h"
#include "utils/json.h"

namespace catalogue {

// What a product form sends, as the form holds it.
struct ProductFields
{
    QString name;
    std::optional<QString> image; // Base64 of the picture file; none: null (creation only)
    double price = 0;             // sums
    QString barcode;
    std::optional<QString> parentId; // none: null
    int vatChoice = 3;               // 1 without VAT, 2 zero rate, 3 twelve percent
    int productType = 0;             // 0..7
    QString commitentTin;
    QString classifierCode;
    qint64 package = 0;
    QString packageName;
    bool freeSell = false;
};

// Types 2 to 7 are sold with marking codes.
bool isMarkedType(int productType);
// null, 0 or 12 by the VAT choice.
Json vatPercentOf(int vatChoice);

// "/api/v1/products/" and the id, percent-encoded.
QString productPath(const QString &productId);

// The request bodies, byte for byte.
QByteArray productCreationBody(const ProductFields &f);
QByteArray productUpdateBody(const QString &productId, const ProductFields &f);
QByteArray groupCreationBody(const QString &name, const std::optional<QString> &parentId);
QByteArray groupUpdateBody(const QString &name, const QString &parentId);

// The groups of a product list (objects with "product_id", "parent_product_id", "is_group",
// "product_name"), depth first, names indented; products left out. Throws ConversionError.
std::vector<GroupSelect> groupRows(const Json &products);
// groupRows of the store's "products" (none when absent), worked out on a pool thread.
QCoro::Task<std::vector<GroupSelect>> storedGroupRows();

struct GroupListReply
{
    enum Kind {
        NoAnswer, // no connection, or a 200 reply of another shape: nothing changes
        Refused,  // another status, or "success" false: the stored list stands in
        Answered,
    };
    Kind kind = NoAnswer;
    std::vector<GroupSelect> groups;
};
// GET /api/v1/products?groups=1. Never throws.
QCoro::Task<GroupListReply> getGroupList();

struct BarcodeReply
{
    enum Kind {
        NoAnswer, // no connection, or a reply without "data"."data"."content"
        NotFound, // a status other than 200, or no position
        Found,
    };
    Kind kind = NoAnswer;
    QString code; // the first position's "mxikCode"
    QString name; // its "positionName"
};
// GET /api/v1/products/by_params/?lang=ru&gtin=<barcode without blanks around it>. Never throws.
QCoro::Task<BarcodeReply> lookUpBarcode(QString barcode);

struct SaveReply
{
    int status = 0;                 // 0: no answer
    std::optional<QString> message; // the reply's "message" when it is a text
};
// What a refused product creation tells the operator: the service's own reason when it gave one.
QString creationRefusal(const SaveReply &reply);
// POST /api/v1/products. Never throws.
QCoro::Task<SaveReply> createProduct(ProductFields fields);
// PUT /api/v1/products/<id>; the status, 0 when there is no answer. Never throws.
QCoro::Task<int> updateProduct(QString productId, ProductFields fields);
// DELETE /api/v1/products/<id>: true only for 200 with a JSON object. Never throws.
QCoro::Task<bool> deleteProduct(QString productId);

struct GroupCreated
{
    bool success = false;
    std::optional<QString> productId; // "data"."product_id" when it succeeded
    std::optional<QString> reason;    // why the service refused, when it said
};
// POST /api/v1/products/. Waits timing::groupSave at most, then goes on as if refused. Throws
// std::runtime_error (HttpError, ConversionError) with a description for the operator when there
// is no connection or the reply is not {"success": bool, "data": {"product_id": text or null}}.
QCoro::Task<GroupCreated> createGroup(QString name, std::optional<QString> parentId);
struct GroupUpdated
{
    bool updated = false;
    std::optional<QString> reason; // why the service refused, when it said
    explicit operator bool() const { return updated; }
};
// PUT /api/v1/products/<id> with form fields: updated when the reply's "data" is a non-empty
// object, list or text, refused when it is an empty one. Waits timing::groupSave at most; the substitute
// reply has no "data". Throws as createGroup, and when no parent is given or "data" is missing or
// of another kind.
QCoro::Task<GroupUpdated> updateGroup(QString productId, QString name, std::optional<QString> parentId);

} // namespace catalogue
