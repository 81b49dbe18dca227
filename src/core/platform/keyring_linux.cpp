/*
 * Decides at startup which key the password vault works with and hands it over. Keyring::open()
 * checks for a running keyring; without one, withoutKeyring() chooses by the key file and the
 * marker file. With one, a Lookup reads the entry: found() uses its key and tidies up the key
 * file, notThere() moves the file's key in or makes a new one, and errors or the time limit go to
 * fallBack(). Those paths meet in settle(), which acts once, tells the vault, runs the caller's
 * done and disposes of the Lookup.
 */
#include "core/platform/keyring.h"
#include "core/platform/passwordvault.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {
// Service and entry name together locate the stored key, for reading and writing alike. With
// either changed, an existing key would no longer be found.
const QString kService = QStringLiteral("miaolu");
const QString kEntry = QStringLiteral("password-key");
// The names a keyring answers on: the Secret Service's, and KWallet's, which QtKeychain uses on
// a KDE desktop.
const char* const kKeyringNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"};

// Empty when the session bus has a keyring running now; else why not. A keyring that would be
// started on demand is not one: on a server it would wait for an unlock nobody gives.
QString whyNoKeyring()
{
    // Without a known bus the library would try to start one (autolaunch): never from here.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    // A bus address in the environment is enough; the runtime folder's socket counts only without
    // one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus)))
        return QStringLiteral("no session bus");
    // Connected only after the check above, since this call is what could make the library look
    // for a bus by itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return QStringLiteral("no session bus");
    // Asks who owns the name now, which doesn't start the service. A failed query yields false and
    // counts as not running.
    for (const char* name : kKeyringNames)
        if (bus.interface()->isServiceRegistered(QString::fromLatin1(name)).value())
            return QString();
    return QStringLiteral("no keyring on the session bus");
}

// Words a job's failure for the log: a fixed sentence where the kind of error says enough, else
// the keyring's own text, and the error number when that text is blank.
QString jobWhy(const QKeychain::Job* job)
{
    const QString text = job->errorString().trimmed();
    switch (job->error()) {
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("the user did not open the keyring");
    case QKeychain::AccessDenied:
        return text.isEmpty() ? QStringLiteral("the keyring refused") : QStringLiteral("the keyring refused: ") + text;
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keyring QtKeychain can use");
    default:
        break;
    }
    return text.isEmpty() ? QStringLiteral("keyring error %1").arg(int(job->error())) : text;
}

// The key's place when the keyring can't be used now (why).
void withoutKeyring(const QString& why)
{
    const QString file = PasswordVault::keyFile();
    QString note;
    // The order matters. A readable key file wins even if the marker exists, since its key can be
    // used now. The marker alone means the key is out of reach, and a new file would bring a
    // second key. Only with neither may a file be made later.
    if (PasswordVault::readKeyFile()) {
        note = QStringLiteral("the key file %1 (%2)").arg(file, why);
        PasswordVault::useKeyFile(note);
    } else if (QFileInfo(PasswordVault::keyringMarkerFile()).isFile()) {
        note = QStringLiteral("in the desktop's keyring, which this session can't use (%1): nothing sealed opens, "
                              "nothing is sealed; %2 says so")
                   .arg(why, PasswordVault::keyringMarkerFile());
        PasswordVault::useNothing(note);
    } else {
        note = QStringLiteral("the key file %1, made when first needed (%2)").arg(file, why);
        PasswordVault::useKeyFile(note);
    }
    qDebug().noquote() << "password key:" << note;
}

// One look into the keyring, and what follows from it; deletes itself when the place is known.
class Lookup : public QObject
{
public:
    // Create it with new and without a parent: settle() ends its life with deleteLater().
    Lookup(int limitMs, std::function<void()> done)
        : m_done(std::move(done))
    {
        // One limit covers the whole lookup, with its reads, the write and any wait for the user
        // to unlock; it isn't restarted between jobs.
        m_limit.setSingleShot(true);
        m_limit.setInterval(limitMs);
        connect(&m_limit, &QTimer::timeout, this, [this, limitMs] {
            fallBack(QStringLiteral("the keyring gave no answer within %1 s").arg(limitMs / 1000.0));
        });
    }

