#include "core/platform/processidentity.h"

#include <QStringList>
#include <QSysInfo>

#include <windows.h>

namespace {
// When the process started, in 100 ns since 1601; empty when it can't be asked.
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
        const DWORD pid = GetCurrentProcessId();
        bool exists = true;
        return QStringList{host(), QStringLiteral("-"), QString::number(pid), startOf(pid, &exists)}.join(QLatin1Char(' '));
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
    bool exists = true;
    const QString start = startOf(DWORD(parts.at(2).toULong()), &exists);
    if (!exists)
        return true;
    // A process we may not ask about is taken to run.
    return !start.isEmpty() && start != parts.at(3);
}
