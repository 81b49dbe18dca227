#include "core/platform/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
}

bool PrivateFiles::makeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makeFolder(parent))
        return false;
    const QByteArray name = native(clean);
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(clean).isDir();
    // The umask can only take bits away; set the mode anyway so the folder is exactly 0700.
    return ::chmod(name.constData(), 0700) == 0;
}

bool PrivateFiles::restrict(const QString& path)
{
    struct stat st;
    const QByteArray name = native(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) == wanted)
        return true;
    return ::chmod(name.constData(), wanted) == 0;
}

bool PrivateFiles::createFile(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

QString PrivateFiles::replaceFile(const QString& path, const QString& tempPath, const QByteArray& bytes)
{
    const QByteArray temp = native(tempPath);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return lastError();
    QString failure;
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        failure = lastError();
    if (::close(fd) != 0 && failure.isEmpty())
        failure = lastError();
    if (failure.isEmpty() && ::rename(temp.constData(), native(path).constData()) != 0)
        failure = lastError();
    if (!failure.isEmpty()) {
        ::unlink(temp.constData());
        return failure;
    }
    // The new name itself reaches the disk with the folder.
    const int folder = ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
}

PrivateFiles::Trust PrivateFiles::secretFileTrust(const QString& path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Trust::Absent : Trust::Unreadable;
    if (!S_ISREG(st.st_mode))
        return Trust::NotRegularFile;
    if (st.st_uid != ::geteuid())
        return Trust::NotOwned;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Trust::WritableByOthers;
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return Trust::ReadableByOthers;
    struct stat folder;
    if (::stat(native(QFileInfo(path).absolutePath()).constData(), &folder) != 0)
        return Trust::Unreadable;
    if ((folder.st_uid != ::geteuid() && folder.st_uid != 0) || (folder.st_mode & (S_IWGRP | S_IWOTH)))
        return Trust::FolderOpenToOthers;
    return Trust::Trusted;
}
