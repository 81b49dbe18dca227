/*
 * Seals and opens secrets with libsodium's secretbox. protect() takes the one key sealingKey()
 * gives it, while unprotect() tries each key from openingKeys() until one fits. Both look up the
 * shared KeyPlace record under its mutex; the use...() functions set that record, and until one of
 * them runs the key file is the store. The file's key is read from disk on each use. Sealing makes
 * a missing or cut-short key file, opening does not.
 */
#include "core/platform/passwordvault.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <sodium.h>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {
// Sealed data starts with these four bytes. unprotect() skips them to reach the nonce, so a
// different marker would leave everything sealed earlier unopenable.
const QByteArray kMarker = QByteArrayLiteral("MLP1");
// Makers of the key file take turns: two would make two keys, and one of them would seal
// with a key the other just replaced.
constexpr int kKeyLockWaitMs = 5000;

// Where this process keeps the key: the keyring lookup at the start sets it, once; every
// seal and every open reads it. The process's one key, as the settings file is its one file.
struct KeyPlace
{
    // Held during key file work too, as fileKey() runs under it. It is not recursive: code that
    // holds it must not call store(), storeNote() or another function here that locks.
    std::mutex lock;
    PasswordVault::Store store = PasswordVault::Store::File;
    // Meaningful while store is Keyring; useKeyFile() and useNothing() clear it.
    QByteArray keyringKey;
    // Tried after the main key when opening; sealing does not look at them.
    QList<QByteArray> alsoOpens;
    QString note = QStringLiteral("the key file (no keyring looked for)");
    // Path of a replaced key file, waiting for takeRemadeKeyFile() to collect it.
    std::optional<QString> remade;
};

// Built on the first call, which C++ makes safe when several threads arrive together.
KeyPlace& place()
{
    static KeyPlace p;
    return p;
}

QString keyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/miaolu/passwd.key");
}

// sodium_init() gives 0 the first time, 1 when it already ran and -1 on failure, so calling it
// before each use is harmless.
bool sodiumReady()
{
    return sodium_init() >= 0;
}

// Creating or removing a file changes its folder's entries, and those reach the disk with the
// folder's own fsync. A folder that can't be opened is passed over silently.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The key file's key, made when it is absent or not whole: under the makers' lock, through
// the settings' own replace (a new file only the user may read, synced, put in place in one
// step), so a crash leaves the old file or the whole new one.
std::optional<QByteArray> makeKeyFile(std::optional<QString>* remade)
{
    const QString path = keyPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateFiles::makeFolder(folder))
        return std::nullopt;
    // Held until the function returns, so the checks below and the replacement are one turn.
    // Whoever waited finds the first maker's key and returns that.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kKeyLockWaitMs)) {
        qDebug() << "password key: another process holds" << lock.fileName();
        return std::nullopt;
    }
    // Another process may have made it meanwhile, or someone put a file there.
    const PrivateFiles::Trust trust = PrivateFiles::secretFileTrust(path);
    if (trust != PrivateFiles::Trust::Trusted && trust != PrivateFiles::Trust::Absent)
        return std::nullopt;
    // With a 32-byte key, a file of 32 bytes is returned as it is, one of 10 sets partial and is
    // replaced, and one of 33 or more leaves partial false and is kept.
    bool partial = false;
    if (const auto key = PasswordVault::readKeyFile(&partial))
        return key;
    // Longer than a key: not ours to replace.
    if (trust == PrivateFiles::Trust::Trusted && !partial) {
        qDebug() << "password key: not a key file, left as it is" << path;
        return std::nullopt;
    }
    const QByteArray key = PasswordVault::newKey();
    if (key.isEmpty()) {
        qDebug() << "password key: none can be made (libsodium did not start)" << path;
        return std::nullopt;
    }
    // In the key's own folder, because a rename can't cross file systems. The 64 random bits,
    // padded to 16 hex digits, keep it clear of leftovers, which replaceFile() would refuse to
    // open.
    const QString temp = QStringLiteral("%1/.passwd.key.partial-%2").arg(folder).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    if (const QString error = PrivateFiles::replaceFile(path, temp, key); !error.isEmpty()) {
        qDebug() << "password key: cannot write" << path << error;
        return std::nullopt;
    }
    // Still the answer from before the write, so a key file made for the first time is not
    // reported as remade.
    if (partial) {
        qDebug() << "password key: the key file was empty or cut short; made anew" << path;
        *remade = path;
    }
    return key;
}

