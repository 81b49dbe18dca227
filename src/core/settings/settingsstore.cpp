/*
 * Keeps a snapshot of one settings file plus a queue of edits, and writes the queue back in a
 * single locked pass. Reads search the queue before the snapshot, so a caller sees its own edits
 * before they are saved. sync() takes the lock, rereads the file, applies the queue to that fresh
 * text and takes the result as the new snapshot. Edits still queued when the object goes are
 * handed to SettingsFile::commitSave. An open group is put before the key in reads and edits
 * alike.
 */
#include "core/settings/settingsstore.h"
#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/platform/privatefiles.h"
#include "core/settings/settingsfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
// Saves of the window, its dialogs and the stand-in site take each other's turn.
constexpr int kLockWaitMs = 5000;
// A save takes milliseconds; an unfinished copy this old belongs to no running save.
constexpr qint64 kUnfinishedSaveAgeMs = 10 * 60 * 1000;
const QLatin1String kUnfinishedMark(".partial-save-");

// The file a save writes: the target of a link, so the link stays.
QString targetOf(const QString& path)
{
    const QFileInfo info(path);
    // A path that does not exist yet has no canonical form and comes back empty, so a first save
    // falls back to the absolute path.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}

SettingsStore::SettingsStore(QString path)
    : m_path(std::move(path))
{
    m_stored = readSettingsFile(m_path);
    if (!QFileInfo::exists(m_path))
        m_stored = StoredSettings{};
}

SettingsStore::~SettingsStore()
{
    if (hasChanges())
        SettingsFile::commitSave(*this, nullptr);
}

QString SettingsStore::fullKey(const QString& key) const
{
    return m_group + key;
}

QVariant SettingsStore::value(const QString& key, const QVariant& defaultValue) const
{
    const QString full = fullKey(key);
    // Newest edit first: after setting a key to 1 and then 2, this finds 2. A queued removal ends
    // the search with the default, or the file's old value would show through.
    for (auto c = m_changes.crbegin(); c != m_changes.crend(); ++c) {
        if (c->key == full)
            return c->stored ? settingValue(full, decodeSettingValue(*c->stored)) : defaultValue;
    }
    const auto found = m_stored.keys.constFind(full);
    return found == m_stored.keys.constEnd() ? defaultValue : settingValue(full, *found);
}

bool SettingsStore::contains(const QString& key) const
{
    return allKeys().contains(fullKey(key));
}

QStringList SettingsStore::allKeys() const
{
    QStringList keys = m_stored.keys.keys();
    // Edits replay in the order they were made: set then removed leaves the key out, removed then
    // set puts it back at the end.
    for (const Change& c : m_changes) {
        if (c.stored && !keys.contains(c.key))
            keys << c.key;
        else if (!c.stored)
            keys.removeAll(c.key);
    }
    return keys;
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    m_changes.push_back({fullKey(key), encodeSettingValue(value)});
}

void SettingsStore::setStoredValue(const QString& key, const QByteArray& stored)
{
    m_changes.push_back({fullKey(key), stored});
}

void SettingsStore::remove(const QString& key)
{
    m_changes.push_back({fullKey(key), std::nullopt});
}

void SettingsStore::beginGroup(const QString& prefix)
{
    m_group += prefix + u'/';
}

void SettingsStore::endGroup()
{
    // Drops the last segment: "a/b/" becomes "a/b", its last slash is at 1, and cutting to 2
    // leaves "a/". From "a/" no slash remains and the group is empty.
    m_group.chop(1);
    const qsizetype slash = m_group.lastIndexOf(u'/');
    m_group.truncate(slash < 0 ? 0 : slash + 1);
}

bool SettingsStore::sync()
{
    // With nothing queued the last outcome stands, so a second call after a failed save still
    // returns false.
    if (m_changes.empty())
        return m_status == Status::NoError;
    // The queue is emptied before anything can fail, so the destructor does not try a failed save
    // again.
    const auto changes = std::exchange(m_changes, {});
    m_status = Status::NoError;
    m_fault = SettingsFault();
    m_writeError.clear();

    // The lock is named after the link's target, so saves through a link and through the real path
    // meet at the same lock.
    const QString target = targetOf(m_path);
    QLockFile lock(target + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        m_status = Status::WriteFailed;
        m_writeError = lock.error() == QLockFile::LockFailedError ? QStringLiteral("another save holds its lock")
                                                                  : QStringLiteral("its folder can't be written");
        return false;
    }
    // Read again under the lock: a save never writes over what another one just wrote, nor
    // over a file someone edited since, unless it reads whole.
    QByteArray text;
    if (QFileInfo::exists(target)) {
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly)) {
            m_status = Status::Unreadable;
            m_fault.kind = SettingsFault::Kind::CantOpen;
            m_fault.systemText = file.errorString();
            return false;
        }
        text = file.readAll();
        const StoredSettings current = parseSettingsText(text);
        if (!current.fault.isNone()) {
            m_status = Status::Unreadable;
            m_fault = current.fault;
            return false;
        }
    }
    QByteArray changed = text;
    for (const Change& c : changes)
        changed = withStoredSetting(changed, c.key, c.stored);
    if (changed != text) {
        const QString error = PrivateFiles::replaceFile(target, unfinishedSaveName(target), changed);
        if (!error.isEmpty()) {
            m_status = Status::WriteFailed;
            m_writeError = error;
            return false;
        }
    }
    // Parsed from the text now on disk, so later reads also see keys another save wrote since this
    // object was opened.
    m_stored = parseSettingsText(changed);
    return true;
}

