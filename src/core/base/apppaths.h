#pragma once
#include <QString>

// Where the program's own files live.
//
// Run from a build folder (or any copy of it that the user can write), everything sits in the
// program's folder: the installation files, the settings file, the "debug"/"dbgview" markers
// and the logs. Installed (the installation files in the data folder beside the program's
// folder, e.g. /usr/share/miaolu for /usr/bin) or when the program's folder is not writable,
// the installation files stay where they are and the settings, markers and logs live in the
// per-user folder, which gets a copy of the shipped settings file at the first start.
namespace AppPaths {
QString appFolder();                          // settings, markers, logs
QString programFile();                        // appFolder + the program's file name: the logs' base
QString settingsFile();                       // appFolder + "/" + ms_settingsFileName
QString installFolder();                      // the shipped installation files
QString installFile(const QString& relative); // one installation file
QString userFolder();                         // the per-user folder, whether in use or not
// Whether the user running the program can write in appFolder (logged when not); the
// folder is never opened to other users.
bool appFolderWritable();

struct Layout
{
    QString installFolder;
    QString appFolder;
    bool perUser = false;
};
// The decision for a program whose file lies in programFolder; touches no file.
Layout layoutFor(const QString& programFolder);

void setAppFolderForTesting(const QString& folder);  // empty restores the real folders
}
