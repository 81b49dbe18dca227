#include "core/platform/processidentity.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <unistd.h>

namespace {
QString bootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    return QString::fromLatin1(f.readAll().trimmed());
}

// The process's start in clock ticks since the boot (field 22 of its stat); empty when it
// does not exist.
QString startOf(const QString& pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray stat = f.readAll();
    // The name (field 2) is in parentheses and may hold anything: count after its end.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return QString();
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // fields[0] is field 3 of the line.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

QString host()
{
    QString name = QSysInfo::machineHostName();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("-") : name;
}
}

QString ProcessIdentity::self()
{
    static const QString identity = [] {
        const QString pid = QString::number(::getpid());
        return QStringList{host(), bootId(), pid, startOf(pid)}.join(QLatin1Char(' '));
    }();
    return identity;
}

bool ProcessIdentity::gone(const QString& identity)
{
    const QStringList parts = identity.split(QLatin1Char(' '));
    if (parts.size() != 4 || parts.at(2).toLongLong() <= 0)
        return true;
    if (parts.at(0) != host())
        return false;
    if (parts.at(1) != bootId())
        return true;   // the machine started again since
    const QString start = startOf(parts.at(2));
    return start.isEmpty() || start != parts.at(3);
}