QString SettingsStore::unfinishedSaveName(const QString& path)
{
    const QFileInfo info(path);
    const quint64 tag = QRandomGenerator::system()->generate64();
    // The number is padded to 16 hex digits, so 255 ends the name as 00000000000000ff;
    // isUnfinishedSaveOf accepts just that length and lower case.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + kUnfinishedMark
        + QStringLiteral("%1").arg(tag, 16, 16, QLatin1Char('0'));
}

bool SettingsStore::isUnfinishedSaveOf(const QString& path, const QString& fileName)
{
    static const QRegularExpression tail(QStringLiteral("^[0-9a-f]{16}$"));
    const QString head = QStringLiteral(".") + QFileInfo(path).fileName() + kUnfinishedMark;
    return fileName.startsWith(head) && tail.match(QStringView(fileName).sliced(head.size())).hasMatch();
}

void SettingsStore::removeUnfinishedSaves(const QString& path)
{
    const QString target = targetOf(path);
    // Saves hold this lock; with it no copy is being written. A save under way now leaves its
    // copies to the next start.
    QLockFile lock(target + QStringLiteral(".lock"));
    if (!lock.tryLock(0)) {
        qDebug() << "settings lock busy; unfinished saves left alone" << target;
        return;
    }
    const QDir folder = QFileInfo(target).absoluteDir();
    const QDateTime now = AppClock::now();
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isUnfinishedSaveOf(target, info.fileName()) || info.isSymLink())
            continue;
        // A copy changed 9 minutes ago gives 540000, under the limit of 600000, and stays; a time
        // in the future gives a negative number and stays too.
        if (info.lastModified().msecsTo(now) < kUnfinishedSaveAgeMs)
            continue;
        const bool removed = QFile::remove(info.filePath());
        qDebug() << "settings: unfinished save" << info.fileName() << (removed ? "removed" : "could not be removed");
    }
}

std::unique_ptr<SettingsStore> openSettingsFileAt(const QString& path)
{
    return std::make_unique<SettingsStore>(path);
}

std::unique_ptr<SettingsStore> openSettingsFile()
{
    return openSettingsFileAt(AppPaths::settingsFile());
}
