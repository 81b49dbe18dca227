#pragma once
#include "core/settings/passwords.h"
#include "core/settings/settingsformat.h"

#include <QObject>
#include <QString>

#include <optional>

class SettingsStore;
class QWidget;

// Checks the settings file at construction and loads it into the application globals.
class SettingsFile : public QObject
{
    Q_OBJECT
public:
    // A missing or unreadable settings file ends the process with the window's message, which
    // names the file and why it can't be read.
    explicit SettingsFile(QObject* parent = nullptr);
    bool fileExists() const { return m_exists; }
    void load();

    // The window's start-up step: checks the settings file beside the program (a missing or
    // unreadable one ends the process) and loads it; the object is kept for the process.
    static void loadAtStart();

    // The same loading from any settings file, for the headless program.
    static void loadFrom(const QString& path);

    // Why the settings file can't be read whole; none when it can. A missing file can't be opened.
    static SettingsFault fault(const QString& path);
    // The same in the headless program's words; empty when the file can be used.
    static QString unreadableReason(const QString& path);
    // True when the last load found a sealed login password that can't be opened here.
    static bool savedPasswordUnreadable();
    // The password key, when the last load needed it and it was refused.
    static std::optional<Passwords::KeyRefusal> refusedKey();

    // Writes what a writer set. A file that can't be read whole is never written: the user is
    // told which file and why, once until a save succeeds again; a failed write is told the
    // same way. The values stay in memory for this session either way.
    static bool commitSave(SettingsStore& settings, QWidget* parent);
    // The stored form of a password being saved; nothing when it can't be sealed (the user is
    // told why, and the caller keeps what the file holds).
    static std::optional<QByteArray> sealForSaving(const QString& password, QWidget* parent);

private:
    bool m_exists = false;
};

// Says that settings were saved, so what shows them follows at once. Emitted after every
// commitSave, written or not: the values hold for this session either way.
class SettingsChanges : public QObject
{
    Q_OBJECT
public:
    static SettingsChanges* instance();

Q_SIGNALS:
    void saved();

private:
    SettingsChanges() = default;
};
