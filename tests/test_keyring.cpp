// The password key in a real Secret Service: gnome-keyring-daemon with an unlocked keyring of
// its own, on a session bus this test starts (never the machine's); the key file when the
// session has none; the move from the one to the other, in this process and in miaolu-cli.
#include "tests/test_cli_support.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/platform/keyring.h"
#include "core/platform/passwordvault.h"
#include "core/session/keptsession.h"
#include "core/settings/passwords.h"
#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "tests/support/testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>

using namespace CliTest;

namespace {
const QString kService = QStringLiteral("miaolu");
const QString kEntry = QStringLiteral("password-key");
constexpr int kJobLimitMs = 30000;

// Runs a keychain job to its end; false when it did not end.
bool finish(QKeychain::Job* job)
{
    job->setAutoDelete(false);
    QSignalSpy done(job, &QKeychain::Job::finished);
    job->start();
    return !done.isEmpty() || done.wait(kJobLimitMs);
}

// What the keyring holds for the program, read as another client would.
std::optional<QByteArray> keyringEntry()
{
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(kEntry);
    if (!finish(&job) || job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.binaryData();
}

bool putKeyringEntry(const QByteArray& key)
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(kEntry);
    job.setBinaryData(key);
    return finish(&job) && job.error() == QKeychain::NoError;
}

bool dropKeyringEntry()
{
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(kEntry);
    return finish(&job) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void writeKeyFile(const QByteArray& bytes, int mode = 0600)
{
    const QString path = PasswordVault::keyFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

// A start of a program: where the key lives is looked up anew.
void lookUp(int limitMs = Keyring::kHeadlessWaitMs)
{
    PasswordVault::resetForTesting();
    bool known = false;
    Keyring::open(limitMs, [&] { known = true; });
    QTRY_VERIFY_WITH_TIMEOUT(known, kJobLimitMs);
}

enum class KeyFile { None, Whole, Empty, Short, Readable };
enum class Entry { None, Same, Other };
}

class TestKeyring : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    std::unique_ptr<TrialSite> m_site;

    // miaolu-cli against the stand-in, on the keyring's bus or on none.
    Result cli(const Sandbox& box, bool withKeyring, QStringList arguments, const QString& password = QString())
    {
        QProcessEnvironment env = box.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   withKeyring ? m_address : QStringLiteral("unix:path=/nonexistent/no-session-bus"));
        if (!password.isNull()) {
            env.insert(kPasswordVar, password);
            arguments << QStringLiteral("--password-env") << kPasswordVar;
        }
        return run(box.program(), QStringList{QStringLiteral("--config"), box.settingsFile(), QStringLiteral("--pages"), QStringLiteral("1"),
                                              QStringLiteral("--dry-run")}
                                      + arguments,
                   env);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("no dbus-daemon or gnome-keyring-daemon here (tools/debian-packages.txt names their packages)");
        // A bus of the test's own that starts nothing on demand.
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy>"
                                    "</busconfig>\n")
                         .arg(m_dir.path())
                         .toUtf8());
        config.close();
        // Both go with the test, however it ends.
        for (QProcess* p : {&m_bus, &m_keyring})
            p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted(10000));
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());

        // The keyring's files in the test's folder; its login keyring made and unlocked with
        // the password given on standard input, as a desktop login does.
        for (const char* sub : {"keyring-home/share", "keyring-runtime"})
            QVERIFY(QDir().mkpath(m_dir.filePath(QLatin1String(sub))));
        QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("keyring-runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("keyring-home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("keyring-home/share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("keyring-runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(m_keyring.waitForStarted(10000));
        m_keyring.write("keyring-test-password");
        m_keyring.closeWriteChannel();
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("probe"));
        QVERIFY(probe.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(), 20000);
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        // From here on this process's session bus is that one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }

    void cleanupTestCase()
    {
        PasswordVault::resetForTesting();
        for (QProcess* p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void init()
    {
        QVERIFY(dropKeyringEntry());
        PasswordVault::resetForTesting();
    }

    void cleanup()
    {
        MessageRouting::setMessageSink({});
        m_site.reset();
    }

    // The first start with a keyring and no key anywhere: the key is made in the keyring and
    // nowhere else, and the next start finds the same one.
    void newKeyInTheKeyring()
    {
        TestEnv env(false);
        QFile::remove(PasswordVault::keyFile());
        QFile::remove(PasswordVault::keyringMarkerFile());
        lookUp();
        QCOMPARE(PasswordVault::store(), PasswordVault::Store::Keyring);
        QVERIFY2(PasswordVault::storeNote().startsWith(QStringLiteral("in the desktop's keyring, made now")),
                 qPrintable(PasswordVault::storeNote()));
        const auto entry = keyringEntry();
        QVERIFY(entry);
        QCOMPARE(entry->size(), PasswordVault::keySize());
        QVERIFY(QFileInfo(PasswordVault::keyringMarkerFile()).isFile());
        QVERIFY(!bytesOf(PasswordVault::keyringMarkerFile()).contains(*entry));

        const QByteArray sealed = Passwords::toStored(QStringLiteral("secret-1"));
        QVERIFY(!sealed.isEmpty());
        QVERIFY(!QFileInfo::exists(PasswordVault::keyFile()));

        lookUp();
        QCOMPARE(PasswordVault::store(), PasswordVault::Store::Keyring);
        QCOMPARE(PasswordVault::storeNote(), QStringLiteral("in the desktop's keyring"));
        QCOMPARE(Passwords::fromStored(sealed), QStringLiteral("secret-1"));
        QCOMPARE(keyringEntry(), entry);
        QVERIFY(!QFileInfo::exists(PasswordVault::keyFile()));
    }

    // The first start with a keyring over what a key file left: its key moves into the
    // keyring, the file goes once the keyring gave the key back, and the settings file's
    // sealed values, not touched, open as before. A key file that is not whole holds nothing
    // to move; one others may read is not moved and opens nothing; one with another key than
    // the keyring's stays, so what it sealed still opens.
    void keyFileMeetsTheKeyring_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("fileStays");
        QTest::addColumn<bool>("oldOpens");
        QTest::addColumn<bool>("markerBlocked");   // a folder where the note that the key moved goes
        QTest::newRow("a key file") << int(KeyFile::Whole) << int(Entry::None) << false << true << false;
        QTest::newRow("a move that stopped before the file went") << int(KeyFile::Whole) << int(Entry::Same) << false << true << false;
        QTest::newRow("another key in the file") << int(KeyFile::Whole) << int(Entry::Other) << true << true << false;
        QTest::newRow("an empty key file") << int(KeyFile::Empty) << int(Entry::None) << false << false << false;
        QTest::newRow("a key file cut short") << int(KeyFile::Short) << int(Entry::None) << false << false << false;
        QTest::newRow("an empty key file, the keyring's key") << int(KeyFile::Empty) << int(Entry::Other) << false << false << false;
        QTest::newRow("a key file others may read") << int(KeyFile::Readable) << int(Entry::None) << true << false << false;
        // Without the note a session with no keyring would make a second key: the file stays.
        QTest::newRow("a key file, the note can't be written") << int(KeyFile::Whole) << int(Entry::None) << true << true << true;
        QTest::newRow("a stopped move, the note can't be written") << int(KeyFile::Whole) << int(Entry::Same) << true << true << true;
    }
    void keyFileMeetsTheKeyring()
    {
        QFETCH(int, file);
        QFETCH(int, entry);
        QFETCH(bool, fileStays);
        QFETCH(bool, oldOpens);
        QFETCH(bool, markerBlocked);
        TestEnv env(false);
        QFile::remove(PasswordVault::keyFile());
        QFile::remove(PasswordVault::keyringMarkerFile());
        QDir(PasswordVault::keyringMarkerFile()).removeRecursively();
        auto unblock = qScopeGuard([] { QDir(PasswordVault::keyringMarkerFile()).removeRecursively(); });
        // Today's program: the key file, and a settings file sealed with it.
        const QByteArray sealed = Passwords::toStored(QStringLiteral("pw-of-the-file"));
        QVERIFY(!sealed.isEmpty());
        const QByteArray fileKey = bytesOf(PasswordVault::keyFile());
        QCOMPARE(fileKey.size(), PasswordVault::keySize());
        env.writeSettings("[main]\nlguser=ZGVtbw==\nlgpasswd=@ByteArray(" + sealed + ")\n");
        const QByteArray settingsBefore = bytesOf(env.settingsFile());
        switch (KeyFile(file)) {
        case KeyFile::Empty: writeKeyFile(QByteArray()); break;
        case KeyFile::Short: writeKeyFile(fileKey.left(10)); break;
        case KeyFile::Readable: QVERIFY(::chmod(QFile::encodeName(PasswordVault::keyFile()).constData(), 0644) == 0); break;
        case KeyFile::Whole:
        case KeyFile::None: break;
        }
        const QByteArray fileBefore = bytesOf(PasswordVault::keyFile());
        const QByteArray otherKey = PasswordVault::newKey();
        if (Entry(entry) == Entry::Same)
            QVERIFY(putKeyringEntry(fileKey));
        if (Entry(entry) == Entry::Other)
            QVERIFY(putKeyringEntry(otherKey));
        if (markerBlocked)
            QVERIFY(QDir().mkpath(PasswordVault::keyringMarkerFile()));

        lookUp();
        QCOMPARE(PasswordVault::store(), PasswordVault::Store::Keyring);
        QCOMPARE(QFileInfo::exists(PasswordVault::keyFile()), fileStays);
        if (fileStays) {
            QCOMPARE(bytesOf(PasswordVault::keyFile()), fileBefore);
            QCOMPARE(modeOf(PasswordVault::keyFile()), KeyFile(file) == KeyFile::Readable ? 0644 : 0600);
        }
        const auto now = keyringEntry();
        QVERIFY(now);
        if (Entry(entry) == Entry::Other)
            QCOMPARE(*now, otherKey);
        else if (KeyFile(file) == KeyFile::Whole)
            QCOMPARE(*now, fileKey);
        else
            QVERIFY(*now != fileKey && now->size() == PasswordVault::keySize());
        QCOMPARE(Passwords::fromStored(sealed), oldOpens ? QStringLiteral("pw-of-the-file") : QString());
        const bool broken = KeyFile(file) == KeyFile::Empty || KeyFile(file) == KeyFile::Short;
        QCOMPARE(PasswordVault::takeRemadeKeyFile(), broken ? std::optional<QString>(PasswordVault::keyFile()) : std::nullopt);
        if (KeyFile(file) == KeyFile::Readable) {
            const auto refused = Passwords::keyRefusal();
            QVERIFY(refused && refused->exposed);
            QCOMPARE(refused->english, QStringLiteral("other users may read it"));
        }

        // The settings file as today's program wrote it, every byte, and read as the window does.
        QCOMPARE(bytesOf(env.settingsFile()), settingsBefore);
        const Settings settings(env.settingsFile());
        QCOMPARE(settings.text(SettingKey::LoginPassword), oldOpens ? QStringLiteral("pw-of-the-file") : QString());
        QCOMPARE(settings.savedPasswordUnreadable(), !oldOpens);
        // What is sealed from now on is the keyring's, at the next start too.
        const QByteArray fresh = Passwords::toStored(QStringLiteral("new-pw"));
        lookUp();
        QCOMPARE(Passwords::fromStored(fresh), QStringLiteral("new-pw"));
        QCOMPARE(QFileInfo::exists(PasswordVault::keyFile()), fileStays);
    }

    // A keyring that does not answer in time (stopped here): the key file as it is, or, where
    // the key already lives in the keyring, nothing sealed or opened this time; never a
    // second key.
    void keyringThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("keyFile");
        QTest::newRow("a key file") << true;
        QTest::newRow("the key in the keyring only") << false;
    }
    void keyringThatDoesNotAnswer()
    {
        QFETCH(bool, keyFile);
        TestEnv env(false);
        QFile::remove(PasswordVault::keyFile());
        QFile::remove(PasswordVault::keyringMarkerFile());
        QByteArray sealed;
        if (keyFile) {
            sealed = Passwords::toStored(QStringLiteral("pw"));
        } else {
            lookUp();
            sealed = Passwords::toStored(QStringLiteral("pw"));
            QVERIFY(!QFileInfo::exists(PasswordVault::keyFile()));
        }
        QVERIFY(!sealed.isEmpty());
        QVERIFY(::kill(pid_t(m_keyring.processId()), SIGSTOP) == 0);
        auto resume = qScopeGuard([this] { ::kill(pid_t(m_keyring.processId()), SIGCONT); });
        lookUp(300);
        QVERIFY2(PasswordVault::storeNote().contains(QStringLiteral("the keyring gave no answer within 0.3 s")),
                 qPrintable(PasswordVault::storeNote()));
        if (keyFile) {
            QCOMPARE(PasswordVault::store(), PasswordVault::Store::File);
            QCOMPARE(Passwords::fromStored(sealed), QStringLiteral("pw"));
            return;
        }
        QCOMPARE(PasswordVault::store(), PasswordVault::Store::Unreachable);
        QCOMPARE(Passwords::fromStored(sealed), QString());
        QVERIFY(Passwords::toStored(QStringLiteral("other")).isEmpty());
        QVERIFY(!QFileInfo::exists(PasswordVault::keyFile()));
        // The window says so when a password is saved, and keeps what the file holds.
        QStringList told;
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { told << text; });
        QVERIFY(!SettingsFile::sealForSaving(QStringLiteral("other"), nullptr));
        QCOMPARE(told, QStringList{Messages::passwordKeyUnreachable()});
        resume.dismiss();
        QVERIFY(::kill(pid_t(m_keyring.processId()), SIGCONT) == 0);
        lookUp();
        QCOMPARE(Passwords::fromStored(sealed), QStringLiteral("pw"));
    }

    // miaolu-cli from a timer: with the keyring of the session it opens the saved password
    // sealed with the keyring's key and keeps its session with it, making no key file. Without
    // any keyring it makes and uses the key file; the next run with the keyring moves that key
    // into it and takes up the session the file's key sealed. Where the key is in a keyring
    // out of its reach, it says so and makes no key of its own.
    void headlessRuns()
    {
        m_site = std::make_unique<TrialSite>();
        QVERIFY(m_site->listen());
        {
            Sandbox box;
            QStandardPaths::setTestModeEnabled(false);   // the key where the program's is
            lookUp();
            QVERIFY(m_site->writeSettingsFile(box.settingsFile(), *m_site->account(QStringLiteral("demo"))));
            const Result r = cli(box, true, {});
            QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
            QVERIFY(m_site->logins().size() == 1);
            QVERIFY(!QFileInfo::exists(box.path(QStringLiteral("config/miaolu/passwd.key"))));
            QVERIFY(QFileInfo(box.path(QStringLiteral("config/miaolu/passwd.key.in-keyring"))).isFile());
            // Its session, sealed with the keyring's key.
            QVERIFY(KeptSession::load(KeptSession::folderFor(box.path(QStringLiteral("settings"))), QStringLiteral("demo")));
        }
        QVERIFY(dropKeyringEntry());
        m_site->clearRecords();
        Sandbox box;
        QStandardPaths::setTestModeEnabled(false);
        PasswordVault::resetForTesting();
        const QString keyFile = box.path(QStringLiteral("config/miaolu/passwd.key"));
        const QString sessions = KeptSession::folderFor(box.path(QStringLiteral("settings")));
        // Nothing saved: the site and the account are given.
        const QStringList given{QStringLiteral("--site"), m_site->rootUrl(), QStringLiteral("--user"), QStringLiteral("demo")};
        Result r = cli(box, false, given, QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(modeOf(keyFile), 0600);
        const QByteArray fileKey = bytesOf(keyFile);
        QCOMPARE(fileKey.size(), PasswordVault::keySize());
        QVERIFY(!keyringEntry());

        m_site->clearRecords();
        r = cli(box, true, given, QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(QStringLiteral("taking up the session kept since")), qPrintable(describe(r)));
        QVERIFY(m_site->logins().isEmpty());
        QCOMPARE(keyringEntry(), std::optional<QByteArray>(fileKey));
        QVERIFY(!QFileInfo::exists(keyFile));

        // The keyring out of reach: the saved password can't be read, and no key is made.
        m_site->clearRecords();
        lookUp();
        QVERIFY(m_site->writeSettingsFile(box.settingsFile(), *m_site->account(QStringLiteral("demo"))));
        KeptSession::forget(sessions, QStringLiteral("demo"));
        r = cli(box, false, {});
        QVERIFY2(r.finished && r.exitCode == 2, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(QStringLiteral("no saved password can be read: its key is in the desktop's keyring, which this "
                                                     "session can't use; give --password-env or --password-file")),
                 qPrintable(describe(r)));
        r = cli(box, false, {}, QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(r.errText().count(QStringLiteral("the session can't be kept for the next run")), 1);
        QVERIFY(!QFileInfo::exists(keyFile));
        QVERIFY(!QFileInfo::exists(KeptSession::fileFor(sessions, QStringLiteral("demo"))));
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
