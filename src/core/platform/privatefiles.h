#pragma once
// Files and folders that belong to the user who runs the program alone, whatever the
// process's umask: every folder the programs make is 0700, every file 0600, set explicitly.
#include <QByteArray>
#include <QString>

namespace PrivateFiles {
// Why a folder or file could not be made or written, in terms a person can act on.
struct Refusal
{
    enum class Kind {
        None,          // nothing stands in the way
        NotAFolder,    // path is a file where a folder is needed
        NotAFile,      // path is a folder (or other entry) where a file is needed
        NoPermission,  // path is the user's own, or open to them, and refuses writing
        OtherOwner,    // path belongs to another user (owner)
        ReadOnlyDisk,  // path lies on a file system mounted read-only
        DiskFull,      // no free space (or the user's quota) where path lies
        NoInodes,      // no free file entries where path lies
        Other,         // see system
    };
    Kind kind = Kind::None;
    QString path;      // the folder or file that refused
    QString owner;     // OtherOwner: the user it belongs to
    QString system;    // the system's own words
    bool refused() const { return kind != Kind::None; }
};

// Makes path and each missing folder above it, each the user's alone. True when path is a
// folder afterwards; folders that were there keep their mode. why, when given, says what
// refused.
bool makeFolder(const QString& path, Refusal* why = nullptr);
// Makes a file or folder that exists the user's alone (0600, or 0700 for a folder).
bool restrict(const QString& path);
// Creates path as an empty file only the user may read and write, unless a file is there.
bool createFile(const QString& path, Refusal* why = nullptr);
// What keeps an existing file from being written, or a folder from taking a new file.
Refusal writeRefusal(const QString& path);

// Writes bytes into tempPath, a new file only the user may read, syncs it and puts it in
// place of path in one step (a reader sees the old file or the new one, never a part).
// Empty on success, else why not; tempPath never stays behind.
QString replaceFile(const QString& path, const QString& tempPath, const QByteArray& bytes);

// Whether a file that holds a secret may be used: a regular file of the user's own, which
// no one else may read or write, in a folder no one else may write. One that others may read
// is not tightened and used: whoever read it may hold the secret already.
enum class Trust { Trusted, Absent, NotRegularFile, NotOwned, WritableByOthers, ReadableByOthers, FolderOpenToOthers, Unreadable };
Trust secretFileTrust(const QString& path);
}
