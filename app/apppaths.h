#pragma once
#include <QString>

// Where the program's own files live: the folder of the program file.
namespace AppPaths {
QString appFolder();
QString programFile();
QString settingsFile();                      // appFolder + "/" + ms_iniFileName
QString installFile(const QString& relative); // an installation file beside the program
void setAppFolderForTesting(const QString& folder);  // empty restores the real folder
}
