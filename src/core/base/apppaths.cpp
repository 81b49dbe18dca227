#include "core/base/apppaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <optional>
#include <utility>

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

QStringList& notes()
{
    static QStringList n;
    return n;
}

// The first call fixes the layout, so the QCoreApplication must exist by then:
// applicationDirPath() depends on it. A settings file that appears later changes nothing.
const AppPaths::Layout& layout()
{
    if (!resolved())
        resolved() = AppPaths::layoutFor(QCoreApplication::applicationDirPath());
    return *resolved();
}

// The XDG base folder from its variable (only an absolute path counts), else the default.
QString xdgHome(const char* variable, const QString& fallback)
{
    const QString set = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(set) ? QDir::cleanPath(set) : fallback;
}
}

AppPaths::Layout AppPaths::layoutFor(const QString& programFolder)
{
    Layout l;
    l.installFolder = programFolder;
    l.appFolder = programFolder;
    const QString shared = QDir::cleanPath(programFolder + QStringLiteral("/" MIAOLU_DATA_FROM_BIN));
    const bool besideProgram = QFileInfo::exists(programFolder + QLatin1Char('/') + QLatin1String(AppPaths::kSettingsFileName));
    if (!besideProgram && QFileInfo::exists(shared + QLatin1Char('/') + QLatin1String(AppPaths::kSettingsFileName)))
        l.installFolder = shared;
    // Installed, the program's folder is never written even where it could be (root, /usr/bin).
    l.perUser = l.installFolder != programFolder || !QFileInfo(programFolder).isWritable();
    l.logFolder = programFolder;
    if (l.perUser) {
        l.appFolder = userFolder();
        l.logFolder = userLogFolder();
    }
    return l;
}

QString AppPaths::userFolder()
{
    // Shared by the window program and miaolu-cli: both read the same settings. The
    // configuration folder, apart from the data folder an install into ~/.local fills.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/miaolu");
}

QString AppPaths::userLogFolder()
{
    // Qt 6.4 knows no state location yet.
    return xdgHome("XDG_STATE_HOME", QDir::homePath() + QStringLiteral("/.local/state")) + QStringLiteral("/miaolu");
}

QString AppPaths::formerUserFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/miaolu");
}

QStringList AppPaths::takeNotes()
{
    // Hands the notes over and leaves the list empty, so each is reported once.
    return std::exchange(notes(), {});
}

void AppPaths::addNote(const QString& note)
{
    notes() << note;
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

QString AppPaths::logFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return layout().logFolder;
}

QString AppPaths::programFile()
{
    // Names a base path for logs, not the executable: with per-user folders the two lie in
    // different places.
    return logFolder() + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

bool AppPaths::perUser()
{
    // A test override puts everything in one folder, so it counts as not per-user.
    return overrideFolder().isEmpty() && layout().perUser;
}

QString AppPaths::settingsFile()
{
    return appFolder() + QLatin1Char('/') + QLatin1String(AppPaths::kSettingsFileName);
}

QString AppPaths::installFile(const QString& relative)
{
    if (QDir::isAbsolutePath(relative))
        return relative;
    return installFolder() + QLatin1Char('/') + relative;
}

void AppPaths::setAppFolderForTesting(const QString& folder)
{
    // The kept layout is left alone, so clearing the override brings the same folders back.
    overrideFolder() = folder;
}

bool AppPaths::appFolderWritable()
{
    // Creating a real file tests what permission bits may not show, such as a read-only mount; a
    // missing folder fails too. QTemporaryFile removes the probe when it goes out of scope.
    QTemporaryFile probe(appFolder() + QStringLiteral("/.writecheck-XXXXXX"));
    const bool writable = probe.open();
    if (!writable)
        qDebug() << "application folder not writable" << appFolder();
    return writable;
}
