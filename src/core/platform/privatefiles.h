#pragma once
// Files and folders that belong to the user who runs the program alone, whatever the
// process's umask: every folder the programs make is 0700, every file 0600, set explicitly.
#include <QByteArray>
#include <QString>

namespace PrivateFiles {
// Makes path and each missing folder above it, each the user's alone. True when path is a
// folder afterwards; folders that were there keep their mode.
bool makeFolder(const QString& path);
// Makes a file or folder that exists the user's alone (0600, or 0700 for a folder).
bool restrict(const QString& path);
// Creates path as an empty file only the user may read and write, unless it exists.
bool createFile(const QString& path);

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
