#include "app/commonmiaolu.h"
#include "app/configmiaolu.h"
#include "app/defaults.h"
#include "app/globals.h"
#include "app/settingskeys.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    QByteArray fileText() const
    {
        QFile f(env->settingsFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnv>(false); }
    void cleanup() { env.reset(); }

    void emptyFileGivesDefaults()
    {
        env->writeSettings("");
        ms_showPasswd = 7;
        ms_title.clear();
        ConfigMiaolu config;
        config.loadConfig();
        QCOMPARE(ms_showPasswd, 1);
        QCOMPARE(ms_enumAll, 0);
        QCOMPARE(ms_keywordPai, 0);
        QCOMPARE(ms_keywordZhi, 0);
        QCOMPARE(ms_keywordPrice, 0);
        QCOMPARE(ms_keywordPaiStr, QString());
        QCOMPARE(ms_qq, QString::fromUtf8(Defaults::kSupportQq));
        QCOMPARE(ms_title, QStringLiteral("麦丘自动试用软件V2.8"));
        QCOMPARE(ms_mailSave, 1);
        QCOMPARE(ms_mailClickNum, 0);
        QVERIFY(ms_mailClickDate.isNull());
        QCOMPARE(ms_loginUrl, QString::fromUtf8(Defaults::kLoginUrl));
        QCOMPARE(ms_zuixinUrl, QString::fromUtf8(Defaults::kListUrl));
        QCOMPARE(ms_rootUrl, QStringLiteral("http://www.miaolu.com/"));
        QCOMPARE(ms_autoLogin, 0);
        QCOMPARE(ms_lgUser, QString());
        QCOMPARE(ms_lgPasswd, QString());
    }

    void storedForms_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("clicknum");
        QTest::addColumn<int>("showPasswd");
        QTest::addColumn<QString>("rootUrl");
        const QByteArray b64 = QStringLiteral("张三abc").toUtf8().toBase64();
        QTest::newRow("base64 as byte array")
            << "[main]\nlguser=@ByteArray(" + b64 + ")\n" << QStringLiteral("张三abc") << 0 << 1 << QStringLiteral("http://www.miaolu.com/");
        QTest::newRow("base64 as plain text")
            << "[main]\nlguser=" + b64 + "\n" << QStringLiteral("张三abc") << 0 << 1 << QStringLiteral("http://www.miaolu.com/");
        QTest::newRow("non-numeric integers read 0")
            << QByteArray("[mail]\nclicknum=abc\n[show]\npasswd=x2\n") << QString() << 0 << 0 << QStringLiteral("http://www.miaolu.com/");
        QTest::newRow("integers")
            << QByteArray("[mail]\nclicknum=12\n[show]\npasswd=2\n") << QString() << 12 << 2 << QStringLiteral("http://www.miaolu.com/");
        QTest::newRow("root follows the login host")
            << QByteArray("[weburl]\nloginurl=http://127.0.0.1:9000/login?x=1\n") << QString() << 0 << 1 << QStringLiteral("http://127.0.0.1:9000/");
        QTest::newRow("root as set")
            << QByteArray("[weburl]\nloginurl=http://a.example/\nrooturl=http://b.example/\n") << QString() << 0 << 1 << QStringLiteral("http://b.example/");
    }
    void storedForms()
    {
        QFETCH(QByteArray, ini);
        env->writeSettings(ini);
        ConfigMiaolu config;
        config.loadConfig();
        QTEST(ms_lgUser, "user");
        QTEST(ms_mailClickNum, "clicknum");
        QTEST(ms_showPasswd, "showPasswd");
        QTEST(ms_rootUrl, "rootUrl");
    }

    void clickDate()
    {
        env->writeSettings("[mail]\nclickdate=not a date\n");
        ConfigMiaolu config;
        config.loadConfig();
        QVERIFY(ms_mailClickDate.isNull());
        openSettingsFile()->setValue(QLatin1String(Keys::MailClickDate), QDate(2026, 12, 16));
        config.loadConfig();
        QCOMPARE(ms_mailClickDate, QDate(2026, 12, 16));
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("secret-123");
        QTest::newRow("form characters and Chinese") << QStringLiteral("p&a=s+s%w 密码");
    }
    void passwords()
    {
        QFETCH(QString, password);
        env->writeSettings("");
        {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(Keys::LgPasswd), CommonMiaolu::encodePasswd(password));
            s->setValue(QLatin1String(Keys::MailPasswd), CommonMiaolu::encodePasswd(password));
        }
        const QByteArray text = fileText();
        QVERIFY(!text.contains(password.toUtf8()));
        QVERIFY(!text.contains(password.toUtf8().toBase64()));
        ConfigMiaolu config;
        config.loadConfig();
        QCOMPARE(ms_lgPasswd, password);
        QCOMPARE(ms_mailPasswd, password);
        // Each protection uses a fresh nonce.
        QVERIFY(CommonMiaolu::encodePasswd(password) != CommonMiaolu::encodePasswd(password));
    }

    void plainBase64PasswordStillLoads()
    {
        env->writeSettings("[main]\nlgpasswd=@ByteArray(" + QByteArray("old&pass").toBase64() + ")\n");
        ConfigMiaolu config;
        config.loadConfig();
        QCOMPARE(ms_lgPasswd, QStringLiteral("old&pass"));
    }

    void tamperedPasswordIsNotOpened()
    {
        QByteArray sealed = QByteArray::fromBase64(CommonMiaolu::encodePasswd(QStringLiteral("abc")));
        sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
        QVERIFY(CommonMiaolu::decodePasswd(sealed.toBase64()) != QStringLiteral("abc"));
    }

    void keyFileIsPrivate()
    {
        CommonMiaolu::encodePasswd(QStringLiteral("x"));
        const QString key = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/miaolu/passwd.key");
        QVERIFY(QFile::exists(key));
        QCOMPARE(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
