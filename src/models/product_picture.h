#pragma once

// A product's picture as the service sent it (Base64 text in practice, any JSON value in
// principle), held once and shared by every copy of the record. Once the store's file holds the
// catalogue, a text picture is read back from there when asked instead of being kept in memory:
// thousands of pictures would otherwise stay resident for the few tiles on screen.

#include <QByteArray>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.h"

struct Product;
namespace storeFile {
class DiskFile;
struct DiskText;
} // namespace storeFile

class PictureText
{
public:
    PictureText() = default;
    PictureText(Json value); // NOLINT: assigned from JSON values like the other fields

    bool is_null() const { return !m_held; }
    bool is_string() const;
    // The value as it came (read back from the file when it lies there); null when there is none
    // or when it can no longer be read.
    Json json() const;
    // The text of a text picture, or null for another value or one that can no longer be read.
    // Shared with the record while it is held in memory; a fresh copy when read from the file.
    std::shared_ptr<const std::string> text() const;
    // The length of a text picture, known without reading it; 0 for another value.
    size_t textSize() const;
    // A hash of the text, worked out once for all the copies; 0 for a value that is not text.
    size_t textHash() const;
    // True when the text is read back from a store file rather than held in memory.
    bool readFromFile() const;

    bool operator==(const PictureText &other) const;
    bool operator==(const Json &other) const { return json() == other; }

private:
    friend size_t readPicturesFromFile(const std::vector<std::shared_ptr<Product>> &records,
                                       const storeFile::DiskText &list);
    friend size_t movePicturesTo(const std::vector<std::shared_ptr<Product>> &records,
                                 std::string_view entries,
                                 const std::shared_ptr<const storeFile::DiskFile> &file, qint64 at);
    struct Held;
    // Lets go of the text held in memory: from now on it is read at `at` of `file`, which holds
    // exactly its bytes. False when the text is not held (another value, or in a file already).
    bool moveTo(std::shared_ptr<const storeFile::DiskFile> file, qint64 at) const;
    const storeFile::DiskFile *file() const;
    std::shared_ptr<const Held> m_held;
};

// Points the text pictures of `records`, the entries of the stored catalogue list `list` in the
// same order, at the bytes of the store's file that hold them as they are, so that their memory
// can go. A picture moves only where the file's bytes are its text exactly; the journal's changes
// to the list are not needed for that, since the file itself is never changed in place. Reads the
// whole list from the file: call it off the UI thread. Returns how many pictures moved.
size_t readPicturesFromFile(const std::vector<std::shared_ptr<Product>> &records,
                            const storeFile::DiskText &list);

// Points the text pictures held in memory of `records`, the entries that `entries` holds in the
// same order (a list's text from the start of an entry on), at the bytes of `file` that hold them
// as they are: `file` holds `entries` at `at`. Returns how many pictures moved.
size_t movePicturesTo(const std::vector<std::shared_ptr<Product>> &records, std::string_view entries,
                      const std::shared_ptr<const storeFile::DiskFile> &file, qint64 at);

// The bytes of a picture text: the Base64 after its last ",", or the whole text without one.
QByteArray decodePicture(std::string_view text);
