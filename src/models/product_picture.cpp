#include "product_picture.h"

#include <QHash>

PictureText::PictureText(Json value)
{
    if (!value.is_null()) {
        auto held = std::make_shared<Held>();
        held->value = std::move(value);
        m_held = std::move(held);
    }
}

const Json &PictureText::json() const
{
    static const Json none;
    return m_held ? m_held->value : none;
}

size_t PictureText::textHash() const
{
    if (!m_held || !m_held->value.is_string())
        return 0;
    size_t h = m_held->hash.load(std::memory_order_relaxed);
    if (h == 0) {
        const std::string &text = m_held->value.get_ref<const std::string &>();
        h = qHash(QByteArrayView(text.data(), qsizetype(text.size())), 0x9e3779b9u) | 1;
        m_held->hash.store(h, std::memory_order_relaxed);
    }
    return h;
}

bool PictureText::operator==(const PictureText &other) const
{
    return m_held == other.m_held || json() == other.json();
}

QByteArray decodePicture(std::string_view text)
{
    const size_t comma = text.rfind(',');
    const std::string_view data = comma == std::string_view::npos ? text : text.substr(comma + 1);
    return QByteArray::fromBase64(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
}
