/*
 * Fetches a feed over HTTP, picks the greatest version above the current one and reports it.
 * Background, scheduled and start-up checks go through check(), which calls the notifier and emits
 * checked(); checkNow() shares the fetch and the parsing but hands its outcome to the caller.
 * m_checking keeps two runs of check() from overlapping, and checkNow() neither reads nor sets it.
 */
#include "updater.h"
#include "logging.h"

#include "http_client.h"

#include <QCoreApplication>
#include <QPointer>
#include <QXmlStreamReader>
#include <algorithm>

std::optional<UpdateItem> newestUpdate(const QByteArray &feed, const QVersionNumber &current)
{
    std::optional<UpdateItem> best;
    QXmlStreamReader xml(feed);
    UpdateItem item;
    bool inItem = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == u"item") {
                inItem = true;
                // A fresh item keeps a title or version of the previous one from leaking into an
                // item that lacks its own.
                item = UpdateItem{};
            } else if (inItem && name == u"version") {
                item.version = QVersionNumber::fromString(xml.readElementText().trimmed());
            } else if (inItem && name == u"title") {
                item.title = xml.readElementText().trimmed();
            } else if (inItem && name == u"description") {
                item.description = xml.readElementText().trimmed();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"item") {
            inItem = false;
            // Versions compare number by number, so 1.10.0 beats 1.9.0. The comparison is strict:
            // of two items with the same version the first stays, and an item without a readable
            // version is skipped.
            if (!item.version.isNull() && item.version > current && (!best || item.version > best->version))
                best = item;
        }
    }
    // An XML error at any point discards even an item read before it, so a feed cut short
    // announces nothing.
    if (xml.hasError())
        return std::nullopt;
    return best;
}

// Reads to the end rather than stopping at the root, because an error further down must also fail.
// checkNow() needs this answer: newestUpdate() gives nullopt both for a broken feed and for one
// with nothing newer.
bool isFeed(const QByteArray &feed)
{
    QXmlStreamReader xml(feed);
    bool root = false;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && !root) {
            if (xml.name() != u"rss")
                return false;
            root = true;
        }
    }
    return root && !xml.hasError();
}

Updater::Updater(QObject *parent) : QObject(parent)
{
    m_current = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    // The returned task is dropped here: a QCoro task starts at once and runs on without being
    // awaited.
    connect(&m_timer, &QTimer::timeout, this, [this] { checkForUpdates(true); });
}

QCoro::Task<void> Updater::setFeedURL(const QUrl &url)
{
    m_feed = url;
    co_return;
}

QCoro::Task<void> Updater::setScheduledCheckInterval(std::chrono::seconds interval)
{
    // Starting a running timer restarts it, so the next check comes one full interval from now.
    // Zero or less turns the schedule off.
    if (interval.count() > 0) {
        m_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
    } else {
        m_timer.stop();
    }
    co_return;
}

std::chrono::seconds Updater::scheduledInterval() const
{
    // A stopped QTimer still remembers its interval, so activity has to be tested first.
    if (!m_timer.isActive())
        return std::chrono::seconds(0);
    return std::chrono::duration_cast<std::chrono::seconds>(m_timer.intervalAsDuration());
}

QCoro::Task<std::optional<QByteArray>> Updater::fetch(std::chrono::milliseconds limit)
{
    // The feed is served over plain HTTP on this machine: the till's own client reads it, with
    // no proxy and no redirect.
    if (m_feed.scheme() != u"http" || m_feed.host().isEmpty()) {
        qCWarning(lcApp) << "update feed not read: not an http address:" << m_feed.toDisplayString();
        co_return std::nullopt;
    }
    HttpRequest request;
    request.address = ServiceAddress{m_feed.host(), quint16(m_feed.port(80))};
    request.path = m_feed.path(QUrl::FullyEncoded);
    if (request.path.isEmpty())
        request.path = QStringLiteral("/");
    if (m_feed.hasQuery())
        request.path += u'?' + m_feed.query(QUrl::FullyEncoded);
    request.timeout = limit;
    request.timeoutFails = true;
    request.require2xx = true;
    try {
        const HttpResponse reply = co_await httpSend(std::move(request));
        co_return reply.body;
    } catch (const HttpError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> Updater::checkForUpdates(bool inBackground)
{
    Q_UNUSED(inBackground); // both kinds only read the feed; a foreground check is awaited
    return check(timing::updateFetch);
}

QCoro::Task<UpdateCheck> Updater::checkNow()
{
    UpdateCheck result;
    if (!m_feed.isValid())
        co_return result;
    try {
        const auto body = co_await fetch(timing::updateFetch.get());
        if (body && isFeed(*body)) {
            result.item = newestUpdate(*body, m_current);
            result.outcome = result.item ? UpdateCheck::Outcome::Newer : UpdateCheck::Outcome::Current;
        }
    } catch (const std::exception &e) {
        qCWarning(lcApp, "update check failed: %s", e.what());
    } catch (...) {
        qCWarning(lcApp, "update check failed");
    }
    co_return result;
}

QCoro::Task<void> Updater::check(std::chrono::milliseconds limit)
{
    // A call made during a running check ends here without a checked() signal, so a caller can't
    // count on one signal per call.
    if (m_checking || !m_feed.isValid())
        co_return;
    m_checking = true;
    // The updater may be destroyed while the fetch is suspended or the notifier runs, so members
    // are touched afterwards only if this pointer still holds.
    QPointer<Updater> self(this);
    bool found = false;
    try {
        const auto body = co_await fetch(limit);
        if (!self)
            co_return;
        if (body) {
            if (const auto item = newestUpdate(*body, m_current)) {
                found = true;
                if (m_notify)
                    m_notify(*item);
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcApp, "update check failed: %s", e.what());
    } catch (...) {
        qCWarning(lcApp, "update check failed");
    }
    if (!self)
        co_return;
    // Cleared before the signal, so that a slot connected to checked() can start another check.
    m_checking = false;
    emit checked(found);
}

QCoro::Task<void> startUpdater(Updater &updater, const QUrl &feed)
{
    const qint64 started = timing::steadyMs();
    co_await updater.setFeedURL(feed);
    // The check gets what the first step left over: with 5000 ms in all and 10 ms spent, min(5000,
    // 4990) gives 4990 ms. With nothing left the check is skipped, but the schedule is still set.
    const auto left = timing::updateStartUp.get() - std::chrono::milliseconds(timing::steadyMs() - started);
    if (left > std::chrono::milliseconds(0))
        co_await updater.check(std::min(timing::updateFetch.get(), left));
    co_await updater.setScheduledCheckInterval(std::chrono::seconds(3600));
}
