#include "core/settings/userfolders.h"
#include "core/base/apppaths.h"
#include "core/platform/privatefiles.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
void note(const QString& text)
{
    AppPaths::addNote(text);
}

bool sameFolder(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    // A folder that does not exist has an empty canonical path; without the first test two missing
    // folders would count as the same.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// A copy that is the user's alone from its first byte.
bool copyPrivately(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // replaceFile returns the error text, so empty means success. The temporary name is the one
    // saves use, so removeUnfinishedSaves can recognise a copy cut short.
    return PrivateFiles::replaceFile(to, SettingsStore::unfinishedSaveName(to), source.readAll()).isEmpty();
}

// The settings file older versions kept in the data folder, where an install into ~/.local
// also puts the shipped one. Moved once; copied when that folder is the installed one, so
// the installation stays whole (and the copy left there is made the user's alone).
bool takeFormerSettings(const QString& target)
{
    const QString formerFolder = AppPaths::formerUserFolder();
    const QString former = formerFolder + QLatin1Char('/') + QLatin1String(AppPaths::kSettingsFileName);
    if (!QFileInfo(former).isFile() || sameFolder(formerFolder, AppPaths::appFolder()))
        return false;
    if (sameFolder(formerFolder, AppPaths::installFolder())) {
        PrivateFiles::restrict(former);
        if (!copyPrivately(former, target)) {
            note(QStringLiteral("settings: %1 could not be copied to %2").arg(former, target));
            return false;
        }
        note(QStringLiteral("settings: copied from %1 (the installed folder) to %2").arg(former, target));
        return true;
    }
    if (!QFile::rename(former, target)) {
        note(QStringLiteral("settings: %1 could not be moved to %2").arg(former, target));
        return false;
    }
    PrivateFiles::restrict(target);
    note(QStringLiteral("settings: moved from %1 to %2").arg(former, target));
    for (const char* marker : {"debug", "dbgview"}) {
        const QString from = formerFolder + QLatin1Char('/') + QLatin1String(marker);
        const QString to = AppPaths::appFolder() + QLatin1Char('/') + QLatin1String(marker);
        if (QFileInfo::exists(from) && !QFileInfo::exists(to) && QFile::rename(from, to))
            note(QStringLiteral("settings: marker %1 moved to %2").arg(from, to));
    }
    return true;
}

void addShippedKeys(const QString& shippedPath, const QString& target)
{
    QFile shippedFile(shippedPath);
    if (!shippedFile.open(QIODevice::ReadOnly))
        return;
    const QByteArray shippedText = shippedFile.readAll();
    const StoredSettings shipped = parseSettingsText(shippedText);
    const StoredSettings own = readSettingsFile(target);
    // A file that can't be read is the start's to refuse, with its reason.
    if (!shipped.fault.isNone() || !own.fault.isNone())
        return;
    SettingsStore store(target);
    QStringList added;
    for (const StoredEntry& entry : shipped.entries) {
        // own covers what the user has, added what an earlier line brought: a key the shipped file
        // lists twice is taken from its first line.
        if (own.keys.contains(entry.key) || added.contains(entry.key))
            continue;
        store.setStoredValue(entry.key, storedValueText(shippedText, entry));
        added << entry.key;
    }
    if (added.isEmpty())
        return;
    if (store.sync())
        note(QStringLiteral("settings: added from the shipped file: %1").arg(added.join(QLatin1String(", "))));
    else
        note(QStringLiteral("settings: keys of the shipped file not added to %1").arg(target));
}
}

void UserFolders::prepare()
{
    if (!AppPaths::perUser())
        return;
    const QString folder = AppPaths::appFolder();
    if (!PrivateFiles::makeFolder(folder)) {
        note(QStringLiteral("per-user folder can't be made: %1").arg(folder));
        return;
    }
    if (!PrivateFiles::makeFolder(AppPaths::logFolder()))
        note(QStringLiteral("log folder can't be made: %1").arg(AppPaths::logFolder()));
    const QString target = AppPaths::settingsFile();
    const QString shipped = AppPaths::installFolder() + QLatin1Char('/') + QLatin1String(AppPaths::kSettingsFileName);
    if (!QFileInfo::exists(target) && !takeFormerSettings(target)) {
        if (copyPrivately(shipped, target))
            note(QStringLiteral("settings: the shipped file copied to %1").arg(target));
        else
            note(QStringLiteral("settings: shipped file %1 not copied to %2").arg(shipped, target));
        return;
    }
    addShippedKeys(shipped, target);
}
