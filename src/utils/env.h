#pragma once

// The local store "cache": one JSON object, answered from memory and mirrored in the file
// Documents/cache. A write changes memory at once; the file is rewritten off the UI thread, in order.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "json.h"

class FileWriter;

class Storage : public QObject
{
    Q_OBJECT
public:
    // Loads the file at `path` (created when missing). An empty path keeps the store in memory only.
    explicit Storage(const QString &path, QObject *parent = nullptr);
    ~Storage() override;

    // The value under the key, or nullopt when the key is absent.
    std::optional<Json> read(const std::string &key) const;
    bool contains(const std::string &key) const;
    // Replaces the value in memory at once; the file follows without the caller waiting.
    void write(const std::string &key, Json value);
    // Waits until every file write made so far is on disk (used at exit and by tests).
    void flush();

    const Json &content() const { return m_content; }
    QString path() const { return m_path; }
    // Where an unreadable file was kept aside at load, or empty.
    QString keptAsidePath() const { return m_keptAside; }

    // The file in the user's documents folder, as the application uses it.
    static QString defaultPath();

private:
    void load();

    QString m_path;
    QString m_keptAside;
    Json m_content = Json::object();
    std::unique_ptr<FileWriter> m_writer;
};

// `storage`: the one store of the application, made on first use.
Storage &storage();
