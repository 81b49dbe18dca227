#pragma once
#include "core/settings/passwords.h"
#include "core/settings/settingsformat.h"

#include <QString>

#include <optional>

class Settings;
class SettingsStore;
class QWidget;

// The settings file's checks and its one save path.
namespace SettingsFile {
// The window's start-up step: the settings file beside the program (or in the user's folder)
// must be there and read whole; otherwise the window's message names the file and why, and
// the process ends. Leftovers of interrupted saves go.
void checkAtStart();
// The window's box at the start when the password key was refused while the settings were
// read (another user could have put it there): which key, why, what to do.
void tellRefusedKey(const Settings& settings);

// Why the settings file can't be read whole; none when it can. A missing file can't be opened.
SettingsFault fault(const QString& path);
// The same in the headless program's words; empty when the file can be used.
QString unreadableReason(const QString& path);

// Writes what a writer set. A file that can't be read whole is never written: the user is
// told which file and why, once until a save succeeds again; a failed write is told the
// same way. The values stay in memory for this session either way.
bool commitSave(SettingsStore& settings, QWidget* parent);
// The same without a word to the user: why the file did not take the values (the window's
// message text), empty when it did. For what must not wait for a person (the daily run).
QString commitQuietly(SettingsStore& settings);
// The stored form of a password being saved; nothing when it can't be sealed (the user is
// told why, and the caller keeps what the file holds).
std::optional<QByteArray> sealForSaving(const QString& password, QWidget* parent);
}
