#pragma once

// The catalogue's favourite star writes its mark into the store's copy of the catalogue, the
// only place the mark lives. It rewrites the store's current copy, never a list kept from an
// earlier load: that list would bring back what was deleted or changed since. The rewrite runs
// off the UI thread and is made again should the copy change meanwhile.

#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/json.h"

namespace favouritemark {

// `stored` in the stored product form, with the mark of every entry of that id set to
// `favourite`; an entry that cannot be read as a product is kept as it is.
Json markedCatalogue(const Json &stored, const QString &productId, bool favourite);

// Writes the mark into the store's "products". Never throws.
QCoro::Task<void> store(QString productId, bool favourite);

// Writes started and not yet landed.
int pending();
// Resumes once every write started so far has landed.
QCoro::Task<void> settled();

} // namespace favouritemark
