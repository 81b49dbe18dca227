#include "core/base/apppaths.h"
#include "core/base/globals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <optional>

#ifndef MIAOLU_DATA_FROM_BIN
#define MIAOLU_DATA_FROM_BIN "../share/miaolu"
#endif

namespace {
QString& overrideFolder()
{
    static QString f;
    return f;
}

std::optional<AppPaths::Layout>& resolved()
{
    static std::optional<AppPaths::Layout> l;
    return l;
}

// Gives the per-user folder the shipped settings once; what the user saves there is never
// replaced.
void prepareUserFolder(const AppPaths::Layout& layout)
{
    const QString target = layout.appFolder + QLatin1Char('/') + ms_settingsFileName;
    if (QFileInfo::exists(target))
        return;
    if (!QDir().mkpath(layout.appFolder)) {
        qDebug() << "per-user folder can't be made" << layout.appFolder;
        return;
    }
    QFile::setPermissions(layout.appFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString shipped = layout.installFolder + QLatin1Char('/') + ms_settingsFileName;
    if (!QFile::copy(shipped, target)) {
        qDebug() << "shipped settings not copied" << shipped << target;
        return;
    }
    // The copy keeps the installed file's read-only mode; the user's file is written and holds
    // sealed passwords.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

const AppPaths::Layout& layout()
{
    if (!resolved()) {
        resolved() = AppPaths::layoutFor(QCoreApplication::applicationDirPath());
        if (resolved()->perUser)
            prepareUserFolder(*resolved());
    }
    return *resolved();
}
}

AppPaths::Layout AppPaths::layoutFor(const QString& programFolder)
{
    Layout l;
    l.installFolder = programFolder;
    l.appFolder = programFolder;
    const QString shared = QDir::cleanPath(programFolder + QStringLiteral("/" MIAOLU_DATA_FROM_BIN));
    const bool besideProgram = QFileInfo::exists(programFolder + QLatin1Char('/') + ms_settingsFileName);
    if (!besideProgram && QFileInfo::exists(shared + QLatin1Char('/') + ms_settingsFileName))
        l.installFolder = shared;
    // Installed, the program's folder is never written even where it could be (root, /usr/bin).
    l.perUser = l.installFolder != programFolder || !QFileInfo(programFolder).isWritable();
    if (l.perUser)
        l.appFolder = userFolder();
    return l;
}

QString AppPaths::userFolder()
{
    // The window program's application data folder, shared with miaolu-cli: both read the
    // same settings.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/miaolu");
}

QString AppPaths::appFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return layout().appFolder;
}

QString AppPaths::installFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return layout().installFolder;
}

QString AppPaths::programFile()
{
    return appFolder() + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString AppPaths::settingsFile()
{
    return appFolder() + QLatin1Char('/') + ms_settingsFileName;
}

QString AppPaths::installFile(const QString& relative)
{
    if (QDir::isAbsolutePath(relative))
        return relative;
    return installFolder() + QLatin1Char('/') + relative;
}

void AppPaths::setAppFolderForTesting(const QString& folder)
{
    overrideFolder() = folder;
}

bool AppPaths::appFolderWritable()
{
    QTemporaryFile probe(appFolder() + QStringLiteral("/.writecheck-XXXXXX"));
    const bool writable = probe.open();
    if (!writable)
        qDebug() << "application folder not writable" << appFolder();
    return writable;
}