// The key file's key; made when create and there is none (a key file that may not be used
// is never replaced).
std::optional<QByteArray> fileKey(bool create, std::optional<QString>* remade)
{
    const QString path = keyPath();
    const PrivateFiles::Trust trust = PrivateFiles::secretFileTrust(path);
    // Absent passes, since a key may still be made below.
    if (trust != PrivateFiles::Trust::Trusted && trust != PrivateFiles::Trust::Absent) {
        qDebug() << "password key refused" << path << int(trust);
        return std::nullopt;
    }
    // A cut-short file also counts as no key here: an opening call leaves it alone, a sealing call
    // goes on to replace it.
    if (const auto key = PasswordVault::readKeyFile())
        return key;
    if (!create)
        return std::nullopt;
    return makeKeyFile(remade);
}

// The single key for new seals. With the keyring out of reach it gives none, so protect() fails
// instead of sealing under a second key.
std::optional<QByteArray> sealingKey()
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    switch (p.store) {
    case PasswordVault::Store::Keyring:
        return p.keyringKey;
    case PasswordVault::Store::Unreachable:
    case PasswordVault::Store::System:
        return std::nullopt;
    case PasswordVault::Store::File:
        break;
    }
    return fileKey(true, &p.remade);
}

// The store's main key comes first, then the kept ones. A missing key file is not made here, as a
// fresh key could open nothing sealed before. After useNothing() the list is empty.
QList<QByteArray> openingKeys()
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    QList<QByteArray> keys = p.alsoOpens;
    if (p.store == PasswordVault::Store::Keyring)
        keys.prepend(p.keyringKey);
    else if (p.store == PasswordVault::Store::File)
        if (const auto key = fileKey(false, &p.remade))
            keys.prepend(*key);
    return keys;
}
}

int PasswordVault::keySize()
{
    return crypto_secretbox_KEYBYTES;
}

QByteArray PasswordVault::newKey()
{
    // Without the library's random source there is no key: never an uninitialised buffer.
    if (!sodiumReady())
        return QByteArray();
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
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

std::optional<QByteArray> PasswordVault::readKeyFile(bool* partial)
{
    // Cleared first, so a file that is refused or can't be opened does not pass for a cut-short
    // one, which makeKeyFile() would replace.
    if (partial)
        *partial = false;
    const QString path = keyPath();
    if (PrivateFiles::secretFileTrust(path) != PrivateFiles::Trust::Trusted)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte beyond a key is asked for, so a longer file shows itself: 33 bytes back means too
    // long, where reading 32 would have taken its beginning for a key.
    const QByteArray key = f.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() == crypto_secretbox_KEYBYTES)
        return key;
    if (partial)
        *partial = key.size() < crypto_secretbox_KEYBYTES;
    return std::nullopt;
}

bool PasswordVault::removeKeyFile()
{
    const QString path = keyPath();
    // A file that was not there counts as removed.
    if (!QFile::remove(path))
        return !QFileInfo::exists(path);
    syncFolder(keyFolder());
    return true;
}

QString PasswordVault::keyringMarkerFile()
{
    return keyPath() + QStringLiteral(".in-keyring");
}

