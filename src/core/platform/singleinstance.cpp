#include "core/platform/singleinstance.h"
#include "core/platform/privatefiles.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {
const char kShow[] = "show\n";
}

SingleInstance::SingleInstance(const QString& key)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    PrivateFiles::makeFolder(folder);
    m_lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + key + QStringLiteral(".lock"));
    // Only a live owner counts; a lock left by a dead process is taken over.
    m_lock->setStaleLockTime(0);
    m_socketPath = folder + QLatin1Char('/') + key + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryAcquire()
{
    return m_lock->tryLock(0);
}

bool SingleInstance::listen(std::function<void()> activate)
{
    // Only the holder of the lock listens, so a socket already there was left by a copy
    // that died.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qDebug() << "single instance socket:" << m_server->errorString();
        m_server.reset();
        return false;
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, activate = std::move(activate)] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // A request is one short line; anything else is ignored.
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, activate] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64)
                        peer->abort();
                    return;
                }
                if (peer->readLine(64) == kShow && activate)
                    activate();
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::askFirstToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kHandOverMs))
        return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(kHandOverMs))
        return false;
    // The first copy closes once it has read the line; one that never does is stuck, and
    // the later start says so itself.
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(kHandOverMs);
}
