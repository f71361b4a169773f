#pragma once

// The catalogue's favourite star writes its mark into the store's copy of the catalogue, the
// only place the mark lives. It rewrites the store's current copy, never a list kept from an
// earlier load: that list would bring back what was deleted or changed since. The copy is read,
// marked and written back as its text, off the UI thread, and marked again should it change
// meanwhile.

#include <QString>
#include <qcoro/qcorotask.h>
#include <string>

namespace favouriteMark {

// The stored catalogue text with the mark of every entry of that id set to `favourite`; every other
// entry's text is kept as it is. Throws ConversionError when the text is not a catalogue list.
std::string markedCatalogue(const std::string &storedText, const QString &productId, bool favourite);

// Writes the mark into the store's "products". Never throws.
QCoro::Task<void> store(QString productId, bool favourite);

// Writes started and not yet landed.
int pending();
// Resumes once every write started so far has landed.
QCoro::Task<void> settled();

} // namespace favouriteMark
