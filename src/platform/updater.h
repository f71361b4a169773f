#pragma once

// Our own updater: reads a feed and tells the user when a newer version exists. It never downloads
// or runs anything.
//
// Feed format (XML, RSS-like):
//   <rss><channel>
//     <item><title>...</title><version>1.2.0</version><description>...</description></item>
//   </channel></rss>
// The greatest <version> (dot-separated numbers) newer than the running version is announced.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct UpdateItem
{
    QVersionNumber version;
    QString title;
    QString description;
};

// The newest item of a feed that is newer than current, or nullopt (also for unreadable feeds).
std::optional<UpdateItem> newestUpdate(const QByteArray &feed, const QVersionNumber &current);

class Updater : public QObject
{
    Q_OBJECT
public:
    explicit Updater(QObject *parent = nullptr);

    QCoro::Task<void> setFeedURL(const QUrl &url);
    // Fetches the feed and tells the user about a newer version; never throws, never takes
    // longer than fetchLimit().
    QCoro::Task<void> checkForUpdates(bool inBackground);
    QCoro::Task<void> setScheduledCheckInterval(std::chrono::seconds interval);

    void setCurrentVersion(const QVersionNumber &v) { m_current = v; }
    void setFetchLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    std::chrono::milliseconds fetchLimit() const { return m_limit; }
    // How a newer version is told; by default a message box. Tests replace it.
    void setNotifier(std::function<void(const UpdateItem &)> notify) { m_notify = std::move(notify); }

    QUrl feedURL() const { return m_feed; }
    std::chrono::seconds scheduledInterval() const;

signals:
    void checked(bool newerFound);

private:
    QCoro::Task<std::optional<QByteArray>> fetch();
    QUrl m_feed;
    QVersionNumber m_current;
    std::chrono::milliseconds m_limit{5000};
    std::function<void(const UpdateItem &)> m_notify;
    QTimer m_timer;
    bool m_checking = false;
};
