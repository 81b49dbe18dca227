#pragma once
// Waits, for a bounded time, until the site's address takes a connection: the first moments
// after a wake-up or a login have no network, no name server, or a Wi-Fi still joining. The
// connection itself is the test (a network the system calls online may still not reach the
// site, and a site on this machine needs none). A try at once, again whenever the system
// says the network changed (QNetworkInformation, where a backend loads), and otherwise after
// a growing pause.
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

class SiteReach : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPauseMs = 1000;   // doubled after each failed try ...
    static constexpr int kLongestPauseMs = 10000;   // ... up to this
    static constexpr int kTryMs = 5000;   // one try's connection, at most
    static constexpr int kLastTryMs = 1000;   // ... and at least

    explicit SiteReach(QObject* parent = nullptr);
    ~SiteReach() override;

    // Starts trying the address's host and port (80 or 443 by its scheme when it names none).
    // Exactly one of reached() and gaveUp() follows, never inside start().
    void start(const QUrl& site, int limitMs);
    // The reachability backend loaded ("networkmanager", "glib", ...), empty when none did.
    static QString backendName();
    // False only when the backend says the machine has no network at all: without a backend,
    // or when it does not know, a try decides.
    static bool networkMayBeThere();
    // Calls `changed` on context whenever the backend says the reachability changed; false
    // when there is no backend.
    template <typename Slot>
    static bool followNetwork(QObject* context, Slot changed);

Q_SIGNALS:
    void reached(int tries);
    // The first try failed; why, in the transport's words.
    void waiting(const QString& why);
    void gaveUp(const QString& lastWhy, int tries);

private:
    void tryNow();
    void failed(const QString& why);
    void stopTry();

    QString m_host;
    quint16 m_port = 0;
    QDeadlineTimer m_deadline;
    QTimer m_pause;
    QTimer m_tryLimit;
    QTcpSocket* m_socket = nullptr;
    int m_tries = 0;
    int m_pauseMs = kFirstPauseMs;
    bool m_done = false;
};

#include <QNetworkInformation>

template <typename Slot>
bool SiteReach::followNetwork(QObject* context, Slot changed)
{
    if (backendName().isEmpty())
        return false;
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, context,
                     [changed](QNetworkInformation::Reachability) { changed(); });
    return true;
}
