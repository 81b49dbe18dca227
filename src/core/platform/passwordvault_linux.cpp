/*
 * Seals bytes with libsodium's secretbox under a random key kept in a file of the user's. A sealed
 * value is the marker, then a fresh nonce, then the ciphertext with its authentication tag.
 * protect() may create the key through userKey(true), while unprotect() passes false, since a new
 * key could not open anything sealed before. Both give up when the key file is refused.
 */
#include "core/platform/passwordvault.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kMarker = QByteArrayLiteral("MLP1");

QString keyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/miaolu/passwd.key");
}

bool readKey(const QString& path, QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // One byte more than needed is asked for, so a file that is too long gives 33 bytes instead of
    // 32 and fails the size test.
    key = f.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == crypto_secretbox_KEYBYTES;
}

// The user's key, made on first use: folder 0700, file 0600, never readable by others. A key
// that another user could have swapped in is neither used nor replaced.
std::optional<QByteArray> userKey(bool create)
{
    if (sodium_init() < 0)
        return std::nullopt;
    const QString path = keyPath();
    const PrivateFiles::Trust trust = PrivateFiles::secretFileTrust(path);
    if (trust != PrivateFiles::Trust::Trusted && trust != PrivateFiles::Trust::Absent) {
        qDebug() << "password key refused" << path << int(trust);
        return std::nullopt;
    }
    QByteArray key;
    if (trust == PrivateFiles::Trust::Trusted && readKey(path, key)) {
        // Older versions left it readable by the group under some umasks.
        PrivateFiles::restrict(path);
        return key;
    }
    // A trusted file that yielded no key stops here even with create set: putting a new key in its
    // place would make everything sealed under the old one unreadable.
    if (!create || trust == PrivateFiles::Trust::Trusted)
        return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateFiles::makeFolder(folder))
        return std::nullopt;
    key.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_EXCL lets one process win. If the winner has not finished writing, readKey() finds a short
    // file and this call fails instead of making a second key.
    if (fd < 0) {
        // Another process may have made it a moment ago.
        if (errno == EEXIST && PrivateFiles::secretFileTrust(path) == PrivateFiles::Trust::Trusted && readKey(path, key))
            return key;
        return std::nullopt;
    }
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key.constData(), key.size()) == key.size();
    ::close(fd);
    if (!written) {
        // A partial key left behind would be trusted, fail the size test and block creation on
        // each later call.
        QFile::remove(path);
        return std::nullopt;
    }
    return key;
}
}

bool PasswordVault::isSealed(const QByteArray& bytes)
{
    return bytes.startsWith(kMarker);
}

QString PasswordVault::keyFolder()
{
    return QFileInfo(keyPath()).absolutePath();
}

QString PasswordVault::keyFile()
{
    return keyPath();
}

PrivateFiles::Trust PasswordVault::keyTrust()
{
    return PrivateFiles::secretFileTrust(keyPath());
}

QByteArray PasswordVault::protect(const QByteArray& plain)
{
    const auto key = userKey(true);
    if (!key)
        return QByteArray();
    QByteArray out = kMarker;
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    // A nonce must not repeat under the same key, so each call draws a new one.
    randombytes_buf(nonce.data(), nonce.size());
    // The tag adds 16 bytes: a 10-byte password gives a 26-byte cipher and, with the 4-byte marker
    // and 24-byte nonce, 54 bytes in all.
    QByteArray cipher(plain.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(cipher.data()),
                          reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                          reinterpret_cast<const unsigned char*>(nonce.constData()),
                          reinterpret_cast<const unsigned char*>(key->constData()));
    out += nonce;
    out += cipher;
    return out;
}

std::optional<QByteArray> PasswordVault::unprotect(const QByteArray& data)
{
    const qsizetype head = kMarker.size() + crypto_secretbox_NONCEBYTES;
    // Anything under 4 + 24 + 16 = 44 bytes would give plain a negative size below. Exactly 44
    // bytes is a sealed empty value.
    if (!data.startsWith(kMarker) || data.size() < head + qsizetype(crypto_secretbox_MACBYTES))
        return std::nullopt;
    const auto key = userKey(false);
    if (!key)
        return std::nullopt;
    const QByteArray nonce = data.mid(kMarker.size(), crypto_secretbox_NONCEBYTES);
    const QByteArray cipher = data.mid(head);
    QByteArray plain(cipher.size() - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // A changed byte and a wrong key fail alike; plain is returned only once the tag has matched.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size(),
                                   reinterpret_cast<const unsigned char*>(nonce.constData()),
                                   reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return std::nullopt;
    return plain;
}
