#include "env.h"

#include <QDebug>

#include "platform/file_writer.h"

namespace {
QByteArray encode(const Json &content)
{
    const std::string text = content.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}
} // namespace

Storage::Storage(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    load();
}

Storage::~Storage() = default; // the writer finishes its pending write first

QString Storage::defaultPath()
{
    return storefile::documentsCachePath();
}

void Storage::load()
{
    if (m_path.isEmpty()) {
        qWarning() << "no documents folder: the store is kept in memory only";
        return;
    }
    // Take the lock before reading, so that a second instance never reads a file we are replacing.
    m_writer = std::make_unique<FileWriter>(m_path);
    const storefile::Loaded loaded = storefile::readOrCreate(m_path);
    switch (loaded.outcome) {
    case storefile::Outcome::Unavailable:
        qWarning() << "store" << m_path << "cannot be opened: kept in memory only";
        m_writer.reset();
        return;
    case storefile::Outcome::Created:
        break;
    case storefile::Outcome::Read:
        if (loaded.bytes.isEmpty())
            break;
        Json parsed = parseJsonOrDiscarded(loaded.bytes);
        if (parsed.is_object()) {
            m_content = std::move(parsed);
            return;
        }
        // Not an object: keep the file aside rather than overwrite what may be a shop's only copy.
        if (m_writer->writable()) {
            m_keptAside = storefile::keepAside(m_path);
            if (m_keptAside.isEmpty()) {
                // It could not be moved: leave it untouched and keep this run's changes in memory.
                qWarning() << "store" << m_path
                           << "is not a JSON object and cannot be kept aside; kept in memory only";
                m_writer.reset();
                return;
            }
            qWarning() << "store" << m_path << "is not a JSON object; kept aside as" << m_keptAside;
        }
        break;
    }
    m_writer->submit(encode(m_content));
}

std::optional<Json> Storage::read(const std::string &key) const
{
    const auto it = m_content.find(key);
    if (it == m_content.end())
        return std::nullopt;
    return *it;
}

bool Storage::contains(const std::string &key) const
{
    return m_content.contains(key);
}

void Storage::write(const std::string &key, Json value)
{
    m_content[key] = std::move(value);
    if (m_writer)
        m_writer->submit(encode(m_content));
}

void Storage::flush()
{
    if (m_writer)
        m_writer->flush();
}

Storage &storage()
{
    static Storage instance(Storage::defaultPath());
    return instance;
}
