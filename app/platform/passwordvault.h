#pragma once
#include <QByteArray>
#include <optional>

// The operating system's per-user protection of secrets. protect() returns the
// protected bytes (empty on failure); unprotect() gives nothing for bytes it did not make.
namespace PasswordVault {
QByteArray protect(const QByteArray& plain);
std::optional<QByteArray> unprotect(const QByteArray& protectedBytes);
}
