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

std::optional<Passwords::KeyRefusal> Passwords::keyRefusal()
{
    using Trust = PrivateFiles::Trust;
    switch (PasswordVault::keyTrust()) {
    case Trust::Trusted:
    case Trust::Absent:
        return std::nullopt;
    case Trust::NotRegularFile:
        return KeyRefusal{PasswordVault::keyFile(), QStringLiteral("它不是普通文件"), QStringLiteral("it is not a regular file")};
    case Trust::NotOwned:
        return KeyRefusal{PasswordVault::keyFile(), QStringLiteral("它属于别的用户"), QStringLiteral("it belongs to another user")};
    case Trust::WritableByOthers:
        return KeyRefusal{PasswordVault::keyFile(), QStringLiteral("别的用户可以改写它"), QStringLiteral("other users may write it")};
    case Trust::ReadableByOthers:
        return KeyRefusal{PasswordVault::keyFile(), QStringLiteral("别的用户可以读取它"), QStringLiteral("other users may read it"), true};
    case Trust::FolderOpenToOthers:
        return KeyRefusal{PasswordVault::keyFile(), QStringLiteral("别的用户可以改写它所在的文件夹"),
                          QStringLiteral("other users may write its folder")};
    case Trust::Unreadable:
        return KeyRefusal{PasswordVault::keyFile(), QStringLiteral("无法检查它"), QStringLiteral("it can't be examined")};
    }
    return std::nullopt;
}
