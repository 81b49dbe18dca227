/*
 * Finds out whether a site's host accepts a TCP connection, trying again after growing pauses
 * until one succeeds or the time limit has passed; no HTTP request is sent. start() queues the
 * first tryNow(), and a socket error or the try's own limit leads to failed(), which either gives
 * up or starts the pause that ends in the next tryNow(). m_done closes the sequence once reached
 * or gaveUp is due.
 */
#include "core/net/sitereach.h"

#include <QDebug>
#include <QNetworkInformation>
#include <QTcpSocket>

#include <utility>

SiteReach::SiteReach(QObject* parent)
    : QObject(parent)
{
    m_pause.setSingleShot(true);
    m_tryLimit.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &SiteReach::tryNow);
    connect(&m_tryLimit, &QTimer::timeout, this, [this] { failed(QStringLiteral("no answer within %1 s").arg(kTryMs / 1000)); });
}

SiteReach::~SiteReach()
{
    stopTry();
}

QString SiteReach::backendName()
{
    // Loaded once for the process: the platform's own (on Linux NetworkManager, where it
    // runs), else any that tells reachability (GLib's network monitor).
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return QString();
    QNetworkInformation* info = QNetworkInformation::instance();
    // A default backend may load without telling reachability, so the feature is checked again
    // here.
    return info && info->supports(QNetworkInformation::Feature::Reachability) ? info->backendName() : QString();
}

bool SiteReach::networkMayBeThere()
{
    // Without a backend there is no evidence against a network. With one, only Disconnected counts
    // as a no; an unknown state still allows a try.
    if (backendName().isEmpty())
        return true;
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void SiteReach::start(const QUrl& site, int limitMs)
{
    m_host = site.host();
    m_port = quint16(site.port(site.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    m_deadline = QDeadlineTimer(limitMs);
    if (!backendName().isEmpty()) {
        // A change is worth a try at once, whatever it says: the connection decides.
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    qDebug() << "network reachability now" << int(reachability);
                    // Only a pause is cut short; a try already under way keeps its socket and its
                    // limit.
                    if (!m_done && m_pause.isActive()) {
                        m_pause.stop();
                        tryNow();
                    }
                });
    }
    // Queued: the caller connects after start() returns.
    QMetaObject::invokeMethod(this, &SiteReach::tryNow, Qt::QueuedConnection);
}

void SiteReach::tryNow()
{
    if (m_done)
        return;
    stopTry();
    ++m_tries;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        stopTry();
        m_done = true;
        Q_EMIT reached(m_tries);
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { failed(m_socket->errorString()); });
    // The try at the bound still gets a moment of its own.
    m_tryLimit.start(int(qBound(qint64(kLastTryMs), m_deadline.remainingTime(), qint64(kTryMs))));
    m_socket->connectToHost(m_host, m_port);
}

void SiteReach::failed(const QString& why)
{
    if (m_done)
        return;
    stopTry();
    // Sent once at most, after the first failure, and also when gaveUp follows at once.
    if (m_tries == 1)
        Q_EMIT waiting(why);
    const qint64 left = m_deadline.remainingTime();
    if (left <= 0) {
        m_done = true;
        Q_EMIT gaveUp(why, m_tries);
        return;
    }
    // Cut to the time left, so that a last try comes at about the limit: with 3 s left, a pause of
    // 8 s becomes 3 s.
    m_pause.start(int(qMin<qint64>(m_pauseMs, left)));
    m_pauseMs = qMin(m_pauseMs * 2, kLongestPauseMs);
}

void SiteReach::stopTry()
{
    m_tryLimit.stop();
    if (!m_socket)
        return;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    // Disconnected before the abort so that its signals cannot come back into failed(). Deletion
    // is deferred because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
