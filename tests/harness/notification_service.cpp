// The desktop's notification service, as a program the session bus starts on demand: it
// records every Notify call, one JSON object a line, in the file it is given, and answers as
// a service that reads markup ("markup"), one that shows text ("plain"), or one that takes
// the call and never answers ("silent").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariantMap>


class Notifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Notifications(QString file, QString mode)
        : m_file(std::move(file))
        , m_mode(std::move(mode))
    {
    }

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        return m_mode == QLatin1String("plain") ? QStringList{QStringLiteral("body")}
                                                : QStringList{QStringLiteral("body"), QStringLiteral("body-markup")};
    }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("miaolu tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification_service");
    }
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& title, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        QJsonObject call{{QStringLiteral("app"), app},
                         {QStringLiteral("replaces"), int(replaces)},
                         {QStringLiteral("icon"), icon},
                         {QStringLiteral("title"), title},
                         {QStringLiteral("body"), body},
                         {QStringLiteral("actions"), actions.size()},
                         {QStringLiteral("urgency"), hints.value(QStringLiteral("urgency")).toInt()},
                         {QStringLiteral("urgencyType"), QString::fromLatin1(hints.value(QStringLiteral("urgency")).typeName())},
                         {QStringLiteral("desktop-entry"), hints.value(QStringLiteral("desktop-entry")).toString()},
                         {QStringLiteral("timeout"), timeout}};
        QFile f(m_file);
        if (f.open(QIODevice::Append))
            f.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
        f.close();
        if (m_mode == QLatin1String("silent"))
            setDelayedReply(true);
        return ++m_shown;
    }
    void CloseNotification(uint) {}

private:
    QString m_file;
    QString m_mode;
    uint m_shown = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString address = qEnvironmentVariable("DBUS_STARTER_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bus"));
    Notifications service(args.at(1), args.at(2));
    if (!bus.isConnected()
        || !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    // Gone with the bus that started it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [] {
        if (!QDBusConnection(QStringLiteral("bus")).isConnected())
            QCoreApplication::quit();
    });
    watch.start(500);
    return app.exec();
}

#include "notification_service.moc"
