#pragma once
// A session bus of the test's own: a dbus-daemon with its own configuration, whose only
// service folder is its own, so it starts none of the machine's services and nothing of a
// test reaches the machine's bus. Services are started by the bus on demand, as a desktop's
// notifier that runs on demand is.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    // A service the bus starts when a call names it: the command it runs. Before start().
    bool addService(const QString& name, const QStringList& command);
    // env: what the daemon, and so every service it starts, runs with. False, with why.
    bool start(const QProcessEnvironment& env, QString* why);
    QString address() const { return m_address; }
    // A file in the bus's own folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The test's notification service (harness/notification_service) as a service that runs
    // on demand: "markup" (it reads the body as markup), "plain" (it shows text), "silent"
    // (it takes the call and never answers). What it was sent: recorded().
    bool addNotifier(const QString& mode);
    // One object per Notify call: app, title, body, urgency, desktop-entry, icon.
    QList<QJsonObject> recorded() const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
