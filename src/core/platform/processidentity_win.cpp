#include "core/platform/processidentity.h"

#include <QStringList>
#include <QSysInfo>

#include <windows.h>

namespace {
// When the process started, in 100 ns since 1601: with the id, it tells a process from a
// later one given the same id. Empty when it can't be asked; exists says whether it runs.
QString startOf(DWORD pid, bool* exists)
{
    *exists = true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        *exists = GetLastError() != ERROR_INVALID_PARAMETER;
        return QString();
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD code = 0;
    QString start;
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE)
        *exists = false;
    else if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        start = QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    CloseHandle(process);
    return start;
}

// The machine's own id (MachineGuid), which a new computer name leaves as it is.
QString machine()
{
    QString name = QString::fromLatin1(QSysInfo::machineUniqueId());
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("-") : name;
}
}

QString ProcessIdentity::of(qint64 pid)
{
    if (pid <= 0)
        return QString();
    bool exists = true;
    const QString start = startOf(DWORD(pid), &exists);
    if (!exists || start.isEmpty())
        return QString();
    // A process's creation time already tells the boots apart.
    return QStringList{machine(), QStringLiteral("-"), QString::number(pid), start}.join(QLatin1Char(' '));
}

QString ProcessIdentity::self()
{
    static const QString identity = [] {
        const QString known = of(qint64(GetCurrentProcessId()));
        // Never empty: an empty owner would be taken as gone, and this run's places settled.
        return known.isEmpty() ? QStringList{machine(), QStringLiteral("-"), QString::number(GetCurrentProcessId()), QStringLiteral("-")}.join(QLatin1Char(' '))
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
    bool exists = true;
    const QString start = startOf(DWORD(parts.at(2).toULong()), &exists);
    if (!exists)
        return true;
    // A process we may not ask about, or one that could not name its own start, is taken to run.
    return !start.isEmpty() && parts.at(3) != QLatin1String("-") && start != parts.at(3);
}
