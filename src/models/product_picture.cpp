#include "product_picture.h"

#include <QHash>
#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/file_writer.h"
#include "platform/logging.h"
#include "product.h"

struct PictureText::Held
{
    Json other; // a value that is not text
    bool isText = false;
    size_t size = 0;
    mutable std::atomic<size_t> hash{0};
    mutable std::mutex mutex;
    // In memory until a file holds it, then only where.
    mutable std::shared_ptr<const std::string> text;
    mutable std::shared_ptr<const storeFile::DiskFile> file;
    mutable qint64 at = 0;
};

PictureText::PictureText(Json value)
{
    if (value.is_null())
        return;
    auto held = std::make_shared<Held>();
    if (value.is_string()) {
        held->isText = true;
        held->text = std::make_shared<const std::string>(std::move(value.get_ref<std::string &>()));
        held->size = held->text->size();
    } else {
        held->other = std::move(value);
    }
    m_held = std::move(held);
}

bool PictureText::is_string() const
{
    return m_held && m_held->isText;
}

std::shared_ptr<const std::string> PictureText::text() const
{
    if (!is_string())
        return nullptr;
    std::shared_ptr<const storeFile::DiskFile> file;
    qint64 at = 0;
    {
        std::lock_guard lock(m_held->mutex);
        if (m_held->text)
            return m_held->text;
        file = m_held->file;
        at = m_held->at;
    }
    auto out = std::make_shared<std::string>(m_held->size, '\0');
    if (!file->read(at, out->data(), out->size())) {
        // Shown as no picture: the file was cut short or made unreadable under the running till.
        qCWarning(lcCatalogue) << "a product picture cannot be read back from the store file";
        return nullptr;
    }
    return out;
}

Json PictureText::json() const
{
    if (!m_held)
        return Json();
    if (!m_held->isText)
        return m_held->other;
    const std::shared_ptr<const std::string> t = text();
    return t ? Json(*t) : Json();
}

size_t PictureText::textSize() const
{
    return is_string() ? m_held->size : 0;
}

size_t PictureText::textHash() const
{
    if (!is_string())
        return 0;
    size_t h = m_held->hash.load(std::memory_order_relaxed);
    if (h == 0) {
        const std::shared_ptr<const std::string> t = text();
        if (!t)
            return 0;
        h = qHash(QByteArrayView(t->data(), qsizetype(t->size())), 0x9e3779b9u) | 1;
        m_held->hash.store(h, std::memory_order_relaxed);
    }
    return h;
}

bool PictureText::readFromFile() const
{
    return file() != nullptr;
}

const storeFile::DiskFile *PictureText::file() const
{
    if (!is_string())
        return nullptr;
    std::lock_guard lock(m_held->mutex);
    return m_held->file.get();
}

bool PictureText::moveTo(std::shared_ptr<const storeFile::DiskFile> file, qint64 at) const
{
    if (!is_string() || !file)
        return false;
    textHash(); // worked out while the text is at hand
    // Declared before the lock, so the text and the older file are let go after it is released.
    std::shared_ptr<const std::string> dropped;
    std::shared_ptr<const storeFile::DiskFile> left;
    std::lock_guard lock(m_held->mutex);
    if (m_held->file == file)
        return false;
    dropped = std::exchange(m_held->text, nullptr);
    left = std::exchange(m_held->file, std::move(file));
    m_held->at = at;
    return true;
}

bool PictureText::operator==(const PictureText &other) const
{
    if (m_held == other.m_held)
        return true;
    if (is_null() || other.is_null() || is_string() != other.is_string())
        return false;
    if (!is_string())
        return m_held->other == other.m_held->other;
    if (textSize() != other.textSize() || textHash() != other.textHash())
        return false;
    const auto a = text(), b = other.text();
    return a && b && *a == *b;
}

