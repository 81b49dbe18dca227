/*
 * Makes folders and files with exact modes through POSIX calls, and turns their errors into a
 * Refusal that names the path in the way. makeFolder() and createFile() explain a failure through
 * refusalOf(), while writeRefusal() examines an entry that already exists. replaceFile() swaps in
 * new contents by rename, and secretFileTrust() judges a file by its type, owner and mode bits.
 * Nothing is kept between calls. errno must be saved or turned into text before another call can
 * overwrite it.
 */
#include "core/platform/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

using Refusal = PrivateFiles::Refusal;

QString ownerName(uid_t uid)
{
    // A user id without an account entry is shown as its number, such as 1001.
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

// What the file system of path is short of, if anything.
Refusal::Kind fileSystemShortage(const QString& path)
{
    struct statvfs fs;
    // When the file system can't be asked, no shortage is claimed.
    if (::statvfs(native(path).constData(), &fs) != 0)
        return Refusal::Kind::None;
    if (fs.f_flag & ST_RDONLY)
        return Refusal::Kind::ReadOnlyDisk;
    // Only file systems that count their entries say none are left.
    if (fs.f_files > 0 && fs.f_favail == 0)
        return Refusal::Kind::NoInodes;
    // f_bavail counts blocks open to ordinary users, so a disk with nothing left but root's
    // reserve is full.
    if (fs.f_bavail == 0)
        return Refusal::Kind::DiskFull;
    return Refusal::Kind::None;
}

// The first folder of path's line that is a file, when one is.
QString fileInTheWay(const QString& path)
{
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList line;
    while (!at.isEmpty()) {
        // Collected from the bottom up but stored top first: /a/b/c gives /, /a, /a/b, /a/b/c. If
        // /a/b is a file, the search below returns it before reaching /a/b/c. The root is its own
        // parent, which ends the loop.
        line.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& folder : std::as_const(line)) {
        struct stat st;
        // Nothing can exist below a missing entry, so the search ends.
        if (::stat(native(folder).constData(), &st) != 0)
            return QString();
        if (!S_ISDIR(st.st_mode))
            return folder;
    }
    return QString();
}

// Why making `made` failed with error, said of the folder that refused.
Refusal refusalOf(int error, const QString& made)
{
    Refusal r;
    r.system = QString::fromLocal8Bit(std::strerror(error));
    // Making an entry needs write access to the folder above it, so that folder is blamed unless a
    // case below says otherwise.
    const QString folder = QFileInfo(made).absolutePath();
    r.path = folder;
    switch (error) {
    case ENOTDIR:
    case EEXIST:
        r.kind = Refusal::Kind::NotAFolder;
        // EEXIST means the entry itself is the obstacle; with ENOTDIR it lies somewhere above.
        r.path = error == EEXIST ? made : fileInTheWay(made);
        if (r.path.isEmpty())
            r.path = folder;
        break;
    case EACCES:
    case EPERM: {
        struct stat st;
        if (::stat(native(folder).constData(), &st) == 0 && st.st_uid != ::geteuid()) {
            r.kind = Refusal::Kind::OtherOwner;
            r.owner = ownerName(st.st_uid);
        } else {
            r.kind = Refusal::Kind::NoPermission;
        }
        break;
    }
    case EROFS:
        r.kind = Refusal::Kind::ReadOnlyDisk;
        break;
    case ENOSPC: {
        // ENOSPC stands for both missing blocks and missing file entries; the file system tells
        // which. If it shows neither by now, the disk is called full.
        const Refusal::Kind shortage = fileSystemShortage(folder);
        r.kind = shortage == Refusal::Kind::NoInodes ? shortage : Refusal::Kind::DiskFull;
        break;
    }
    case EDQUOT:
        r.kind = Refusal::Kind::DiskFull;
        break;
    default:
        r.kind = Refusal::Kind::Other;
        r.path = made;
        break;
    }
    return r;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered: of 32 it may take 20, and the next round
        // offers the last 12. An interrupted call is repeated.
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

bool PrivateFiles::makeFolder(const QString& path, Refusal* why)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // Works upwards to the first folder that exists, then creates downwards on the way back. A
    // failure above has already filled why.
    if (parent != clean && !makeFolder(parent, why))
        return false;
    const QByteArray name = native(clean);
    if (::mkdir(name.constData(), 0700) != 0) {
        const int error = errno;
        // Another process may have made the folder since the check above, which is as good as
        // making it here.
        if (error == EEXIST && QFileInfo(clean).isDir())
            return true;
        if (why)
            *why = refusalOf(error, clean);
        return false;
    }
    // The umask can only take bits away; set the mode anyway so the folder is exactly 0700.
    if (::chmod(name.constData(), 0700) == 0)
        return true;
    if (why)
        *why = refusalOf(errno, clean);
    return false;
}

bool PrivateFiles::restrict(const QString& path)
{
    struct stat st;
    const QByteArray name = native(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    // The mask includes the setuid, setgid and sticky bits, so 02700 does not pass for 0700.
    if ((st.st_mode & 07777) == wanted)
        return true;
    return ::chmod(name.constData(), wanted) == 0;
}

bool PrivateFiles::createFile(const QString& path, Refusal* why)
{
    // O_EXCL joins the check and the creation in one step, so a file that is already there is
    // neither opened nor has its mode changed.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (error == EEXIST && (::stat(native(path).constData(), &st) != 0 || S_ISREG(st.st_mode)))
            return true;   // a file (or a link to one) is there; a dangling link is left to its opener
        // The error says the entry exists, which would not explain the refusal; the system's words
        // for a folder are given instead.
        if (why)
            *why = error == EEXIST ? Refusal{Refusal::Kind::NotAFile, path, QString(), QString::fromLocal8Bit(std::strerror(EISDIR))}
                                   : refusalOf(error, path);
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    if (!ok && why)
        *why = refusalOf(errno, path);
    ::close(fd);
    return ok;
}

PrivateFiles::Refusal PrivateFiles::writeRefusal(const QString& path)
{
    Refusal r;
    r.path = path;
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0) {
        r.kind = Refusal::Kind::Other;
        r.system = lastError();
        return r;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // New entries in a folder need write and search permission; a file must be both readable and
    // writable.
    if (::access(native(path).constData(), folder ? W_OK | X_OK : R_OK | W_OK) != 0) {
        const int error = errno;
        r.system = QString::fromLocal8Bit(std::strerror(error));
        if (error == EROFS) {
            r.kind = Refusal::Kind::ReadOnlyDisk;
        } else if (st.st_uid != ::geteuid()) {
            r.kind = Refusal::Kind::OtherOwner;
            r.owner = ownerName(st.st_uid);
        } else {
            r.kind = Refusal::Kind::NoPermission;
        }
        return r;
    }
    // Permission alone is not enough: a full disk is reported here, and None means nothing was
    // found in the way.
    r.kind = fileSystemShortage(path);
    return r;
}

QString PrivateFiles::replaceFile(const QString& path, const QString& tempPath, const QByteArray& bytes)
{
    const QByteArray temp = native(tempPath);
    // An entry already at tempPath fails here and is left alone, as it is not this call's to
    // remove.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return lastError();
    QString failure;
    // The contents are synced before the rename; otherwise a crash could leave path naming a file
    // whose bytes never reached the disk.
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        failure = lastError();
    // Closed after a failure too, but the first failure's words are kept.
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
    // A failed sync here is not reported, since the new file is already in place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
}

PrivateFiles::Trust PrivateFiles::secretFileTrust(const QString& path)
{
    struct stat st;
    // lstat() looks at a link itself, so a link to a good file is NotRegularFile.
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Trust::Absent : Trust::Unreadable;
    if (!S_ISREG(st.st_mode))
        return Trust::NotRegularFile;
    if (st.st_uid != ::geteuid())
        return Trust::NotOwned;
    // Writing is tested first: 0666 gives WritableByOthers, 0640 gives ReadableByOthers.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Trust::WritableByOthers;
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return Trust::ReadableByOthers;
    struct stat folder;
    if (::stat(native(QFileInfo(path).absolutePath()).constData(), &folder) != 0)
        return Trust::Unreadable;
    // Whoever can write in the folder could swap the file. Root may own it, but /tmp with mode
    // 1777 is refused for its write bits.
    if ((folder.st_uid != ::geteuid() && folder.st_uid != 0) || (folder.st_mode & (S_IWGRP | S_IWOTH)))
        return Trust::FolderOpenToOthers;
    return Trust::Trusted;
}
