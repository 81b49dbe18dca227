#include "core/base/commonservices.h"
#include "core/platform/passwordvault.h"

QByteArray CommonMiaolu::encodePasswd(const QString& passwd)
{
    if (passwd.isEmpty())
        return QByteArray();
    const QByteArray sealed = PasswordVault::protect(passwd.toUtf8());
    // Without a working vault nothing is stored rather than the password in the clear.
    return sealed.toBase64();
}

QString CommonMiaolu::decodePasswd(const QByteArray& stored)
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
