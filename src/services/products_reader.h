#pragma once

// Reads the catalogue straight from its UTF-8 text into Product records, for the reply of the
// service and for the store's copy. A text the fast reader cannot vouch for is read again by the
// JSON decoder, so both give the same products and fail in the same cases.

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/product.h"
#include "platform/file_writer.h"
#include "platform/http_client.h"

namespace catalogue {

struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
// Favourite marks by product id.
using Marks = std::unordered_map<std::string, bool, TextHash, std::equal_to<>>;

// The marks of a stored catalogue: entries that are objects with a text "product_id" and a boolean
// "is_favourite". None when the text is not a list.
Marks marksOf(const std::string &storedText);

struct Read
{
    std::string itemsText; // the reply's "data" as compact JSON, marks carried over
    // Or that text where a file holds it, itemsText then empty: a large reply read as it came.
    std::shared_ptr<const storeFile::DiskText> itemsOnDisk;
    Lines products;

    // The text, wherever it is; throws std::runtime_error when its file cannot be read.
    std::string storedText() const { return itemsOnDisk ? itemsOnDisk->read() : itemsText; }
};

// The reply's "data", each entry an object that Product::fromJson reads; an entry whose id has a
// mark gets that mark as its "is_favourite". Throws ConversionError otherwise.
Read readReply(const QByteArray &body, const Marks &marks);

// Reads a catalogue reply of status 200 on a thread of its own while its body arrives, entry by
// entry as each is whole, so that little is left to read after its last byte; that rest, and the
// verdict on the whole, are what readReply would give for the same body.
class ReplyStream : public HttpBodySink
{
public:
    // `marks` is called on the stream's thread once the body starts, before any entry is read.
    explicit ReplyStream(std::function<Marks()> marks);
    ~ReplyStream() override;
    // A body of about `bytes` is likely (the size of the catalogue kept before): memory for it is
    // set aside now and mapped in meanwhile on a thread of its own, so that the bytes land in
    // memory the system has mapped already; a longer body gets memory of its own. Any thread;
    // nothing once the body has begun.
    void expect(size_t bytes);
    bool begin(int status, qint64 length) override;
    char *room() override;
    void took(qint64 bytes) override;
    // Keeps the body's bytes, once read, in a file of no name in `folder` rather than in memory,
    // where the system allows it; the result then names the list's text there. Before begin().
    void spoolIn(const QString &folder);
    // Hands over the next bytes as though they had arrived in room() (tests).
    void take(const QByteArray &bytes);
    void end(bool whole) override;
    // Whether a body was taken: otherwise the reply holds it.
    bool began() const { return m_began; }
    // Waits until what can be read ahead of the bytes taken so far has been read, and gives how
    // many bytes from the body's start that covers (tests).
    size_t readAheadWhenSettled();
    // Waits for the read of the body taken and gives it, once: readReply's result, or its
    // exception; std::runtime_error for a body cut off. Blocks: call it off the UI thread.
    Read result();

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_began = false;
};

// Where the chunks that a list of `length` bytes is read ahead in start, then where the part left
// to the read at the end starts, then `length`. Chunks of `bulk` bytes, but for the last stretch,
// which is halved again and again down to `smallest`: a chunk is read once the next one has
// arrived, so what is still unread when the last byte comes is a small chunk or two, not one or
// two of `bulk`.
std::vector<size_t> chunkStarts(size_t length, size_t bulk, size_t smallest);

// The store's copy: a list of objects that Product::fromJson reads, or ConversionError.
Lines readStored(const std::string &itemsText);

// Fills `out` with the `n` bytes of a text from `from`.
using ReadStretch = std::function<void(size_t from, char *out, size_t n)>;

// What sets the mark of every entry of that id to `favourite` in the store's copy of `size` bytes,
// read `window` bytes at a time (more for a longer entry), so that the list is never in memory
// whole: the value replaced where "is_favourite" stands last (as the decoder keeps it), else the key
// added at the end of the entry; every other byte stays as it is. Each patch is at a place of the
// text so far. Throws ConversionError when the text is not a list.
std::vector<storeFile::Patch> markPatches(size_t size, const ReadStretch &read, std::string_view id,
                                          bool favourite, size_t window = 4 << 20);

} // namespace catalogue
