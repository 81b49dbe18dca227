#include "core/platform/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

// The per-user profile folders already deny other users; files made below inherit that.
bool PrivateFiles::makeFolder(const QString& path, Refusal* why)
{
    if (QDir().mkpath(path))
        return true;
    if (why) {
        why->kind = QFileInfo(path).exists() ? Refusal::Kind::NotAFolder : Refusal::Kind::Other;
        why->path = path;
    }
    return false;
}

bool PrivateFiles::restrict(const QString& path)
{
    return QFileInfo::exists(path);
}

bool PrivateFiles::createFile(const QString& path, Refusal* why)
{
    if (QFileInfo(path).isFile())
        return true;
    if (QFileInfo::exists(path)) {
        if (why) {
            why->kind = Refusal::Kind::NotAFile;
            why->path = path;
        }
        return false;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    if (why) {
        why->kind = file.error() == QFileDevice::PermissionsError ? Refusal::Kind::NoPermission : Refusal::Kind::Other;
        why->path = QFileInfo(path).absolutePath();
        why->system = file.errorString();
    }
    return false;
}

PrivateFiles::Refusal PrivateFiles::writeRefusal(const QString& path)
{
    Refusal r;
    r.path = path;
    const QFileInfo info(path);
    if (!info.exists())
        r.kind = Refusal::Kind::Other;
    else if (!info.isWritable())
        r.kind = Refusal::Kind::NoPermission;
    return r;
}

QString PrivateFiles::replaceFile(const QString& path, const QString& tempPath, const QByteArray& bytes)
{
    QFile temp(tempPath);
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return temp.errorString();
    // The order matters: flush() passes Qt's buffer to the system, then FlushFileBuffers() makes
    // the system write it to the disk.
    const bool written = temp.write(bytes) == bytes.size() && temp.flush()
        && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(temp.handle())));
    // Read before close(), which can clear the text.
    const QString error = temp.errorString();
    // Closed before the move, because Windows may refuse to rename a file that is still open.
    temp.close();
    if (!written
        || !MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(tempPath).utf16()),
                        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        QFile::remove(tempPath);
        return written ? QStringLiteral("the file could not be replaced") : error;
    }
    return QString();
}

PrivateFiles::Trust PrivateFiles::secretFileTrust(const QString& path)
{
    const QFileInfo info(path);
    // A link whose target is gone fails exists() but still counts as a link, so it gives
    // NotRegularFile instead of Absent.
    if (!info.exists() && !info.isSymLink())
        return Trust::Absent;
    return info.isFile() && !info.isSymLink() ? Trust::Trusted : Trust::NotRegularFile;
}