    void start()
    {
        m_limit.start();
        // Only EntryNotFound leads on to writing. A refusal, another error or an entry of the
        // wrong size falls back instead, so an entry that exists but can't be used is not
        // overwritten.
        read([this](const QKeychain::ReadPasswordJob* job) {
            if (job->error() == QKeychain::EntryNotFound)
                notThere();
            else if (job->error() != QKeychain::NoError)
                fallBack(jobWhy(job));
            else if (job->binaryData().size() != PasswordVault::keySize())
                fallBack(QStringLiteral("the keyring's entry \"%1\" holds no key").arg(kEntry));
            else
                found(job->binaryData());
        });
    }

private:
    template <typename Then>
    void read(Then then)
    {
        // Having this object as the connection's context keeps the callback from running once the
        // Lookup is deleted. The job pointer is meant for use inside the callback only, as
        // QtKeychain's jobs delete themselves by default.
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(kEntry);
        connect(job, &QKeychain::Job::finished, this, [then](QKeychain::Job* j) { then(static_cast<QKeychain::ReadPasswordJob*>(j)); });
        job->start();
    }

    // Into the keyring, then read back: only a key it gives back counts as kept there.
    template <typename Then>
    void keep(const QByteArray& key, Then then)
    {
        // Reports through then: an empty text when the key came back the same, else the reason.
        // The lambdas hold their own copy of the key, because they run after keep() has returned.
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(kEntry);
        job->setBinaryData(key);
        connect(job, &QKeychain::Job::finished, this, [this, key, then](QKeychain::Job* j) {
            if (j->error() != QKeychain::NoError) {
                then(jobWhy(j));
                return;
            }
            read([key, then](const QKeychain::ReadPasswordJob* back) {
                if (back->error() != QKeychain::NoError)
                    then(jobWhy(back));
                else if (back->binaryData() != key)
                    then(QStringLiteral("the keyring gave back another key"));
                else
                    then(QString());
            });
        });
        job->start();
    }

    // The keyring's key is the one to use here. What remains is the key file, which may hold the
    // same key, another key, a damaged one or nothing; each case adds its part to the note.
    void found(const QByteArray& key)
    {
        const QString file = PasswordVault::keyFile();
        QString note = QStringLiteral("in the desktop's keyring");
        QList<QByteArray> alsoOpens;
        bool partial = false;
        // The marker before any removal: without it a key file stays for a session with no keyring.
        const bool marked = PasswordVault::writeKeyringMarker();
        if (!marked)
            note += QStringLiteral("; the note that the key lives there could not be written");
        // The file is removed only if it holds this very key and the marker was written. A
        // different key goes into alsoOpens, and its file is left alone.
        if (const auto fileKey = PasswordVault::readKeyFile(&partial)) {
            if (*fileKey == key) {
                // A move that stopped before the file went.
                if (!marked)
                    note += QStringLiteral("; the key file %1 holds the same key and stays").arg(file);
                else
                    note += PasswordVault::removeKeyFile() ? QStringLiteral("; the key file %1 held the same key and is removed").arg(file)
                                                           : QStringLiteral("; the key file %1 holds the same key and can't be removed").arg(file);
            } else {
                // Sealed with it, what the file opens would be lost with it.
                alsoOpens << *fileKey;
                note += QStringLiteral("; the key file %1 holds another key and stays: what it sealed still opens").arg(file);
            }
        } else if (partial && PasswordVault::removeKeyFile()) {
            // This removal doesn't wait for the marker: a file without a whole key is of no use to
            // a session with no keyring.
            note += QStringLiteral("; the key file %1 was empty or cut short and is removed").arg(file);
            PasswordVault::noteRemadeKeyFile(file);
        }
        // Capturing by reference works because settle() calls the lambda before it returns.
        settle([&] { PasswordVault::useKeyring(key, alsoOpens, note); }, note);
    }

