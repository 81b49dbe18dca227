#include "core/settings/passwords.h"
#include "core/platform/passwordvault.h"

QByteArray Passwords::toStored(const QString& password)
{
    if (password.isEmpty())
        return QByteArray();
    const QByteArray sealed = PasswordVault::protect(password.toUtf8());
    // Without a working vault nothing is stored rather than the password in the clear.
    return sealed.toBase64();
}

QString Passwords::fromStored(const QByteArray& stored)
{
    const QByteArray bytes = QByteArray::fromBase64(stored);
    if (const auto plain = PasswordVault::unprotect(bytes))
        return QString::fromUtf8(*plain);
    // Sealed elsewhere or with a lost key: nothing of it may reach a login field.
    if (PasswordVault::isSealed(bytes))
        return QString();
    // Older files kept the password only in base64.
    return QString::fromUtf8(bytes);
}
