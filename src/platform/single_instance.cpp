#include "single_instance.h"
#include "logging.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

QString defaultLockPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(data.isEmpty() ? QDir::tempPath() : data).filePath(QStringLiteral("instance.lock"));
}

} // namespace

SingleInstance::SingleInstance(const QString &lockPath, QObject *parent)
    : QObject(parent), m_lockPath(lockPath.isEmpty() ? defaultLockPath() : lockPath)
{
    // The socket's name follows the lock, so each user (each data folder) has its own.
    const QByteArray hash =
        QCryptographicHash::hash(QFileInfo(m_lockPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    m_serverName = QStringLiteral("kassa-") + QString::fromLatin1(hash.toHex().left(16));
}

SingleInstance::~SingleInstance()
{
    m_server.reset();
#ifdef Q_OS_UNIX
    if (m_lockFd >= 0)
        ::close(m_lockFd);
#endif
}

bool SingleInstance::tryLock()
{
#ifdef Q_OS_UNIX
    // The kernel lets go of the lock when the process ends, however it ends, so a copy that
    // crashed never leaves it taken. Nothing is written to the file: taking the lock waits for
    // no disk. The file stays: removing it would let a later copy lock a new file while an
    // earlier one still holds the old.
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcApp) << "single instance: cannot open" << m_lockPath << ":" << std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
#else
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock left by a copy that crashed is taken over (its process is gone); age never matters.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
#endif
}

bool SingleInstance::claim()
{
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    if (!tryLock()) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(1000)) {
            socket.write("activate\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_serverName); // left by a copy that crashed; we hold the lock
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcApp) << "single instance: cannot listen:" << m_server->errorString();
        return true; // still the only copy; it just cannot be brought to the front
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit activationRequested();
        }
    });
    return true;
}
