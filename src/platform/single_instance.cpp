#include "single_instance.h"
#include "logging.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

QString defaultLockPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(data.isEmpty() ? QDir::tempPath() : data).filePath(QStringLiteral("instance.lock"));
}

} // namespace

SingleInstance::SingleInstance(const QString &lockPath, QObject *parent)
    : QObject(parent), m_lockPath(lockPath.isEmpty() ? defaultLockPath() : lockPath), m_lock(m_lockPath)
{
    // The socket's name follows the lock, so each user (each data folder) has its own.
    const QByteArray hash =
        QCryptographicHash::hash(QFileInfo(m_lockPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    m_serverName = QStringLiteral("kassa-") + QString::fromLatin1(hash.toHex().left(16));
    // A lock left by a copy that crashed is taken over (its process is gone); age never matters.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    if (!m_lock.tryLock(0)) {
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
