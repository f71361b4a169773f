#pragma once

// One running copy of the application per user. The first copy holds a lock file in its data
// folder and listens on a local socket; a later copy finds the lock taken, asks the first one to
// come to the front, and is told to end.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `lockPath` empty: "instance.lock" in the user's application data folder.
    explicit SingleInstance(const QString &lockPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only copy; false when another copy runs (that copy has been asked to
    // come to the front).
    bool claim();
    QString lockPath() const { return m_lockPath; }

signals:
    // A later copy was started: the window should come to the front.
    void activationRequested();

private:
    bool tryLock();

    QString m_lockPath;
    QString m_serverName;
#ifdef Q_OS_UNIX
    int m_lockFd = -1;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
    std::unique_ptr<QLocalServer> m_server;
};
