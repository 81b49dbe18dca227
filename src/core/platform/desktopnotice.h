#pragma once
// The desktop's own notification: the freedesktop notification service on the session bus.
// The call itself asks the bus for the service, so a notifier the bus starts on demand
// (dunst, xfce4-notifyd, mate's) is started by it. Windows gives a program no such service:
// there the window's notification-area balloon is the notice, and the headless program has
// none.
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

class DesktopNotice : public QObject
{
    Q_OBJECT
public:
    // The service's start on demand and both of its answers, at most.
    static constexpr int kWaitMs = 10000;
    enum class Urgency { Normal, Critical };

    explicit DesktopNotice(QObject* parent = nullptr);
    ~DesktopNotice() override;

    // One notice per object; done() follows exactly once, within waitMs, never inside send().
    void send(const QString& title, const QString& text, Urgency urgency = Urgency::Normal, int waitMs = kWaitMs);

    // The body a service with these capabilities is given for a plain text: escaped where
    // it reads markup ("body-markup"), so a "<a href=…>" of the site's shows as the words it
    // is; as it is where it shows text.
    static QString bodyFor(const QString& text, const QStringList& capabilities);
    // The session bus to call: the environment's, else the user's runtime folder's; empty
    // when there is none (the library would start one of its own: never from here).
    static QString sessionBusAddress();

Q_SIGNALS:
    // shown: the service took it. detail: why not, for the log.
    void done(bool shown, const QString& detail);

private:
    void finish(bool shown, const QString& detail);
    void notify(const QStringList& capabilities);

    QString m_title;
    QString m_text;
    Urgency m_urgency = Urgency::Normal;
    QDeadlineTimer m_deadline;
    QString m_connection;   // this notice's own, so a test's private bus or a restarted one is taken
    bool m_finished = false;
};
