/*
 * Builds the paths of the program's own files on one base folder, which a test can replace through
 * a shared static string.
 */
#include "app/apppaths.h"
#include "app/globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& overrideFolder()
{
    static QString f;
    return f;
}
}

QString AppPaths::appFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return QCoreApplication::applicationDirPath();
}

QString AppPaths::programFile()
{
    // Under an override only the folder changes; the real file name is kept.
    if (!overrideFolder().isEmpty())
        return overrideFolder() + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QCoreApplication::applicationFilePath();
}

QString AppPaths::settingsFile()
{
    return appFolder() + QLatin1Char('/') + ms_iniFileName;
}

QString AppPaths::installFile(const QString& relative)
{
    // An absolute path passes through unchanged, so callers can hand in either kind.
    if (QDir::isAbsolutePath(relative))
        return relative;
    return appFolder() + QLatin1Char('/') + relative;
}

void AppPaths::setAppFolderForTesting(const QString& folder)
{
    overrideFolder() = folder;
}