namespace {

// Where a text value of an entry's "product_image" stands in a list's text.
struct Span
{
    size_t entry;
    qint64 at; // in the file, the quotes left out
    size_t size;
};

// Walks a list's JSON text of `size` bytes, which stand at `at` of a file, a few megabytes at a
// time as `bytes(done, n)` gives them, for the text values its entries give "product_image". From
// `inList`, the text starts with an entry within the list rather than with its '['. Values with
// escapes are passed over: their bytes are not the text. The text was checked as JSON before.
template <class Bytes> std::vector<Span> pictureSpans(size_t size, qint64 at, bool inList, Bytes bytes)
{
    static constexpr std::string_view kKey = "product_image";
    std::vector<Span> spans;
    int depth = inList ? 1 : 0;
    size_t entry = 0;
    bool inString = false, escape = false, escaped = false;
    bool expectKey = false, isKey = false, keyMatches = false, afterImageKey = false, isImage = false;
    size_t keyLength = 0;
    qint64 start = 0;
    for (size_t done = 0; done < size;) {
        const std::string_view chunk = bytes(done, std::min<size_t>(4 << 20, size - done));
        const size_t n = chunk.size();
        for (size_t i = 0; i < n; ++i) {
            if (inString && !escape && !isKey) {
                // A picture's text is most of the list: skip to where the string can end.
                const char *from = chunk.data() + i;
                const char *quote = static_cast<const char *>(std::memchr(from, '"', n - i));
                const char *to = quote ? quote : chunk.data() + n;
                const char *slash = static_cast<const char *>(std::memchr(from, '\\', size_t(to - from)));
                i = size_t((slash ? slash : to) - chunk.data());
                if (i == n)
                    break;
            }
            const char c = chunk[i];
            if (inString) {
                if (escape) {
                    escape = false;
                } else if (c == '\\') {
                    escape = escaped = true;
                } else if (c == '"') {
                    inString = false;
                    const qint64 end = at + qint64(done + i);
                    if (depth == 2 && isKey)
                        afterImageKey = keyMatches && !escaped && keyLength == kKey.size();
                    else if (isImage && !escaped)
                        spans.push_back({entry, start, size_t(end - start)});
                } else if (isKey) {
                    keyMatches = keyMatches && keyLength < kKey.size() && kKey[keyLength] == c;
                    ++keyLength;
                }
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                escaped = false;
                start = at + qint64(done + i) + 1;
                isKey = depth == 2 && expectKey;
                isImage = depth == 2 && !expectKey && afterImageKey;
                keyMatches = true;
                keyLength = 0;
                break;
            case '{':
            case '[':
                ++depth;
                if (depth == 2)
                    expectKey = c == '{';
                break;
            case '}':
            case ']':
                --depth;
                break;
            case ':':
                if (depth == 2)
                    expectKey = false;
                break;
            case ',':
                if (depth == 1)
                    ++entry;
                else if (depth == 2) {
                    expectKey = true;
                    afterImageKey = false;
                }
                break;
            default:
                break;
            }
        }
        done += n;
    }
    return spans;
}

// Points the pictures of `records` that `spans` name, and that `wanted` picks, at their bytes by
// `move(picture, at)`, where `matches(span, text)` finds those bytes to be the picture's text.
template <class Wanted, class Matches, class Move>
size_t movePictures(const std::vector<std::shared_ptr<Product>> &records, const std::vector<Span> &spans,
                    Wanted wanted, Matches matches, Move move)
{
    size_t moved = 0;
    for (const Span &s : spans) {
        if (s.entry >= records.size())
            break;
        const ProductPtr &p = records[s.entry];
        if (!wanted(p) || p->product_image.textSize() != s.size)
            continue;
        const std::shared_ptr<const std::string> text = p->product_image.text();
        if (text && matches(s, *text))
            moved += move(p->product_image, s.at) ? 1 : 0;
    }
    return moved;
}

} // namespace

size_t readPicturesFromFile(const std::vector<std::shared_ptr<Product>> &records,
                            const storeFile::DiskText &list)
{
    if (!list.file)
        return 0;
    // A walk of the whole list is worth it only while some picture is held or lies in an older file.
    const auto toMove = [&](const ProductPtr &p) {
        return p && p->product_image.is_string() && p->product_image.file() != list.file.get();
    };
    if (std::none_of(records.begin(), records.end(), toMove))
        return 0;
    std::string chunk;
    const std::vector<Span> spans = pictureSpans(list.stored, list.at, false, [&](size_t done, size_t n) {
        chunk.resize(n);
        if (!list.file->read(list.at + qint64(done), chunk.data(), n))
            throw std::runtime_error("the store file cannot be read back");
        return std::string_view(chunk);
    });
    std::string().swap(chunk);
    std::string bytes;
    // A picture whose bytes there are not its text stays as it is: the list changed since the
    // records were read.
    return movePictures(
        records, spans, toMove,
        [&](const Span &s, const std::string &text) {
            bytes.resize(s.size);
            return list.file->read(s.at, bytes.data(), s.size) && bytes == text;
        },
        [&](const PictureText &picture, qint64 place) { return picture.moveTo(list.file, place); });
}

size_t movePicturesTo(const std::vector<std::shared_ptr<Product>> &records, std::string_view entries,
                      const std::shared_ptr<const storeFile::DiskFile> &file, qint64 at)
{
    const auto held = [](const ProductPtr &p) {
        return p && p->product_image.is_string() && !p->product_image.file();
    };
    if (!file || std::none_of(records.begin(), records.end(), held))
        return 0;
    const auto spans = pictureSpans(entries.size(), at, true,
                                    [&](size_t done, size_t n) { return entries.substr(done, n); });
    return movePictures(
        records, spans, held,
        [&](const Span &s, const std::string &text) {
            return text == entries.substr(size_t(s.at - at), s.size);
        },
        [&](const PictureText &picture, qint64 place) { return picture.moveTo(file, place); });
}

QByteArray decodePicture(std::string_view text)
{
    const size_t comma = text.rfind(',');
    const std::string_view data = comma == std::string_view::npos ? text : text.substr(comma + 1);
    return QByteArray::fromBase64(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
}
