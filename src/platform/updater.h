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

#include "timing.h"

namespace timing {
inline Duration updateFetch{std::chrono::milliseconds(5000)};   // one fetch of the feed
inline Duration updateStartUp{std::chrono::milliseconds(5000)}; // start-up's three steps together
} // namespace timing

struct UpdateItem
{
    QVersionNumber version;
    QString title;
    QString description;
};

// The newest item of a feed that is newer than current, or nullopt (also for unreadable feeds).
std::optional<UpdateItem> newestUpdate(const QByteArray &feed, const QVersionNumber &current);
// The feed reads as XML whose root element is "rss".
bool isFeed(const QByteArray &feed);

// The answer to a check the user asked for.
struct UpdateCheck
{
    enum class Outcome {
        Newer,   // `item` is the newest version
        Current, // the feed names no newer version
        Unread,  // no feed in time, or one that is not a feed
    };
    Outcome outcome = Outcome::Unread;
    std::optional<UpdateItem> item;
};

class Updater : public QObject
{
    Q_OBJECT
public:
    // The running version is the application's version.
    explicit Updater(QObject *parent = nullptr);

    QCoro::Task<void> setFeedURL(const QUrl &url);
    // Fetches the feed and tells the user about a newer version; never throws, never takes
    // longer than timing::updateFetch.
    QCoro::Task<void> checkForUpdates(bool inBackground);
    // One check whose outcome the caller tells the user (the notifier is not called); never
    // throws, never takes longer than timing::updateFetch.
    QCoro::Task<UpdateCheck> checkNow();
    QCoro::Task<void> setScheduledCheckInterval(std::chrono::seconds interval);

    void setCurrentVersion(const QVersionNumber &v) { m_current = v; }
    // How a newer version is told (the application shows a message box). Without one, nothing is
    // shown.
    void setNotifier(std::function<void(const UpdateItem &)> notify) { m_notify = std::move(notify); }

    QUrl feedURL() const { return m_feed; }
    std::chrono::seconds scheduledInterval() const;

signals:
    void checked(bool newerFound);

private:
    friend QCoro::Task<void> startUpdater(Updater &updater, const QUrl &feed);
    // A check whose fetch waits `limit` at most.
    QCoro::Task<void> check(std::chrono::milliseconds limit);
    QCoro::Task<std::optional<QByteArray>> fetch(std::chrono::milliseconds limit);
    QUrl m_feed;
    QVersionNumber m_current;
    std::function<void(const UpdateItem &)> m_notify;
    QTimer m_timer;
    bool m_checking = false;
};

// Start-up's three steps, each awaited: the feed, a foreground check, the 3600 s schedule. The
// whole takes at most timing::updateStartUp: the check's fetch gets what is left of it.
inline const QUrl kUpdateFeed{QStringLiteral("http://127.0.0.1:5002/appcast.xml")};
QCoro::Task<void> startUpdater(Updater &updater, const QUrl &feed = kUpdateFeed);
