#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <optional>

namespace emu {

class Store;

// The catalogue's edits: the group list, product creation, update and deletion, group creation
// and update. The catalogue stays consistent: ids are unique, every parent is an existing group,
// no group lies under itself, and a group with entries under it is not deleted. Gives no value for
// a request it does not serve. `path` is the request's path, percent-decoded.
std::optional<HttpReply> catalogueEdit(Store &store, const HttpRequest &request, const QByteArray &path);

// Gives the first `count` products of the catalogue (groups skipped) a PNG picture whose Base64
// text is about `textBytes` long.
void addCataloguePictures(QSqlDatabase db, int count, int textBytes);

} // namespace emu
