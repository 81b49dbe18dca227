#include "tests/support/privatebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {
const char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The bus's own quoting of an Exec= line.
QString quoted(const QString& argument)
{
    QString out = argument;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}
}

PrivateBus::PrivateBus()
{
    QDir(m_dir.path()).mkdir(QStringLiteral("services"));
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    // Its services end with it: their connection closes.
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
}

bool PrivateBus::addService(const QString& name, const QStringList& command)
{
    QStringList exec;
    for (const QString& part : command)
        exec << quoted(part);
    QFile file(path(QStringLiteral("services/%1.service").arg(name)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, exec.join(QLatin1Char(' '))).toUtf8());
    return file.flush();
}

bool PrivateBus::addNotifier(const QString& mode)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/notification_service");
    return addService(QStringLiteral("org.freedesktop.Notifications"), {program, path(QStringLiteral("notices.jsonl")), mode});
}

QList<QJsonObject> PrivateBus::recorded() const
{
    QList<QJsonObject> calls;
    QFile file(path(QStringLiteral("notices.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            calls << QJsonDocument::fromJson(line).object();
    return calls;
}

bool PrivateBus::start(const QProcessEnvironment& env, QString* why)
{
    QFile config(path(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("the bus's configuration can't be written");
        return false;
    }
    config.write(QString::fromLatin1(kConfig).arg(m_dir.path(), path(QStringLiteral("services"))).toUtf8());
    config.close();
    m_daemon.setProcessEnvironment(env);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000)) {
        *why = QStringLiteral("dbus-daemon can't be started (%1): install the packages of tools/debian-packages.txt")
                   .arg(m_daemon.errorString());
        return false;
    }
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000)) {
            *why = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}
