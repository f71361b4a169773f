#pragma once

// The catalogue's favourite star writes its mark into the store's copy of the catalogue, the
// only place the mark lives. It marks the store's current copy, never a list kept from an
// earlier load: that list would bring back what was deleted or changed since. The copy is read a
// stretch at a time off the UI thread, and only the bytes of the marks change, where the store keeps
// it; should the copy change meanwhile, that one is marked.

#include <QString>
#include <qcoro/qcorotask.h>

namespace favouriteMark {

// Writes the mark into the store's "products". Never throws.
QCoro::Task<void> store(QString productId, bool favourite);

// Writes started and not yet landed.
int pending();
// Resumes once every write started so far has landed.
QCoro::Task<void> settled();

} // namespace favouriteMark
