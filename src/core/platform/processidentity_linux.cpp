#include "core/platform/processidentity.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <unistd.h>

namespace {
// Read once: the boot does not change while the process runs, and a run asks at every item.
QString bootId()
{
    static const QString id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QStringLiteral("-");
    }();
    return id;
}

// The process's start in clock ticks since the boot (field 22 of its stat): with the boot,
// it tells a process from a later one given the same id. Empty when it does not exist.
QString startOf(qint64 pid)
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

// The machine's own id (/etc/machine-id), which a new host name or network leaves as it is.
QString machine()
{
    static const QString id = [] {
        QString name = QString::fromLatin1(QSysInfo::machineUniqueId());
        if (name.isEmpty())
            name = QSysInfo::machineHostName();
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.isEmpty() ? QStringLiteral("-") : name;
    }();
    return id;
}
}

QString ProcessIdentity::of(qint64 pid)
{
    const QString start = pid > 0 ? startOf(pid) : QString();
    if (start.isEmpty())
        return QString();
    return QStringList{machine(), bootId(), QString::number(pid), start}.join(QLatin1Char(' '));
}

QString ProcessIdentity::self()
{
    static const QString identity = [] {
        const QString known = of(::getpid());
        // Without /proc no process can be judged (gone() says so); the name stays whole.
        return known.isEmpty() ? QStringList{machine(), bootId(), QString::number(::getpid()), QStringLiteral("-")}.join(QLatin1Char(' '))
                               : known;
    }();
    return identity;
}

bool ProcessIdentity::gone(const QString& identity)
{
    const QStringList parts = identity.split(QLatin1Char(' '));
    if (parts.size() != 4 || parts.at(2).toLongLong() <= 0)
        return true;
    if (parts.at(0) != machine())
        return false;
    static const bool procSeen = !startOf(::getpid()).isEmpty();
    if (!procSeen)
        return false;   // no /proc here: nothing can be seen
    if (parts.at(1) != bootId())
        return true;   // the machine started again since
    const QString start = startOf(parts.at(2).toLongLong());
    return start.isEmpty() || start != parts.at(3);
}
