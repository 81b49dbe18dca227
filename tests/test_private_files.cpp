// The user's files stay the user's: every folder the programs make is 0700 and every file
// 0600 whatever the umask, and a password key someone else could have put in place is never
// used nor replaced.
#include "core/settings/settings.h"
#include "core/base/logging.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/platform/privatefiles.h"
#include "core/settings/passwords.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/store/database.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home of the test's own, so the password key and its folders are made here.
class PrivateHome
{
public:
    PrivateHome()
        : m_saved(qgetenv("HOME"))
    {
        qputenv("HOME", m_home.path().toUtf8());
    }
    ~PrivateHome() { qputenv("HOME", m_saved); }
    QString path() const { return m_home.path(); }
    QString keyFolder() const { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/miaolu"); }
    QString keyFile() const { return keyFolder() + QStringLiteral("/passwd.key"); }

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};
}

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_umask = ::umask(0);
    }
    void cleanup()
    {
        ::umask(m_umask);
        MessageRouting::setMessageSink({});
    }

    // Under umask 000 everything the programs make is the user's alone.
    void ownerOnlyWhateverTheUmask()
    {
        TestEnv env(false);
        PrivateHome home;

        // Folders, each level made.
        const QString deep = env.appFolder() + QStringLiteral("/a/b/c");
        const int appMode = modeOf(env.appFolder());
        QVERIFY(PrivateFiles::makeFolder(deep));
        for (const QString& f : {env.appFolder() + QStringLiteral("/a"), env.appFolder() + QStringLiteral("/a/b"), deep})
            QCOMPARE(modeOf(f), 0700);
        QCOMPARE(modeOf(env.appFolder()), appMode);

        // The settings file, new or older and open to others.
        {
            SettingsStore s(deep + QStringLiteral("/new.xdv"));
            s.setValue(QLatin1String(Keys::Title), QStringLiteral("x"));
            QVERIFY(s.sync());
        }
        QCOMPARE(modeOf(deep + QStringLiteral("/new.xdv")), 0600);
        env.writeSettings("[show]\ntitle=T\n");
        QVERIFY(::chmod(QFile::encodeName(env.settingsFile()).constData(), 0644) == 0);
        {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(Keys::ShowGeometry), QStringLiteral("1 2 3 4"));
            QVERIFY(SettingsFile::commitSave(*s, nullptr));
        }
        QCOMPARE(modeOf(env.settingsFile()), 0600);

        // The password key and every folder above it that was missing.
        QVERIFY(!Passwords::toStored(QStringLiteral("pw")).isEmpty());
        QCOMPARE(modeOf(home.keyFile()), 0600);
        for (QString f = home.keyFolder(); f != home.path(); f = QFileInfo(f).absolutePath())
            QCOMPARE(modeOf(f), 0700);

        // The database, its folder and its write-ahead files while it is open.
        QVERIFY(Database::open());
        QVERIFY(QSqlQuery(Database::handle()).exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('1','u','2026-01-01')")));
        const QString db = env.dataFolder() + QStringLiteral("/Miaolul/mlaumiaolu.dll");
        QCOMPARE(modeOf(env.dataFolder() + QStringLiteral("/Miaolul")), 0700);
        for (const QString& f : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
            QCOMPARE(modeOf(f), 0600);
        Database::handle().close();

        // The log.
        writeLogLine("a line naming the account", "[debug] ");
        QCOMPARE(modeOf(currentLogFile()), 0600);
    }

    // Files made before, open to others, become the user's alone when the program uses them.
    void olderDatabaseFilesMadePrivate()
    {
        TestEnv env(false);
        const QString folder = env.dataFolder() + QStringLiteral("/Miaolul");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(Database::open());
        Database::handle().close();
        const QString db = folder + QStringLiteral("/mlaumiaolu.dll");
        QVERIFY(::chmod(QFile::encodeName(db).constData(), 0644) == 0);
        QVERIFY(Database::open());
        QCOMPARE(modeOf(db), 0600);
        Database::handle().close();
    }

    // A save that can't be put in place leaves nothing behind.
    void failedReplaceLeavesNothing()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkdir(target));
        QVERIFY(QDir(target).mkdir(QStringLiteral("inside")));
        const QString temp = SettingsStore::unfinishedSaveName(target);
        QVERIFY(!PrivateFiles::replaceFile(target, temp, "x=1\n").isEmpty());
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("taken")});
    }

    // The key is used only when no one else could have put it there or changed it; otherwise
    // it opens nothing, is never replaced, and the user is told its path and why.
    void keyOthersCouldHaveSwappedIn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::newRow("the key 0666") << "key 0666" << "other users may write it";
        QTest::newRow("the key 0620") << "key 0620" << "other users may write it";
        // Read is enough: whoever read it may hold the key already, tightening it keeps nothing.
        QTest::newRow("the key 0640") << "key 0640" << "other users may read it";
        QTest::newRow("the key 0604") << "key 0604" << "other users may read it";
        QTest::newRow("its folder 0777") << "folder 0777" << "other users may write its folder";
        QTest::newRow("a link to a key") << "link" << "it is not a regular file";
        QTest::newRow("a folder in its place") << "folder" << "it is not a regular file";
        if (::geteuid() == 0)
            QTest::newRow("another user's key") << "owner" << "it belongs to another user";
    }
    void keyOthersCouldHaveSwappedIn()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        TestEnv env(false);
        PrivateHome home;
        const QByteArray sealed = Passwords::toStored(QStringLiteral("secret-123"));
        QVERIFY(!sealed.isEmpty());
        const QString key = home.keyFile();
        const QByteArray path = QFile::encodeName(key);
        if (how == QLatin1String("key 0666"))
            QVERIFY(::chmod(path.constData(), 0666) == 0);
        else if (how == QLatin1String("key 0620"))
            QVERIFY(::chmod(path.constData(), 0620) == 0);
        else if (how == QLatin1String("key 0640"))
            QVERIFY(::chmod(path.constData(), 0640) == 0);
        else if (how == QLatin1String("key 0604"))
            QVERIFY(::chmod(path.constData(), 0604) == 0);
        else if (how == QLatin1String("folder 0777"))
            QVERIFY(::chmod(QFile::encodeName(home.keyFolder()).constData(), 0777) == 0);
        else if (how == QLatin1String("link")) {
            QVERIFY(QFile::rename(key, home.path() + QStringLiteral("/elsewhere.key")));
            QVERIFY(QFile::link(home.path() + QStringLiteral("/elsewhere.key"), key));
        } else if (how == QLatin1String("folder")) {
            QVERIFY(QFile::remove(key));
            QVERIFY(QDir().mkdir(key));
        } else {
            QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
        }
        const QByteArray keyBefore = bytesOf(key);
        const int modeBefore = modeOf(key);

        const auto refused = Passwords::keyRefusal();
        QVERIFY(refused);
        QCOMPARE(refused->path, key);
        QCOMPARE(refused->english, why);
        QCOMPARE(Passwords::fromStored(sealed), QString());
        QVERIFY(Passwords::toStored(QStringLiteral("new")).isEmpty());
        QCOMPARE(bytesOf(key), keyBefore);
        QCOMPARE(modeOf(key), modeBefore);

        // The window: at the start, and when a password is saved.
        QStringList told;
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { told << text; });
        env.writeSettings("[main]\nlguser=ZGVtbw==\nlgpasswd=@ByteArray(" + sealed + ")\n");
        SettingsFile::checkAtStart();
        const Settings settings(env.settingsFile());
        SettingsFile::tellRefusedKey(settings);
        QCOMPARE(settings.text(SettingKey::LoginPassword), QString());
        QVERIFY(!SettingsFile::sealForSaving(QStringLiteral("new"), nullptr));
        QCOMPARE(told.size(), 2);
        QCOMPARE(refused->exposed, why == QLatin1String("other users may read it"));
        for (const QString& text : told)
            QCOMPARE(text, Messages::passwordKeyRefused(key, refused->chinese, refused->exposed));
        if (refused->exposed)
            QVERIFY(told.first().contains(QStringLiteral("读过它的人可能已经有了这把密钥")));
        QCOMPARE(bytesOf(key), keyBefore);
        QCOMPARE(modeOf(key), modeBefore);
    }

    // A key file left empty or cut short (a crash before it reached the disk) is named at the
    // start and made anew, whole, the user's alone, in one step; passwords save again. One
    // longer than a key is no key of ours and stays as it is.
    void brokenKeyFile_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<bool>("remade");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("cut short") << QByteArray(17, 'k') << true;
        QTest::newRow("longer than a key") << QByteArray(33, 'k') << false;
    }
    void brokenKeyFile()
    {
        QFETCH(QByteArray, left);
        QFETCH(bool, remade);
        TestEnv env(false);
        PrivateHome home;
        QVERIFY(PrivateFiles::makeFolder(home.keyFolder()));
        {
            QFile f(home.keyFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(left);
        }
        QVERIFY(::chmod(QFile::encodeName(home.keyFile()).constData(), 0600) == 0);
        QStringList told;
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { told << text; });
        SettingsFile::tellRemadeKey();
        if (!remade) {
            QVERIFY(told.isEmpty());
            QCOMPARE(bytesOf(home.keyFile()), left);
            QVERIFY(Passwords::toStored(QStringLiteral("pw")).isEmpty());
            return;
        }
        QCOMPARE(told, QStringList{Messages::passwordKeyRemade(home.keyFile())});
        QCOMPARE(bytesOf(home.keyFile()).size(), 32);
        QCOMPARE(modeOf(home.keyFile()), 0600);
        // Nothing of the replace stays beside it.
        QCOMPARE(QDir(home.keyFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("passwd.key")});
        const QByteArray sealed = Passwords::toStored(QStringLiteral("pw"));
        QVERIFY(!sealed.isEmpty());
        QCOMPARE(Passwords::fromStored(sealed), QStringLiteral("pw"));
        // Said once.
        SettingsFile::tellRemadeKey();
        QVERIFY(SettingsFile::sealForSaving(QStringLiteral("pw"), nullptr));
        QCOMPARE(told.size(), 1);
    }

    // The same key file left empty, met first when a password is saved: the save goes
    // through with a new key, and the box names the file.
    void brokenKeyFileMetAtASave()
    {
        TestEnv env(false);
        PrivateHome home;
        QVERIFY(PrivateFiles::makeFolder(home.keyFolder()));
        QVERIFY(PrivateFiles::createFile(home.keyFile()));
        QStringList told;
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { told << text; });
        const auto sealed = SettingsFile::sealForSaving(QStringLiteral("pw"), nullptr);
        QVERIFY(sealed && !sealed->isEmpty());
        QCOMPARE(told, QStringList{Messages::passwordKeyRemade(home.keyFile())});
        QCOMPARE(Passwords::fromStored(*sealed), QStringLiteral("pw"));
    }

private:
    mode_t m_umask = 022;
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
