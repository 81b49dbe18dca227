#pragma once
#include "core/platform/privatefiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The operating system's per-user protection of secrets. protect() returns the
// protected bytes (empty on failure); unprotect() gives nothing for bytes it did not make.
//
// On Linux the bytes are sealed with the user's key, which lives in the desktop's keyring
// when the session has one (platform/keyring finds it at the start) and in the key file
// ~/.config/miaolu/passwd.key otherwise. A process that never looked (a test, a tool) uses
// the key file.
namespace PasswordVault {
QByteArray protect(const QByteArray& plain);
std::optional<QByteArray> unprotect(const QByteArray& protectedBytes);
// Bytes that carry the protection's mark, whether or not they can be opened here.
bool isSealed(const QByteArray& bytes);
// Where the key lives, for messages when it can't be made (empty where the system keeps it).
QString keyFolder();
// The key file and whether it may be used: a key another user could have put there, may
// change or may have read is never used nor replaced (empty and Trusted where the system
// keeps the key).
QString keyFile();
PrivateFiles::Trust keyTrust();

// Where this process keeps the key.
enum class Store {
    File,         // the key file (made when first needed)
    Keyring,      // the desktop's keyring
    Unreachable,  // in a keyring this session can't reach, and no key file: nothing opens
    System,       // Windows: the user account's data protection, no key of ours
};
Store store();
// Why the key is where it is, for the log and the headless program ("in the desktop's keyring",
// "the key file …: no keyring in this session", …).
QString storeNote();

// A key file that was there but empty or cut short (a crash before it reached the disk) and
// was made anew, or removed for the keyring's key, once: its path. Whatever it sealed is lost.
std::optional<QString> takeRemadeKeyFile();
void noteRemadeKeyFile(const QString& path);
// Makes such a key file anew now, when the key file is the store (the start does, so it is
// said at once and not at some later save).
void repairKeyFile();

// The key file's key: none when absent, refused or not whole (then *partial, when it is the
// user's own file but empty or short).
std::optional<QByteArray> readKeyFile(bool* partial = nullptr);
// Removes the key file, and says it reached the disk (the folder is synced).
bool removeKeyFile();
// The file that says the key lives in the keyring: a session without one then makes no key
// file of its own (two keys for one user). Holds no secret.
QString keyringMarkerFile();
bool writeKeyringMarker();

// Set once by the keyring lookup at the start. alsoOpens: a key file's other key, kept, which
// opens what it sealed.
void useKeyring(const QByteArray& key, const QList<QByteArray>& alsoOpens, const QString& note);
void useKeyFile(const QString& note);
void useNothing(const QString& note);
// Back to a process that never looked: the key file.
void resetForTesting();

// The key's size (the secretbox key).
int keySize();
QByteArray newKey();
}
