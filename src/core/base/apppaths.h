#pragma once
#include <QString>
#include <QStringList>

// Where the program's own files live.
//
// Run from a build folder (or any copy of it that the user can write), everything sits in the
// program's folder: the installation files, the settings file, the "debug"/"dbgview" markers
// and the logs. Installed (the installation files in the data folder beside the program's
// folder, e.g. /usr/share/miaolu for /usr/bin) or when the program's folder is not writable,
// the installation files stay where they are; the settings file and the markers live in the
// user's configuration folder ($XDG_CONFIG_HOME/miaolu), the logs in the user's state folder
// ($XDG_STATE_HOME/miaolu); settings/userfolders prepares them at each start.
namespace AppPaths {
inline constexpr char kSettingsFileName[] = "miaoluuto.xdv";
QString appFolder();                          // settings file, markers
QString logFolder();                          // logs
QString programFile();                        // logFolder + the program's file name: the logs' base
QString settingsFile();                       // appFolder + "/" + kSettingsFileName
QString installFolder();                      // the shipped installation files
QString installFile(const QString& relative); // one installation file
QString userFolder();                         // the per-user settings folder, whether in use or not
QString userLogFolder();                      // the per-user log folder, whether in use or not
QString formerUserFolder();                   // where older versions kept the per-user settings
// Whether the user running the program can write in appFolder (logged when not); the
// folder is never opened to other users.
bool appFolderWritable();
// What preparing the per-user folders did (a settings file moved, keys added), for the log
// once it is open.
QStringList takeNotes();
void addNote(const QString& note);
// Whether the settings and logs live in the per-user folders (installed, or a read-only
// program folder).
bool perUser();

struct Layout
{
    QString installFolder;
    QString appFolder;
    QString logFolder;
    bool perUser = false;
};
// The decision for a program whose file lies in programFolder; touches no file.
Layout layoutFor(const QString& programFolder);

void setAppFolderForTesting(const QString& folder);  // empty restores the real folders
}
