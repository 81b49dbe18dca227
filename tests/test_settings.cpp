#include "core/base/defaults.h"
#include "core/base/globals.h"
#include "core/settings/passwords.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

namespace {
QStringList* g_log = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_log)
        *g_log << text;
}

QString keyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/miaolu/passwd.key");
}
}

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
        SettingsFile config;
        config.load();
        QCOMPARE(ms_showPasswd, 1);
        QCOMPARE(ms_showMoreOptions, 0);
        QCOMPARE(ms_excludeFilterOn, 0);
        QCOMPARE(ms_requireFilterOn, 0);
        QCOMPARE(ms_priceFilterOn, 0);
        QCOMPARE(ms_excludeWords, QString());
        QCOMPARE(ms_supportQq, QString::fromUtf8(Defaults::kSupportQq));
        QCOMPARE(ms_title, QStringLiteral("麦丘自动试用软件V2.8"));
        QCOMPARE(ms_mailSave, 1);
        QCOMPARE(ms_mailClickNum, 0);
        QVERIFY(ms_mailClickDate.isNull());
        QCOMPARE(ms_loginUrl, QString::fromUtf8(Defaults::kLoginUrl));
        QCOMPARE(ms_listUrl, QString::fromUtf8(Defaults::kListUrl));
        QCOMPARE(ms_rootUrl, QStringLiteral("http://www.miaolu.com/"));
        QCOMPARE(ms_autoLogin, 0);
        QCOMPARE(ms_loginUser, QString());
        QCOMPARE(ms_loginPassword, QString());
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
        SettingsFile config;
        config.load();
        QTEST(ms_loginUser, "user");
        QTEST(ms_mailClickNum, "clicknum");
        QTEST(ms_showPasswd, "showPasswd");
        QTEST(ms_rootUrl, "rootUrl");
    }

    void clickDate()
    {
        env->writeSettings("[mail]\nclickdate=not a date\n");
        SettingsFile config;
        config.load();
        QVERIFY(ms_mailClickDate.isNull());
        openSettingsFile()->setValue(QLatin1String(Keys::MailClickDate), QDate(2026, 12, 16));
        config.load();
        QCOMPARE(ms_mailClickDate, QDate(2026, 12, 16));
    }

    // Every text key reads back what the file holds, whatever Qt's INI reader makes of commas.
    void textKeysReadExactly_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("unquoted comma and space") << QByteArray("Title, V2") << QStringLiteral("Title, V2");
        QTest::newRow("list template ids") << QByteArray("http://h/list-1.html?ids=1,2&order=%1&cate=%2&sort=%3")
                                           << QStringLiteral("http://h/list-1.html?ids=1,2&order=%1&cate=%2&sort=%3");
        QTest::newRow("empty elements") << QByteArray("a,b,,c,") << QStringLiteral("a,b,,c,");
        QTest::newRow("spaces around commas") << QByteArray("a ,  b") << QStringLiteral("a ,  b");
        QTest::newRow("quoted as Qt writes it") << QByteArray("\"Title, V2\"") << QStringLiteral("Title, V2");
        QTest::newRow("escaped quote and comma") << QByteArray("say \\\"hi\\\", then") << QStringLiteral("say \"hi\", then");
        QTest::newRow("Chinese with a full-width and a plain comma") << QStringLiteral("配件，数据线,耳机").toUtf8()
                                                                     << QStringLiteral("配件，数据线,耳机");
        QTest::newRow("a stored variant is text") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x7f)")
                                                  << QStringLiteral("@Variant(") + QString(QChar(0)) + QString(QChar(0))
                + QString(QChar(0)) + QChar(0x7f) + QString(QChar(0)) + QString(QChar(0)) + QString(QChar(0)) + QChar(0x7f)
                + QLatin1Char(')');
        QTest::newRow("an escaped at sign") << QByteArray("@@home") << QStringLiteral("@home");
        QTest::newRow("a pasted DEL, escaped") << QByteArray("a\\x7f b") << QStringLiteral("a") + QChar(0x7f) + QStringLiteral(" b");
    }
    void textKeysReadExactly()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        env->writeSettings("[show]\ntitle=" + stored + "\nkeyword_pai_str=" + stored + "\n[weburl]\nzuixinurl=" + stored + "\n");
        SettingsFile config;
        config.load();
        QCOMPARE(ms_title, text);
        QCOMPARE(ms_excludeWords, text);
        QCOMPARE(ms_listUrl, text);

        // Written back by the program, it reads the same, here and through Qt's own INI reader.
        if (text.contains(QChar(0)))
            return;
        openSettingsFile()->setValue(QLatin1String(Keys::Title), text);
        QCOMPARE(SettingsFile::unreadableReason(env->settingsFile()), QString());
        config.load();
        QCOMPARE(ms_title, text);
        // The keys the save did not touch were written back as they were.
        QCOMPARE(ms_excludeWords, text);
        QCOMPARE(ms_listUrl, text);
        QCOMPARE(QSettings(env->settingsFile(), QSettings::IniFormat).value(QLatin1String(Keys::Title)).toString(), text);
    }

    // A value nested deeper than any stack would take: every start and every save survives it.
    void craftedVariantNeverDecoded()
    {
        QByteArray deep = "@Variant(";
        for (int i = 0; i < 50000; ++i)
            deep += "\\0\\0\\0\\x8a\\0";
        deep += ")";
        env->writeSettings("[show]\ntitle=" + deep + "\npasswd=" + deep + "\n[main]\nlguser=" + deep + "\nlgpasswd=" + deep
                           + "\n[mail]\nclickdate=" + deep + "\n[daoru]\nword=" + deep + "\n");
        QCOMPARE(SettingsFile::unreadableReason(env->settingsFile()), QString());
        SettingsFile config;
        config.load();
        QVERIFY(ms_title.startsWith(QStringLiteral("@Variant(")));
        QCOMPARE(ms_showPasswd, 0);
        QVERIFY(ms_mailClickDate.isNull());
        {
            auto s = openSettingsFile();
            QVERIFY(s->value(QStringLiteral("daoru/word")).toString().startsWith(QStringLiteral("@Variant(")));
            // A save rewrites every key: the crafted ones come back as they were read.
            s->setValue(QLatin1String(Keys::AutoLogin), 1);
            s->sync();
            QCOMPARE(s->status(), QSettings::NoError);
        }
        config.load();
        QCOMPARE(ms_autoLogin, 1);
        QVERIFY(ms_title.startsWith(QStringLiteral("@Variant(")));
    }

    // What older versions wrote through Qt's INI writer still reads: dates, byte arrays, lists.
    void filesWrittenByQtStillRead()
    {
        env->writeSettings("");
        {
            QSettings qt(env->settingsFile(), QSettings::IniFormat);
            qt.setValue(QLatin1String(Keys::MailClickDate), QDate(2026, 12, 16));
            qt.setValue(QLatin1String(Keys::LoginUser), toBase64Value(QStringLiteral("张三")));
            qt.setValue(QStringLiteral("daoru/word"), QStringList{QStringLiteral("在线等"), QStringLiteral("a, b"), QStringLiteral("@x")});
        }
        QVERIFY(fileText().contains("@Variant("));
        SettingsFile config;
        config.load();
        QCOMPARE(ms_mailClickDate, QDate(2026, 12, 16));
        QCOMPARE(ms_loginUser, QStringLiteral("张三"));
        QCOMPARE(openSettingsFile()->value(QStringLiteral("daoru/word")).toStringList(),
                 (QStringList{QStringLiteral("在线等"), QStringLiteral("a, b"), QStringLiteral("@x")}));
    }

    // Empty is a new installation; anything QSettings calls a format error, or that is not text, is refused.
    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("fault");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("comments and BOM") << QByteArray("\xef\xbb\xbf; note\n[show]\ntitle=标题\n") << QString();
        QTest::newRow("zero-filled") << QByteArray(4096, '\0') << QStringLiteral("not text");
        QByteArray random(2048, Qt::Uninitialized);
        QRandomGenerator gen(7);
        for (char& c : random)
            c = char(gen.bounded(256));
        QTest::newRow("random bytes") << random << QStringLiteral("not text");
        QTest::newRow("not UTF-8") << QByteArray("[show]\ntitle=\xd5\xc5\xc8\xfd\n") << QStringLiteral("not text");
        QTest::newRow("truncated section") << QByteArray("[show]\npasswd=1\n[webu") << QStringLiteral("format error");
        QTest::newRow("line without equals") << QByteArray("[show]\npasswd=1\ngarbage\n") << QStringLiteral("format error");
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fault);
        env->writeSettings(content);
        const QString reason = SettingsFile::unreadableReason(env->settingsFile());
        QVERIFY2(fault.isEmpty() ? reason.isEmpty() : reason.startsWith(fault), qPrintable(reason));
        // The same verdict as the settings object's own status.
        QCOMPARE(openSettingsFile()->status() == QSettings::FormatError, !fault.isEmpty());
    }

    void sealedPasswordWithoutItsKey()
    {
        env->writeSettings("");
        QByteArray sealed;
        {
            auto s = openSettingsFile();
            sealed = Passwords::toStored(QStringLiteral("secret-123"));
            s->setValue(QLatin1String(Keys::LoginPassword), sealed);
            s->setValue(QLatin1String(Keys::MailPassword), Passwords::toStored(QStringLiteral("mail-pw")));
        }
        const QByteArray key = [] { QFile f(keyFile()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QVERIFY(QFile::remove(keyFile()));
        QStringList log;
        g_log = &log;
        const auto previous = qInstallMessageHandler(captureLog);
        SettingsFile config;
        config.load();
        qInstallMessageHandler(previous);
        g_log = nullptr;
        QCOMPARE(ms_loginPassword, QString());
        QCOMPARE(ms_mailPassword, QString());
        QVERIFY(SettingsFile::savedPasswordUnreadable());
        const QStringList told = log.filter(QStringLiteral("请重新输入"));
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().contains(QLatin1String(Keys::LoginPassword)));
        for (const QString& line : log)
            QVERIFY2(!line.contains(QString::fromLatin1(sealed.left(12))), qPrintable(line));

        // With the key back, the same value opens again.
        QFile restore(keyFile());
        QVERIFY(restore.open(QIODevice::WriteOnly));
        restore.write(key);
        restore.close();
        QVERIFY(restore.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        config.load();
        QCOMPARE(ms_loginPassword, QStringLiteral("secret-123"));
        QVERIFY(!SettingsFile::savedPasswordUnreadable());
    }

    void staleSaveCopiesRemoved()
    {
        env->writeSettings("[show]\npasswd=1\n");
        const QString copy = env->settingsFile() + QStringLiteral(".Ab12Cd");
        const QStringList others{env->settingsFile() + QStringLiteral(".bak"), env->settingsFile() + QStringLiteral(".Ab12C"),
                                 env->appFolder() + QStringLiteral("/other.xdv.Ab12Cd")};
        const QStringList all = others + QStringList{copy};
        for (const QString& f : all) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[main]\nlgpasswd=@ByteArray(TUxQMQ==)\n");
        }
        SettingsFile config;
        QVERIFY(!QFile::exists(copy));
        for (const QString& f : others)
            QVERIFY2(QFile::exists(f), qPrintable(f));
        QVERIFY(!QFile::exists(env->settingsFile() + QStringLiteral(".lock")));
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
            s->setValue(QLatin1String(Keys::LoginPassword), Passwords::toStored(password));
            s->setValue(QLatin1String(Keys::MailPassword), Passwords::toStored(password));
        }
        const QByteArray text = fileText();
        QVERIFY(!text.contains(password.toUtf8()));
        QVERIFY(!text.contains(password.toUtf8().toBase64()));
        SettingsFile config;
        config.load();
        QCOMPARE(ms_loginPassword, password);
        QCOMPARE(ms_mailPassword, password);
        // Each protection uses a fresh nonce.
        QVERIFY(Passwords::toStored(password) != Passwords::toStored(password));
    }

    void plainBase64PasswordStillLoads()
    {
        env->writeSettings("[main]\nlgpasswd=@ByteArray(" + QByteArray("old&pass").toBase64() + ")\n");
        SettingsFile config;
        config.load();
        QCOMPARE(ms_loginPassword, QStringLiteral("old&pass"));
    }

    void tamperedPasswordIsNotOpened()
    {
        QByteArray sealed = QByteArray::fromBase64(Passwords::toStored(QStringLiteral("abc")));
        sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
        QVERIFY(Passwords::fromStored(sealed.toBase64()) != QStringLiteral("abc"));
    }

    void keyFileIsPrivate()
    {
        Passwords::toStored(QStringLiteral("x"));
        const QString key = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/miaolu/passwd.key");
        QVERIFY(QFile::exists(key));
        QCOMPARE(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
