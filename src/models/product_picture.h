#pragma once

// A product's picture as the service sent it (Base64 text in practice, any JSON value in
// principle), held once and shared by every copy of the record.

#include <QByteArray>
#include <atomic>
#include <memory>
#include <string>

#include "utils/json.h"

class PictureText
{
public:
    PictureText() = default;
    PictureText(Json value); // NOLINT: assigned from JSON values like the other fields

    // The value as it came; null when there is none.
    const Json &json() const;
    operator const Json &() const { return json(); } // NOLINT
    bool is_null() const { return json().is_null(); }
    bool is_string() const { return json().is_string(); }
    template <class T> T get_ref() const { return json().get_ref<T>(); }
    template <class T> T get() const { return json().get<T>(); }
    std::string dump() const { return json().dump(); }
    // A hash of the text, worked out once for all the copies; 0 for a value that is not text.
    size_t textHash() const;

    bool operator==(const PictureText &other) const;
    bool operator==(const Json &other) const { return json() == other; }

private:
    struct Held
    {
        Json value;
        mutable std::atomic<size_t> hash{0};
    };
    std::shared_ptr<const Held> m_held;
};

// The bytes of a picture text: the Base64 after its last ",", or the whole text without one.
QByteArray decodePicture(std::string_view text);
