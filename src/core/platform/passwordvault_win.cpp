/*
 * Hands sealing and opening to Windows data protection (DPAPI), which keeps the keys itself. The
 * functions about key files, keyrings and markers therefore have nothing to do: they return fixed
 * answers that let shared callers carry on, and the use...() calls change nothing.
 */
#include "core/platform/passwordvault.h"

#include <windows.h>
#include <dpapi.h>

// Data protection bound to the current Windows user account.
QByteArray PasswordVault::protect(const QByteArray& plain)
{
    // The API's blob has a non-const pointer, hence the cast; the input is only read.
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.constData()))};
    DATA_BLOB out{};
    // With UI forbidden the call fails where it would otherwise have to show a prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return QByteArray();
    // Windows allocates the output, so it is copied into the array before LocalFree() releases it.
    QByteArray result(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return result;
}

std::optional<QByteArray> PasswordVault::unprotect(const QByteArray& data)
{
    DATA_BLOB in{DWORD(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.constData()))};
    DATA_BLOB out{};
    // Fails for altered bytes, which gives nothing and not an empty secret.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return result;
}

bool PasswordVault::isSealed(const QByteArray& bytes)
{
    // Every protected blob begins with its version and the provider's identifier.
    static const QByteArray head = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    return bytes.startsWith(head);
}

QString PasswordVault::keyFolder()
{
    return QString();
}

QString PasswordVault::keyFile()
{
    return QString();
}

PrivateFiles::Trust PasswordVault::keyTrust()
{
    return PrivateFiles::Trust::Trusted;
}

PasswordVault::Store PasswordVault::store()
{
    return Store::System;
}

QString PasswordVault::storeNote()
{
    return QStringLiteral("the Windows account's data protection");
}

std::optional<QString> PasswordVault::takeRemadeKeyFile()
{
    return std::nullopt;
}

void PasswordVault::noteRemadeKeyFile(const QString&) {}
void PasswordVault::repairKeyFile() {}

std::optional<QByteArray> PasswordVault::readKeyFile(bool* partial)
{
    if (partial)
        *partial = false;
    return std::nullopt;
}

bool PasswordVault::removeKeyFile()
{
    // No key file exists here, so it already counts as removed.
    return true;
}

QString PasswordVault::keyringMarkerFile()
{
    return QString();
}

bool PasswordVault::writeKeyringMarker()
{
    return true;
}

void PasswordVault::useKeyring(const QByteArray&, const QList<QByteArray>&, const QString&) {}
void PasswordVault::useKeyFile(const QString&) {}
void PasswordVault::useNothing(const QString&) {}
void PasswordVault::resetForTesting() {}

int PasswordVault::keySize()
{
    // Zero, matching the empty array from newKey(): there is no key of ours to measure.
    return 0;
}

QByteArray PasswordVault::newKey()
{
    return QByteArray();
}
