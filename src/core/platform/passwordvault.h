#pragma once
#include "core/platform/privatefiles.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The operating system's per-user protection of secrets. protect() returns the
// protected bytes (empty on failure); unprotect() gives nothing for bytes it did not make.
namespace PasswordVault {
QByteArray protect(const QByteArray& plain);
std::optional<QByteArray> unprotect(const QByteArray& protectedBytes);
// Bytes that carry the protection's mark, whether or not they can be opened here.
bool isSealed(const QByteArray& bytes);
// Where the key lives, for messages when it can't be made (empty where the system keeps it).
QString keyFolder();
// The key file and whether it may be used: a key another user could have put there or may
// change is never used nor replaced (empty and Trusted where the system keeps the key).
QString keyFile();
PrivateFiles::Trust keyTrust();
}
