/*
 * Checks how the settings file is read, changed and protected: defaults, stored forms, site
 * addresses, sealed texts, and saves that leave the user's own bytes alone. The tests typically
 * write raw INI text through TestEnv, read it through Settings, change it through Settings or a
 * store from openSettingsFile(), and then compare values or the bytes on disk. A Settings object
 * keeps what it has read, so a change made through a separate store shows in it after reload(). A
 * store saves its pending changes when it is let go, which is why stores live in short blocks or
 * as temporaries.
 */
#include "core/base/defaults.h"
#include "core/settings/settings.h"
#include "core/settings/passwords.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/base/messagerouting.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

namespace {
// Where captureLog puts its lines; null while nobody collects. Qt's message handler is a plain
// function and can't capture a local list, so it finds the list through this pointer.
QStringList* g_log = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_log)
        *g_log << text;
}

// The file with the key that seals passwords and the notification address. Two tests remove it to
// see what is read without it, so the path has to match the one Passwords uses.
QString keyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/miaolu/passwd.key");
}
}

// init() and cleanup() run around each test and each row, so a row starts in an environment of its
// own and can't see the settings another one wrote.
class TestSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    // The bytes on disk, past any INI reader, so that comments, order, escapes and line ends can
    // be compared too.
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
        Settings config(env->settingsFile());
        // Absent keys give their own defaults, which are not all 0 or empty: this one is 1, and
        // the title and the support number have built-in texts.
        QCOMPARE(config.integer(SettingKey::ShowPasswd), 1);
        QCOMPARE(config.integer(SettingKey::ShowMoreOptions), 0);
        QCOMPARE(config.integer(SettingKey::ExcludeFilterOn), 0);
        QCOMPARE(config.integer(SettingKey::RequireFilterOn), 0);
        QCOMPARE(config.integer(SettingKey::PriceFilterOn), 0);
        QCOMPARE(config.text(SettingKey::ExcludeWords), QString());
        QCOMPARE(config.text(SettingKey::SupportQq), QString::fromUtf8(Defaults::kSupportQq));
        QCOMPARE(config.text(SettingKey::Title), QStringLiteral("麦丘自动试用软件V2.8"));
        QCOMPARE(config.integer(SettingKey::MailSave), 1);
        QCOMPARE(config.integer(SettingKey::MailClickNum), 0);
        // A date key that is absent reads as a null date, not as today.
        QVERIFY(config.date(SettingKey::MailClickDate).isNull());
        // No site until the user gives one.
        QVERIFY(!config.hasSite());
        QCOMPARE(config.loginUrl(), QString());
        QCOMPARE(config.listUrl(), QString());
        QCOMPARE(config.rootUrl(), QString());
        QCOMPARE(config.integer(SettingKey::AutoLogin), 0);
        QCOMPARE(config.text(SettingKey::LoginUser), QString());
        QCOMPARE(config.text(SettingKey::LoginPassword), QString());
    }

    void storedForms_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("clicknum");
        QTest::addColumn<int>("showPasswd");
        // The user name is stored as the base64 of its UTF-8 bytes.
        const QByteArray b64 = QStringLiteral("张三abc").toUtf8().toBase64();
        // Qt wraps a QByteArray as @ByteArray(...). The row after this has the same base64 without
        // the wrapper, and both must give the same name.
        QTest::newRow("base64 as byte array")
            << "[main]\nlguser=@ByteArray(" + b64 + ")\n" << QStringLiteral("张三abc") << 0 << 1;
        QTest::newRow("base64 as plain text")
            << "[main]\nlguser=" + b64 + "\n" << QStringLiteral("张三abc") << 0 << 1;
        // "x2" reads as 0: neither the 2 inside it nor the default 1 is used. The default is for a
        // missing key, not for a value that is no number.
        QTest::newRow("non-numeric integers read 0")
            << QByteArray("[mail]\nclicknum=abc\n[show]\npasswd=x2\n") << QString() << 0 << 0;
        QTest::newRow("integers")
            << QByteArray("[mail]\nclicknum=12\n[show]\npasswd=2\n") << QString() << 12 << 2;
    }
    void storedForms()
    {
        QFETCH(QByteArray, ini);
        env->writeSettings(ini);
        Settings config(env->settingsFile());
        QTEST(config.text(SettingKey::LoginUser), "user");
        QTEST(config.integer(SettingKey::MailClickNum), "clicknum");
        QTEST(config.integer(SettingKey::ShowPasswd), "showPasswd");
    }

    // The three addresses: each one the file holds is used as it is, an empty one follows from
    // the others, none at all is no site.
    void siteAddresses_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("list");
        const QString listPath = QString::fromLatin1(Defaults::kListPath);
        // Keys that are there but empty count as missing, and so does the root made of blanks in
        // the next row.
        QTest::newRow("none") << QByteArray("[weburl]\nloginurl=\nzuixinurl=\n") << QString() << QString() << QString();
        QTest::newRow("blank") << QByteArray("[weburl]\nrooturl=  \n") << QString() << QString() << QString();
        // With no root stored, it is taken from the login address: scheme, host and port stay, the
        // path and the query go. The list address is then the default path below that root.
        QTest::newRow("root follows the login host")
            << QByteArray("[weburl]\nloginurl=http://127.0.0.1:9000/login?x=1\n") << QStringLiteral("http://127.0.0.1:9000/")
            << QStringLiteral("http://127.0.0.1:9000/login?x=1") << QStringLiteral("http://127.0.0.1:9000/") + listPath;
        // A stored root wins over the login host, and the list follows the root: b.example, not
        // a.example.
        QTest::newRow("root as set")
            << QByteArray("[weburl]\nloginurl=http://a.example/\nrooturl=http://b.example/\n") << QStringLiteral("http://b.example/")
            << QStringLiteral("http://a.example/") << QStringLiteral("http://b.example/") + listPath;
        // With just a root, the login page is the root itself, and its folder /m/ is kept for the
        // list as well.
        QTest::newRow("the root alone")
            << QByteArray("[weburl]\nrooturl=https://site.example/m/\n") << QStringLiteral("https://site.example/m/")
            << QStringLiteral("https://site.example/m/") << QStringLiteral("https://site.example/m/") + listPath;
        QTest::newRow("all three as written")
            << QByteArray("[weburl]\nloginurl=http://h/in\nzuixinurl=http://h/l?x=%1\nrooturl=http://h/\n")
            << QStringLiteral("http://h/") << QStringLiteral("http://h/in") << QStringLiteral("http://h/l?x=%1");
    }
    void siteAddresses()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, login);
        env->writeSettings(ini);
        Settings config(env->settingsFile());
        QTEST(config.rootUrl(), "root");
        QCOMPARE(config.loginUrl(), login);
        QTEST(config.listUrl(), "list");
        // A site exists exactly when there is a login address, which any one usable address is
        // enough to give.
        QCOMPARE(config.hasSite(), !login.isEmpty());
    }

    // A new root moves the login page and list template kept below the old one; the three keys
    // are written, every other byte of the file stays.
    void siteChangesFollowTheRoot_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("list");
        const QString listPath = QString::fromLatin1(Defaults::kListPath);
        // With no address stored before, there is nothing to carry over: the login page becomes
        // the new root, and the list gets the default path below it.
        QTest::newRow("first address") << QByteArray("[show]\ntitle=T\n") << QStringLiteral("https://new.example/")
                                       << QStringLiteral("https://new.example/") << QStringLiteral("https://new.example/") + listPath;
        QTest::newRow("own paths move along")
            << QByteArray("[weburl]\nloginurl=http://old:81/login.aspx\nzuixinurl=http://old:81/list-9.html?o=%1\n")
            << QStringLiteral("https://new.example/m/") << QStringLiteral("https://new.example/m/login.aspx")
            << QStringLiteral("https://new.example/m/list-9.html?o=%1");
        QTest::newRow("a login elsewhere becomes the root")
            << QByteArray("[weburl]\nloginurl=http://login.other/\nrooturl=http://old/\n") << QStringLiteral("http://new/")
            << QStringLiteral("http://new/") << QStringLiteral("http://new/") + listPath;
        // An empty root clears the site: the login and list addresses must not live on from the
        // old one.
        QTest::newRow("cleared") << QByteArray("[weburl]\nrooturl=http://old/\n") << QString() << QString() << QString();
    }
    void siteChangesFollowTheRoot()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, root);
        // A section the program does not know, with a comment in it, follows the addresses; the
        // last check looks for it byte for byte.
        env->writeSettings(ini + "[end]\n; kept\nx=1\n");
        Settings config(env->settingsFile());
        // siteChanges() works out the new values of the three keys, and set() writes them in one
        // save and reports whether it succeeded.
        QVERIFY(config.set(config.siteChanges(root)));
        // Read by a fresh object, so the values come from the file and not from memory.
        Settings again(env->settingsFile());
        QCOMPARE(again.text(SettingKey::RootUrl), root);
        QTEST(again.loginUrl(), "login");
        QTEST(again.listUrl(), "list");
        QVERIFY(fileText().contains("[end]\n; kept\nx=1\n"));
    }

    void clickDate()
    {
        env->writeSettings("[mail]\nclickdate=not a date\n");
        Settings config(env->settingsFile());
        QVERIFY(config.date(SettingKey::MailClickDate).isNull());
        // The store is a temporary: it goes at the end of this statement and saves as it does, so
        // the date is in the file before reload() reads it.
        openSettingsFile()->setValue(QLatin1String(Keys::MailClickDate), QDate(2026, 12, 16));
        config.reload();
        QCOMPARE(config.date(SettingKey::MailClickDate), QDate(2026, 12, 16));
    }

    // Every text key reads back what the file holds, whatever Qt's INI reader makes of commas.
    void textKeysReadExactly_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        // Qt's INI reader takes an unquoted comma for a list separator and returns a list, whose
        // toString() is empty. The program has to give back the text with comma and blank in
        // place.
        QTest::newRow("unquoted comma and space") << QByteArray("Title, V2") << QStringLiteral("Title, V2");
        QTest::newRow("list template ids") << QByteArray("http://h/list-1.html?ids=1,2&order=%1&cate=%2&sort=%3")
                                           << QStringLiteral("http://h/list-1.html?ids=1,2&order=%1&cate=%2&sort=%3");
        // Joining a split list again would be easy to get wrong here: the empty element in the
        // middle and the one at the end both have to come back.
        QTest::newRow("empty elements") << QByteArray("a,b,,c,") << QStringLiteral("a,b,,c,");
        QTest::newRow("spaces around commas") << QByteArray("a ,  b") << QStringLiteral("a ,  b");
        // The quotes belong to the stored form, not to the text.
        QTest::newRow("quoted as Qt writes it") << QByteArray("\"Title, V2\"") << QStringLiteral("Title, V2");
        QTest::newRow("escaped quote and comma") << QByteArray("say \\\"hi\\\", then") << QStringLiteral("say \"hi\", then");
        QTest::newRow("Chinese with a full-width and a plain comma") << QStringLiteral("配件，数据线,耳机").toUtf8()
                                                                     << QStringLiteral("配件，数据线,耳机");
        // The escapes are undone to NUL and DEL characters, but for a text key the whole stays
        // text and is not turned into the value it describes.
        QTest::newRow("a stored variant is text") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x7f)")
                                                  << QStringLiteral("@Variant(") + QString(QChar(0)) + QString(QChar(0))
                + QString(QChar(0)) + QChar(0x7f) + QString(QChar(0)) + QString(QChar(0)) + QString(QChar(0)) + QChar(0x7f)
                + QLatin1Char(')');
        // Qt doubles an at sign at the start of a value to tell it from its own @ forms, so one of
        // the two is removed.
        QTest::newRow("an escaped at sign") << QByteArray("@@home") << QStringLiteral("@home");
        QTest::newRow("a pasted DEL, escaped") << QByteArray("a\\x7f b") << QStringLiteral("a") + QChar(0x7f) + QStringLiteral(" b");
    }
    void textKeysReadExactly()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        // The same bytes go under three text keys. The title is written anew below, while the
        // other two show what a save does to keys it was not asked to change.
        env->writeSettings("[show]\ntitle=" + stored + "\nkeyword_pai_str=" + stored + "\n[weburl]\nzuixinurl=" + stored + "\n");
        Settings config(env->settingsFile());
        QCOMPARE(config.text(SettingKey::Title), text);
        QCOMPARE(config.text(SettingKey::ExcludeWords), text);
        QCOMPARE(config.text(SettingKey::ListUrl), text);

        // Written back by the program, it reads the same, here and through Qt's own INI reader.
        if (text.contains(QChar(0)))
            return;
        // The temporary store saves at the end of this statement, so the checks below see the new
        // file.
        openSettingsFile()->setValue(QLatin1String(Keys::Title), text);
        QCOMPARE(SettingsFile::unreadableReason(env->settingsFile()), QString());
        config.reload();
        QCOMPARE(config.text(SettingKey::Title), text);
        // The keys the save did not touch were written back as they were.
        QCOMPARE(config.text(SettingKey::ExcludeWords), text);
        QCOMPARE(config.text(SettingKey::ListUrl), text);
        // Qt's own reader must get one string here and not a list, so the program has to quote a
        // text with commas when it writes it.
        QCOMPARE(QSettings(env->settingsFile(), QSettings::IniFormat).value(QLatin1String(Keys::Title)).toString(), text);
    }

    // A value nested deeper than any stack would take: every start and every save survives it.
    void craftedVariantNeverDecoded()
    {
        // Written as text, with the escapes spelled out: five escaped bytes, 50000 times over,
        // 250000 bytes once they are undone.
        QByteArray deep = "@Variant(";
        for (int i = 0; i < 50000; ++i)
            deep += "\\0\\0\\0\\x8a\\0";
        deep += ")";
        // Text, integer, base64, password, date and list keys all get it, because each kind is
        // converted in its own way and none may start decoding.
        env->writeSettings("[show]\ntitle=" + deep + "\npasswd=" + deep + "\n[main]\nlguser=" + deep + "\nlgpasswd=" + deep
                           + "\n[mail]\nclickdate=" + deep + "\n[daoru]\nword=" + deep + "\n");
        // The lines are well-formed, so the file is not refused; the value is merely never
        // unpacked.
        QCOMPARE(SettingsFile::unreadableReason(env->settingsFile()), QString());
        Settings config(env->settingsFile());
        // Each kind of key ends in a plain result: the title keeps the text, the integer is 0 and
        // the date is null.
        QVERIFY(config.text(SettingKey::Title).startsWith(QStringLiteral("@Variant(")));
        QCOMPARE(config.integer(SettingKey::ShowPasswd), 0);
        QVERIFY(config.date(SettingKey::MailClickDate).isNull());
        {
            auto s = openSettingsFile();
            QVERIFY(s->value(QStringLiteral("daoru/word")).toString().startsWith(QStringLiteral("@Variant(")));
            // A save rewrites every key: the crafted ones come back as they were read.
            s->setValue(QLatin1String(Keys::AutoLogin), 1);
            // Saved explicitly so that the status can be asked while the store still exists; the
            // block then closes it before reload().
            QVERIFY(s->sync());
            QCOMPARE(s->status(), SettingsStore::Status::NoError);
        }
        config.reload();
        QCOMPARE(config.integer(SettingKey::AutoLogin), 1);
        QVERIFY(config.text(SettingKey::Title).startsWith(QStringLiteral("@Variant(")));
    }

    // What older versions wrote through Qt's INI writer still reads: dates, byte arrays, lists.
    void filesWrittenByQtStillRead()
    {
        env->writeSettings("");
        {
            // A QSettings in a block of its own: its destructor writes the file before the
            // program's reader opens it.
            QSettings qt(env->settingsFile(), QSettings::IniFormat);
            qt.setValue(QLatin1String(Keys::MailClickDate), QDate(2026, 12, 16));
            qt.setValue(QLatin1String(Keys::LoginUser), toBase64Value(QStringLiteral("张三")));
            // The second element holds a comma and the third begins with an at sign, so Qt has to
            // quote one and escape the other; the three must come back as three.
            qt.setValue(QStringLiteral("daoru/word"), QStringList{QStringLiteral("在线等"), QStringLiteral("a, b"), QStringLiteral("@x")});
        }
        // Confirms that Qt stored the date in its @Variant form; otherwise the date check below
        // would not cover that decoding. A text key leaves the same form as text, while a date key
        // reads it.
        QVERIFY(fileText().contains("@Variant("));
        Settings config(env->settingsFile());
        QCOMPARE(config.date(SettingKey::MailClickDate), QDate(2026, 12, 16));
        QCOMPARE(config.text(SettingKey::LoginUser), QStringLiteral("张三"));
        QCOMPARE(openSettingsFile()->value(QStringLiteral("daoru/word")).toStringList(),
                 (QStringList{QStringLiteral("在线等"), QStringLiteral("a, b"), QStringLiteral("@x")}));
    }

    // Lines people add by hand read as Qt reads them, and a save changes only its own keys:
    // comments, order, line ends and every other byte stay.
    void handEditsSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("saved");
        // The title is replaced on its own line. geometry is new and goes behind the last key of
        // [show], before the blank line that separates it from [main].
        QTest::newRow("# comment line")
            << QByteArray("# my account, do not share\n[show]\ntitle=T\n\n[main]\nlguser=ZGVtbw==\n") << QStringLiteral("T")
            << QByteArray("# my account, do not share\n[show]\ntitle=新标题\ngeometry=300 250 1110 500\n\n[main]\nlguser=ZGVtbw==\n");
        // The value ends before the blank and the semicolon, so T is read without its comment, and
        // the new title takes the place of the T alone.
        QTest::newRow("; comment line, comment after a value")
            << QByteArray("; note\n[show]\ntitle=T ; was V2.8\n") << QStringLiteral("T")
            << QByteArray("; note\n[show]\ntitle=新标题 ; was V2.8\ngeometry=300 250 1110 500\n");
        QTest::newRow("indented # comment")
            << QByteArray("[show]\n  # the old title was V2.8\ntitle=T\n") << QStringLiteral("T")
            << QByteArray("[show]\n  # the old title was V2.8\ntitle=新标题\ngeometry=300 250 1110 500\n");
        QTest::newRow("raw DEL, as Qt writes it")
            << QByteArray("[main]\nlguser=ZGVtbw==\n[show]\ntitle=a\x7f b\n") << QStringLiteral("a\x7f b")
            << QByteArray("[main]\nlguser=ZGVtbw==\n[show]\ntitle=新标题\ngeometry=300 250 1110 500\n");
        // A backslash at the end of a line continues the value: T and U read as TU. The new value
        // replaces both lines, and the added line ends in CRLF like the others.
        QTest::newRow("CRLF with a continued line")
            << QByteArray("[show]\r\ntitle=T\\\r\nU\r\n[main]\r\nlguser=ZGVtbw==\r\n") << QStringLiteral("TU")
            << QByteArray("[show]\r\ntitle=新标题\r\ngeometry=300 250 1110 500\r\n[main]\r\nlguser=ZGVtbw==\r\n");
        // The byte order mark stays at the front. The last line has no line end, so one is added
        // before geometry; without it both keys would share a line.
        QTest::newRow("BOM, no line end at the end")
            << QByteArray("\xef\xbb\xbf[show]\ntitle=T") << QStringLiteral("T")
            << QByteArray("\xef\xbb\xbf[show]\ntitle=新标题\ngeometry=300 250 1110 500\n");
        // There is no [show] yet, so the title reads as its default. The save ends the last line,
        // adds a blank one and then the new section with both keys.
        QTest::newRow("a new section at the end")
            << QByteArray("[main]\nlguser=ZGVtbw==") << QStringLiteral("麦丘自动试用软件V2.8")
            << QByteArray("[main]\nlguser=ZGVtbw==\n\n[show]\ntitle=新标题\ngeometry=300 250 1110 500\n");
    }
    void handEditsSurviveASave()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QByteArray, saved);
        env->writeSettings(content);
        QCOMPARE(SettingsFile::unreadableReason(env->settingsFile()), QString());
        Settings config(env->settingsFile());
        QCOMPARE(config.text(SettingKey::Title), title);
        // Without [show] there is no stored title: Qt's reader would return nothing, while
        // Settings gives the default, so the two are compared just where a title exists.
        if (content.contains("[show]"))
            QCOMPARE(QSettings(env->settingsFile(), QSettings::IniFormat).value(QLatin1String(Keys::Title)).toString(), title);
        // What a window in the tray does when it is moved, and a dialog's save.
        {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(Keys::Title), QStringLiteral("新标题"));
            s->setValue(QLatin1String(Keys::ShowGeometry), QStringLiteral("300 250 1110 500"));
            // Writes the changes and tells whether that worked, so a failure shows here and not as
            // the store is let go.
            QVERIFY(SettingsFile::commitSave(*s, nullptr));
        }
        QCOMPARE(fileText(), saved);
        // Qt's reader has to agree on the file as saved, including the title that still has a
        // comment behind it.
        QSettings qt(env->settingsFile(), QSettings::IniFormat);
        QCOMPARE(qt.value(QLatin1String(Keys::Title)).toString(), QStringLiteral("新标题"));
        QCOMPARE(qt.value(QLatin1String(Keys::ShowGeometry)).toString(), QStringLiteral("300 250 1110 500"));
    }

    // A file the program can't read whole is never written, by any save; the user hears which
    // file and why once, and again only after a save has worked in between.
    void unreadableFileNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QByteArray thirty;
        for (int i = 1; i < 30; ++i)
            thirty += i == 1 ? QByteArray("[show]\n") : "key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        QTest::newRow("a line without =") << thirty + "garbage\n[main]\nlguser=ZGVtbw==\n"
                                          << QStringLiteral("line 30 has no \"=\"") << QStringLiteral("第30行缺少“=”");
        QTest::newRow("[main without ]") << QByteArray("[show]\npasswd=1\n[main\nlguser=ZGVtbw==\n")
                                         << QStringLiteral("line 3 opens a section without \"]\"") << QStringLiteral("第3行的节名缺少“]”");
        // Qt would read the rest of the file, the account's section too, as the title.
        QTest::newRow("a quote never closed") << QByteArray("[show]\ntitle=\"V2.8\n[main]\nlguser=ZGVtbw==\n")
                                              << QStringLiteral("line 2 opens a quote that is never closed")
                                              << QStringLiteral("第2行的引号没有结束");
        // 0xd5 opens a two-byte UTF-8 character, but 0xc5 can't continue one, so the line is not
        // UTF-8. Read on regardless, the title would be damaged and a save would make that
        // permanent.
        QTest::newRow("a GBK byte") << QByteArray("[show]\npasswd=1\ntitle=\xd5\xc5\xc8\xfd\n")
                                    << QStringLiteral("line 3 is not UTF-8 text") << QStringLiteral("第3行不是UTF-8文字");
        QTest::newRow("a trailing ^Z") << QByteArray("[show]\r\npasswd=1\r\n\x1a")
                                       << QStringLiteral("line 3 holds the control byte 0x1a") << QStringLiteral("第3行含有控制字符0x1a");
        // 4096 zero bytes without a line end: the first one decides, and the line is 1.
        QTest::newRow("zero-filled") << QByteArray(4096, '\0') << QStringLiteral("line 1 holds the control byte 0x00")
                                     << QStringLiteral("第1行含有控制字符0x00");
    }
    void unreadableFileNeverWritten()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        env->writeSettings(content);
        const QString path = env->settingsFile();
        QCOMPARE(SettingsFile::fault(path).english(), english);
        QCOMPARE(SettingsFile::fault(path).chinese(), chinese);
        // The reason is the same text as the English form of the fault; for a readable file, as
        // other tests here check, it is empty.
        QCOMPARE(SettingsFile::unreadableReason(path), english);
        QStringList told;
        // Collects the messages meant for the user. The sink refers to the local list, so it is
        // taken away again at the end, before the list goes.
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { told << text; });
        // One save as a dialog would make it: open, change a key, commit. It returns false when
        // the file was not written.
        auto save = [&](const char* key) {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(key), QStringLiteral("300 250 1110 500"));
            return SettingsFile::commitSave(*s, nullptr);
        };
        QVERIFY(!save(Keys::ShowGeometry));
        QVERIFY(!save(Keys::ExcludeWords));
        // A store let go with its changes saves as it goes, through the same check.
        openSettingsFile()->setValue(QLatin1String(Keys::LoginUser), QByteArray("eA=="));
        QCOMPARE(fileText(), content);
        // Three saves were refused by now, two through commitSave() and one by a store let go, and
        // the user was told once. The message names the file and the fault in Chinese.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(path) && told.first().contains(chinese), qPrintable(told.first()));

        // Mended, the file takes saves again; broken again, the user hears of it again.
        env->writeSettings("[show]\npasswd=1\n");
        // The save that works is what makes the next refusal worth telling again; mending the file
        // alone is not shown to do so.
        QVERIFY(save(Keys::ShowGeometry));
        env->writeSettings(content);
        QVERIFY(!save(Keys::ShowGeometry));
        QCOMPARE(fileText(), content);
        // One message from the first broken spell and one from the second.
        QCOMPARE(told.size(), 2);
        MessageRouting::setMessageSink({});
    }

    // What Qt wrote that the program does not decode reads as Qt means it, and a save keeps it.
    void typesNotDecodedKept()
    {
        // A date and time as Qt stores it, under a key the program does not know. The last checks
        // have Qt read it back as 2026-01-02 03:04:05 after the save.
        const QByteArray dateTime = "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8ds\\0\\xa8\\x88\\x88\\0)";
        const QByteArray nullDate = "@Variant(\\0\\0\\0\\xe\\0\\0\\0\\0)";
        env->writeSettings("[mail]\nclickdate=" + nullDate + "\nseen=" + dateTime + "\n");
        Settings config(env->settingsFile());
        // Puts a date in memory without touching the file. reload() has to replace it by the null
        // date the file holds; treating a null date as "nothing stored" would leave the year 2000
        // standing.
        config.setForSession(SettingKey::MailClickDate, QDate(2000, 1, 1));
        config.reload();
        QVERIFY2(config.date(SettingKey::MailClickDate).isNull(), qPrintable(config.date(SettingKey::MailClickDate).toString(Qt::ISODate)));
        {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(Keys::MailClickNum), 3);
            QVERIFY(SettingsFile::commitSave(*s, nullptr));
        }
        // clicknum is new and goes behind the last key of [mail]; the two values the save had no
        // part in are byte for byte the same.
        QCOMPARE(fileText(), "[mail]\nclickdate=" + nullDate + "\nseen=" + dateTime + "\nclicknum=3\n");
        QSettings qt(env->settingsFile(), QSettings::IniFormat);
        QCOMPARE(qt.value(QStringLiteral("mail/seen")).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        QVERIFY(qt.value(QStringLiteral("mail/clickdate")).toDate().isNull());
    }

    void sealedPasswordWithoutItsKey()
    {
        env->writeSettings("");
        QByteArray sealed;
        {
            auto s = openSettingsFile();
            // Kept for later: the log must not show any part of this sealed text.
            sealed = Passwords::toStored(QStringLiteral("secret-123"));
            s->setValue(QLatin1String(Keys::LoginPassword), sealed);
            s->setValue(QLatin1String(Keys::MailPassword), Passwords::toStored(QStringLiteral("mail-pw")));
        }
        // The key is read before the file is removed, so that the last part can put the same key
        // back.
        const QByteArray key = [] { QFile f(keyFile()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QVERIFY(QFile::remove(keyFile()));
        QStringList log;
        g_log = &log;
        // The handler is in place just while Settings is built, since that is when the passwords
        // are read and the message is logged. It is put back before the checks, which may leave
        // the function early.
        const auto previous = qInstallMessageHandler(captureLog);
        Settings config(env->settingsFile());
        qInstallMessageHandler(previous);
        g_log = nullptr;
        // A password that can't be opened reads as empty, never as its sealed text, and
        // savedPasswordUnreadable() tells this apart from no password at all.
        QCOMPARE(config.text(SettingKey::LoginPassword), QString());
        QCOMPARE(config.text(SettingKey::MailPassword), QString());
        QVERIFY(config.savedPasswordUnreadable());
        const QStringList told = log.filter(QStringLiteral("请重新输入"));
        // Two passwords can't be opened, but there is one request to enter them again, and it
        // names the login password's key.
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().contains(QLatin1String(Keys::LoginPassword)));
        // The first 12 characters of the sealed text are enough to recognise it in any line.
        for (const QString& line : log)
            QVERIFY2(!line.contains(QString::fromLatin1(sealed.left(12))), qPrintable(line));

        // With the key back, the same value opens again.
        QFile restore(keyFile());
        QVERIFY(restore.open(QIODevice::WriteOnly));
        restore.write(key);
        restore.close();
        // Back to reading and writing by the owner alone, the state keyFileIsPrivate() expects of
        // this file.
        QVERIFY(restore.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        // The sealed values in the file were left as they were while the key was missing, so
        // reload() opens them again and clears the flag.
        config.reload();
        QCOMPARE(config.text(SettingKey::LoginPassword), QStringLiteral("secret-123"));
        QVERIFY(!config.savedPasswordUnreadable());
    }

    // A careful user's copies stay, whatever their names; what a save left unfinished goes,
    // once no save can be writing it.
    void onlyUnfinishedSavesRemoved()
    {
        env->writeSettings("[show]\npasswd=1\n");
        const QString path = env->settingsFile();
        // Each call gives a new name, so left and recent are two different files; they differ in
        // age as well, as only left is made old.
        const QString left = SettingsStore::unfinishedSaveName(path);
        const QString recent = SettingsStore::unfinishedSaveName(path);
        QVERIFY(SettingsStore::isUnfinishedSaveOf(path, QFileInfo(left).fileName()));
        // Names a careless pattern would catch: backups, a short random-looking ending, the recent
        // unfinished save, and an unfinished save that belongs to another file.
        const QStringList kept{path + QStringLiteral(".backup"), path + QStringLiteral(".2024v1"), path + QStringLiteral(".Ab12Cd"),
                               path + QStringLiteral(".bak"), recent,
                               env->appFolder() + QStringLiteral("/.other.xdv.partial-save-0123456789abcdef")};
        const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
        // Writes the file and, if asked, dates it an hour back. The flush comes first, because
        // bytes written after setFileTime() would make the file look new again.
        auto write = [&](const QString& f, bool old) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[main]\nlgpasswd=@ByteArray(TUxQMQ==)\n");
            file.flush();
            if (old)
                QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        };
        // All but the recent one are made old, so it is their names that keep them; the recent one
        // is kept by its age.
        for (const QString& f : kept)
            write(f, f != recent);
        write(left, true);
        {
            // A running save holds the lock: the start leaves everything alone.
            QLockFile busy(path + QStringLiteral(".lock"));
            // Takes the lock without waiting, as a running save would. It is released at the end
            // of the block, and the same call to checkAtStart() then removes the leftover.
            QVERIFY(busy.tryLock(0));
            SettingsFile::checkAtStart();
            QVERIFY(QFile::exists(left));
        }
        SettingsFile::checkAtStart();
        QVERIFY(!QFile::exists(left));
        for (const QString& f : kept)
            QVERIFY2(QFile::exists(f), qPrintable(f));
        // checkAtStart() must not leave its own lock file next to the settings.
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("secret-123");
        // Signs with a meaning in form data, a blank, and characters of several UTF-8 bytes: all
        // must survive sealing and opening.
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
        // Base64 alone would hide nothing, so neither the password nor its base64 may be in the
        // file.
        QVERIFY(!text.contains(password.toUtf8().toBase64()));
        Settings config(env->settingsFile());
        QCOMPARE(config.text(SettingKey::LoginPassword), password);
        QCOMPARE(config.text(SettingKey::MailPassword), password);
        // Each protection uses a fresh nonce.
        QVERIFY(Passwords::toStored(password) != Passwords::toStored(password));
    }

    // The notification address is sealed like a password as it is saved; an older file's in
    // the clear reads as written (commas and all) until the window seals it in place, leaving
    // every other byte. Without its key a sealed one reads empty, never as its sealed text.
    void notifyAddressSealed_data()
    {
        QTest::addColumn<QByteArray>("stored");   // empty: sealed from the text
        QTest::addColumn<QString>("text");
        QTest::newRow("in the clear") << QByteArray("https://ntfy.example/topic-secret") << QStringLiteral("https://ntfy.example/topic-secret");
        QTest::newRow("in the clear with commas") << QByteArray("https://h/x?{title},{text}") << QStringLiteral("https://h/x?{title},{text}");
        QTest::newRow("sealed") << QByteArray() << QStringLiteral("https://push.example/hook/KEY-1");
    }
    void notifyAddressSealed()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        // Sealed here and not in the table, because the _data slot runs before init() has built
        // this row's environment.
        if (stored.isEmpty())
            stored = "@ByteArray(" + Passwords::toStored(text) + ")";
        const QByteArray rest = "; mine\n[show]\ntitle=T\n";
        env->writeSettings(rest + "[notify]\nurl=" + stored + "\n");
        Settings config(env->settingsFile());
        QCOMPARE(config.text(SettingKey::NotifyUrl), text);
        // Replaces an address in the clear by its sealed form in the file, and leaves one that is
        // sealed already alone.
        config.sealClearTexts();
        const QByteArray after = fileText();
        QVERIFY(after.startsWith(rest + "[notify]\nurl="));
        // The stored type shows the difference: a sealed value is a byte array, an address in the
        // clear is a string.
        QVERIFY(QSettings(env->settingsFile(), QSettings::IniFormat).value(QStringLiteral("notify/url")).typeId() == QMetaType::QByteArray);
        QVERIFY(!after.contains(text.toUtf8()));
        if (!stored.startsWith("@ByteArray"))
            QVERIFY(after != rest + "[notify]\nurl=" + stored + "\n");
        else
            QCOMPARE(after, rest + "[notify]\nurl=" + stored + "\n");   // sealed already: untouched
        // A new Settings opens the sealed value from the file, so sealing has not changed the
        // address.
        QCOMPARE(Settings(env->settingsFile()).text(SettingKey::NotifyUrl), text);
        // Saved anew: sealed again, with a fresh nonce.
        QVERIFY(config.set(SettingKey::NotifyUrl, text + QStringLiteral("/2")));
        QVERIFY(!fileText().contains("push.example") && !fileText().contains("ntfy.example"));
        QCOMPARE(Settings(env->settingsFile()).text(SettingKey::NotifyUrl), text + QStringLiteral("/2"));
        // From here on the address can't be opened. It has to read as empty, since its sealed text
        // would otherwise be used as an address.
        QVERIFY(QFile::remove(keyFile()));
        const Settings keyless(env->settingsFile());
        QCOMPARE(keyless.text(SettingKey::NotifyUrl), QString());
    }

    void plainBase64PasswordStillLoads()
    {
        // Base64 of the bare password without any sealing: the value has to be recognised as such
        // and decoded, where a sealed one would need the key.
        env->writeSettings("[main]\nlgpasswd=@ByteArray(" + QByteArray("old&pass").toBase64() + ")\n");
        Settings config(env->settingsFile());
        QCOMPARE(config.text(SettingKey::LoginPassword), QStringLiteral("old&pass"));
    }

    void tamperedPasswordIsNotOpened()
    {
        // The base64 is undone first, so that the change hits a sealed byte and the result is
        // still valid base64.
        QByteArray sealed = QByteArray::fromBase64(Passwords::toStored(QStringLiteral("abc")));
        // Flips the lowest bit of the last byte, the smallest change there is.
        sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
        QVERIFY(Passwords::fromStored(sealed.toBase64()) != QStringLiteral("abc"));
    }

    void keyFileIsPrivate()
    {
        // Called for its side effect: sealing needs the key, so the key file exists afterwards.
        // The result is not used.
        Passwords::toStored(QStringLiteral("x"));
        const QString key = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/miaolu/passwd.key");
        QVERIFY(QFile::exists(key));
        // Keeps just the read and write bits of group and others; none of them may be set. The
        // owner's bits are masked out and not judged here.
        QCOMPARE(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }
};

// The main() made here has no window system, so the messages for the user are checked through the
// sink and not as dialogs.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