    // The keyring answered but has no entry. A key already in the file must be the one stored,
    // since passwords may be sealed with it; a new key is made only when the file gives none.
    void notThere()
    {
        bool partial = false;
        if (const auto fileKey = PasswordVault::readKeyFile(&partial)) {
            const QByteArray key = *fileKey;
            keep(key, [this, key](const QString& why) {
                // The limit may have run out while the keyring was busy. The Lookup then still
                // exists until deleteLater() takes effect, and this stops a late answer from
                // touching the marker or the file.
                if (m_settled)
                    return;
                const QString file = PasswordVault::keyFile();
                if (!why.isEmpty()) {
                    const QString note = QStringLiteral("the key file %1 (the keyring did not take it: %2)").arg(file, why);
                    // The file hasn't been touched at this point, so its key simply stays in use.
                    settle([&] { PasswordVault::useKeyFile(note); }, note);
                    return;
                }
                // The marker first: should the removal be cut short, no session makes a key of its
                // own. Without it the file stays, so a session with no keyring opens with it.
                if (!PasswordVault::writeKeyringMarker()) {
                    const QString note = QStringLiteral("in the desktop's keyring, copied from the key file %1, which stays "
                                                        "(the note that the key moved could not be written)").arg(file);
                    settle([&] { PasswordVault::useKeyring(key, {}, note); }, note);
                    return;
                }
                // A file that can't be removed doesn't undo the move: both places hold the same
                // key, and the next start comes through found(), which tries the removal again.
                const QString note = PasswordVault::removeKeyFile()
                    ? QStringLiteral("in the desktop's keyring, moved from the key file %1, which is removed").arg(file)
                    : QStringLiteral("in the desktop's keyring, moved from the key file %1, which can't be removed").arg(file);
                settle([&] { PasswordVault::useKeyring(key, {}, note); }, note);
            });
            return;
        }
        const QByteArray key = PasswordVault::newKey();
        // An empty key means none could be made; it must not reach the keyring.
        if (key.isEmpty()) {
            fallBack(QStringLiteral("no key can be made (libsodium did not start)"));
            return;
        }
        keep(key, [this, key, partial](const QString& why) {
            if (m_settled)
                return;
            if (!why.isEmpty()) {
                // The new key is dropped here. The vault was never given it, so nothing has been
                // sealed with it.
                fallBack(QStringLiteral("the keyring did not take a new key: ") + why);
                return;
            }
            QString note = QStringLiteral("in the desktop's keyring, made now");
            if (!PasswordVault::writeKeyringMarker())
                note += QStringLiteral(" (the note that the key lives there could not be written)");
            // The damaged file goes only now, after the keyring has given the new key back.
            if (partial && PasswordVault::removeKeyFile()) {
                note += QStringLiteral("; the key file %1 was empty or cut short and is removed").arg(PasswordVault::keyFile());
                PasswordVault::noteRemadeKeyFile(PasswordVault::keyFile());
            }
            settle([&] { PasswordVault::useKeyring(key, {}, note); }, note);
        });
    }

    void fallBack(const QString& why)
    {
        if (m_settled)
            return;
        // The note is empty because withoutKeyring() writes the log line itself.
        settle([&] { withoutKeyring(why); }, QString());
    }

    template <typename Use>
    void settle(Use use, const QString& note)
    {
        // Timeout and answer can both arrive; whichever comes first settles, and the other ends
        // here.
        if (m_settled)
            return;
        m_settled = true;
        m_limit.stop();
        // The vault is told before done() runs, so the caller can rely on the key's place from its
        // first line.
        use();
        if (!note.isEmpty())
            qDebug().noquote() << "password key:" << note;
        // Moved to a local so that the callback doesn't depend on this object while it runs.
        // Deletion is deferred because settle() is called from within the Lookup's own callbacks.
        const auto done = std::move(m_done);
        deleteLater();
        done();
    }

    std::function<void()> m_done;
    QTimer m_limit;
    bool m_settled = false;
};
}

void Keyring::open(int limitMs, std::function<void()> done)
{
    if (const QString why = whyNoKeyring(); !why.isEmpty()) {
        // The vault is set up before done(), the same order settle() keeps. No Lookup is made on
        // this path, so no event loop is needed.
        withoutKeyring(why);
        done();
        return;
    }
    (new Lookup(limitMs, std::move(done)))->start();
}
