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
        for (const QString& text : told)
            QCOMPARE(text, Messages::passwordKeyRefused(key, refused->chinese));
        QCOMPARE(bytesOf(key), keyBefore);
    }

private:
    mode_t m_umask = 022;
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
