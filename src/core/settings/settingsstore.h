#pragma once
#include "core/settings/settingsformat.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

// One operation on the settings file: read it, set keys, write them back. A write changes only
// the keys that were set, in place, and leaves every other byte of the file as it was; it
// never writes over a file that was not read whole. Writers keep the object for one operation.
class SettingsStore
{
public:
    explicit SettingsStore(QString path);
    // Writes what was set and not yet written, as a QSettings would (the failure is told).
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QString fileName() const { return m_path; }
    // What the file held when opened (nothing when it could not be read), with this
    // operation's changes.
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    QStringList allKeys() const;
    void setValue(const QString& key, const QVariant& value);
    // A value's text exactly as another settings file holds it.
    void setStoredValue(const QString& key, const QByteArray& stored);
    void remove(const QString& key);
    void beginGroup(const QString& prefix);
    void endGroup();

    enum class Status { NoError, Unreadable, WriteFailed };
    // Writes the changes now. A file that can't be read whole (or opened) is left untouched
    // and the changes are dropped; Unreadable then, with the fault.
    bool sync();
    Status status() const { return m_status; }
    const SettingsFault& fault() const { return m_fault; }   // for Unreadable
    QString writeError() const { return m_writeError; }     // for WriteFailed
    bool hasChanges() const { return !m_changes.empty(); }

    // Removes what interrupted saves left beside path: only files named the way a save names
    // its unfinished copy, and only once no save has touched them for a while.
    static void removeUnfinishedSaves(const QString& path);
    // The unfinished copies' names for path: a pattern no person would type.
    static bool isUnfinishedSaveOf(const QString& path, const QString& fileName);
    static QString unfinishedSaveName(const QString& path);

private:
    QString fullKey(const QString& key) const;

    QString m_path;
    QString m_group;
    StoredSettings m_stored;
    struct Change {
        QString key;
        std::optional<QByteArray> stored;   // nothing: remove the key
    };
    std::vector<Change> m_changes;
    Status m_status = Status::NoError;
    SettingsFault m_fault;
    QString m_writeError;
};

// Opens the settings file the program uses (INI, UTF-8).
std::unique_ptr<SettingsStore> openSettingsFile();
// Same for any settings file path (the headless program may be given another one).
std::unique_ptr<SettingsStore> openSettingsFileAt(const QString& path);