bool PasswordVault::writeKeyringMarker()
{
    const QString marker = keyringMarkerFile();
    // An existing marker is enough, whatever its text: its presence carries the meaning.
    if (QFileInfo(marker).isFile())
        return true;
    const QString folder = keyFolder();
    if (!PrivateFiles::makeFolder(folder))
        return false;
    const QByteArray text = "The password key of miaolu is in the desktop's keyring (Secret Service, service \"miaolu\").\n"
                            "A session without that keyring makes no key file while this file is here.\n";
    const QString temp = QStringLiteral("%1/.passwd.key.in-keyring.partial-%2").arg(folder).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return PrivateFiles::replaceFile(marker, temp, text).isEmpty();
}

PasswordVault::Store PasswordVault::store()
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.store;
}

QString PasswordVault::storeNote()
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.note;
}

std::optional<QString> PasswordVault::takeRemadeKeyFile()
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    // Hands the path over and empties the field under one lock, so two callers can't both report
    // it.
    return std::exchange(p.remade, std::nullopt);
}

void PasswordVault::noteRemadeKeyFile(const QString& path)
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.remade = path;
}

void PasswordVault::repairKeyFile()
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    bool partial = false;
    // An absent file leaves partial false and is not created here. makeKeyFile() looks again under
    // the makers' lock, since another process may have repaired the file meanwhile.
    if (p.store == Store::File && !readKeyFile(&partial) && partial)
        makeKeyFile(&p.remade);
}

// Store and keys change under one lock, so no seal can pair the new store with the old key.
void PasswordVault::useKeyring(const QByteArray& key, const QList<QByteArray>& alsoOpens, const QString& note)
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.store = Store::Keyring;
    p.keyringKey = key;
    p.alsoOpens = alsoOpens;
    p.note = note;
}

void PasswordVault::useKeyFile(const QString& note)
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    // remade is left as it is, so a report still waiting survives the switch.
    p.store = Store::File;
    p.keyringKey.clear();
    p.alsoOpens.clear();
    p.note = note;
}

void PasswordVault::useNothing(const QString& note)
{
    KeyPlace& p = place();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.store = Store::Unreachable;
    p.keyringKey.clear();
    p.alsoOpens.clear();
    p.note = note;
}

void PasswordVault::resetForTesting()
{
    // Each of these calls takes the lock itself; holding it here would deadlock.
    useKeyFile(QStringLiteral("the key file (no keyring looked for)"));
    takeRemadeKeyFile();
}

QByteArray PasswordVault::protect(const QByteArray& plain)
{
    if (!sodiumReady())
        return QByteArray();
    const auto key = sealingKey();
    // secretbox reads 32 bytes whatever the array holds, so a key of another size must stop here.
    if (!key || key->size() != crypto_secretbox_KEYBYTES)
        return QByteArray();
    // The result is marker, nonce, then cipher: 10 plain bytes become 4 + 24 + (16 + 10) = 54.
    QByteArray out = kMarker;
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    // A new nonce for each seal, as secretbox loses its protection when one repeats under the same
    // key. It is no secret and travels with the data.
    randombytes_buf(nonce.data(), nonce.size());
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
    // 4 + 24 = 28 bytes precede the cipher. With the 16-byte authentication tag the shortest valid
    // input is 44 bytes, an empty secret; the check also keeps the plain size below from going
    // negative.
    const qsizetype head = kMarker.size() + crypto_secretbox_NONCEBYTES;
    if (!data.startsWith(kMarker) || data.size() < head + qsizetype(crypto_secretbox_MACBYTES) || !sodiumReady())
        return std::nullopt;
    const QByteArray nonce = data.mid(kMarker.size(), crypto_secretbox_NONCEBYTES);
    const QByteArray cipher = data.mid(head);
    // A wrong key and altered bytes fail the same tag check, so each failure just moves on to the
    // next key.
    for (const QByteArray& key : openingKeys()) {
        if (key.size() != crypto_secretbox_KEYBYTES)
            continue;
        QByteArray plain(cipher.size() - crypto_secretbox_MACBYTES, Qt::Uninitialized);
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size(),
                                       reinterpret_cast<const unsigned char*>(nonce.constData()),
                                       reinterpret_cast<const unsigned char*>(key.constData()))
            == 0)
            return plain;
    }
    return std::nullopt;
}
