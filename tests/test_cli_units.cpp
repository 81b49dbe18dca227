// The headless program's parts in-process: the command line, what it hands the run,
// and the three output formats read back.
#include "cli/cliapp.h"
#include "cli/cliformat.h"
#include "cli/clioptions.h"
#include "core/base/messages.h"
#include "core/settings/settingsfile.h"
#include "tests/test_cli_support.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Cli;

namespace {
// Flattens both halves of a run's setup into one line, so a test compares a single string and a
// failure shows the differing part in place. The two keyword filters are split between the
// structs: the switch is in RunChoices, the text in LiveFilters. The last seven values go into one
// multi-argument arg() call, which substitutes them in a single pass, so a percent sign in a
// keyword would not be taken for a placeholder.
QString describe(const RunChoices& c, const LiveFilters& f)
{
    // A switched-off filter prints as a dash whatever text it still holds, while a switched-on one
    // with empty text prints its empty value. The brackets around keywords make that case, and
    // leading or trailing blanks, visible.
    auto onOff = [](bool on, const QString& value) { return on ? value : QStringLiteral("-"); };
    return QStringLiteral("cat=%1 sort=%2 dir=%3 pages=%4 price=%5 copies=%6 people=%7 exclude=%8 require=%9")
        .arg(c.categoryId)
        .arg(c.sortKind)
        .arg(c.sortOrder, onOff(c.pageLimit, c.pageLimitText),
             onOff(c.priceFilter, QStringLiteral("%1..%2").arg(c.minPrice).arg(c.maxPrice)),
             onOff(f.keepCopies, f.keepCopiesText), onOff(f.keepPeople, f.keepPeopleText),
             onOff(c.excludeFilter, QLatin1Char('[') + f.exclude + QLatin1Char(']')),
             onOff(c.requireFilter, QLatin1Char('[') + f.require + QLatin1Char(']')));
}

// Rows chosen to strain the three formats, each with ten cells in the order of fieldNames(). The
// first has double-width characters. The second has a comma and quotes inside the name, and empty
// cells. The third has a line break, a tab, backslashes, a cell of two quotes, a cell that is just
// a comma, a combining accent and a control character. CSV and JSON must give these back
// unchanged; the table is allowed to blank the line breaks, tab and control character.
QList<QStringList> sampleRows()
{
    return {
        {QStringLiteral("81331"), QStringLiteral("USB防晒霜"), QStringLiteral("http://h/thumb/81331.png"),
         QStringLiteral("704.90"), QStringLiteral("704.90"), QStringLiteral("999"), QStringLiteral("1001"),
         QStringLiteral("申请成功"), QStringLiteral("demo"), QStringLiteral("http://h/81331.html")},
        {QStringLiteral("1"), QStringLiteral("Kindle保护套, \"限量\"版"), QString(), QStringLiteral(".50"), QString(),
         QStringLiteral("20"), QString(), QString(), QStringLiteral("妙鹿小鹿"), QStringLiteral("http://h/1.html")},
        {QStringLiteral("2"), QStringLiteral("two\r\nlines,\ttab"), QStringLiteral("\\back\\slash"),
         QStringLiteral("\"\""), QStringLiteral(","), QStringLiteral("e\u0301t\u00e9"), QStringLiteral("\u0001"),
         QStringLiteral("已申请"), QStringLiteral("ＡＢ"), QStringLiteral("http://h/2.html?a=1&b=\"2\"")},
    };
}
}

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table for
// the slot it is named after. The functions under test are called directly in this process,
// without starting miaolu-cli; the only child process is the shell that writes to a FIFO in
// passwordFifo().
class TestCliUnits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The run column is a line in the form describe() builds, and the other column holds the
    // format name and the dry-run flag. Values must be streamed in the order the columns are
    // added; plain string literals are stored as QString.
    void acceptedOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("other");

        // The line for default-constructed choices and filters, which an empty command line must
        // leave as they are. Sort 1 with direction 1 is what the options spell as online and desc.
        const QString plain = QStringLiteral("cat=0 sort=1 dir=1 pages=- price=- copies=- people=- exclude=- require=-");
        QTest::newRow("nothing: the window's start values, filters off")
            << QStringList{} << plain << "table dry=0";
        QTest::newRow("category and sort kinds")
            << QStringList{"--category", "10", "--sort", "popular"}
            << "cat=10 sort=4 dir=1 pages=- price=- copies=- people=- exclude=- require=-" << "table dry=0";
        // Uses the --name=value spelling, where other rows give the value as a separate argument.
        // Both price and asc map to 2, but in different fields: the sort kind is a number and the
        // direction a string.
        QTest::newRow("price kind ascending")
            << QStringList{"--sort=price", "--order=asc"}
            << "cat=0 sort=2 dir=2 pages=- price=- copies=- people=- exclude=- require=-" << "table dry=0";
        QTest::newRow("copies kind, descending given")
            << QStringList{"--sort", "copies", "--order", "desc"}
            << "cat=0 sort=3 dir=1 pages=- price=- copies=- people=- exclude=- require=-" << "table dry=0";
        QTest::newRow("page limit and thresholds")
            << QStringList{"--pages", "3", "--min-copies", "20", "--max-applicants", "1000"}
            << "cat=0 sort=1 dir=1 pages=3 price=- copies=20 people=1000 exclude=- require=-" << "table dry=0";
        // Zero has to be told apart from an absent option: it prints as 0 here, where an unset
        // threshold prints as a dash.
        QTest::newRow("zero thresholds are thresholds")
            << QStringList{"--min-copies", "0", "--max-applicants", "0"}
            << "cat=0 sort=1 dir=1 pages=- price=- copies=0 people=0 exclude=- require=-" << "table dry=0";
        QTest::newRow("price range")
            << QStringList{"--price", "0-10000"}
            << "cat=0 sort=1 dir=1 pages=- price=0..10000 copies=- people=- exclude=- require=-" << "table dry=0";
        // Blanks around either bound are dropped, so " 10 - 20 " gives 10..20. Keywords, in the
        // next row, keep theirs.
        QTest::newRow("price range with blanks")
            << QStringList{"--price", " 10 - 20 "}
            << "cat=0 sort=1 dir=1 pages=- price=10..20 copies=- people=- exclude=- require=-" << "table dry=0";
        // The asterisks and the outer blanks arrive exactly as typed; the parser neither splits
        // nor trims these two texts.
        QTest::newRow("keywords as typed into the fields")
            << QStringList{"--exclude", "手机* *配件", "--require", " LED "}
            << "cat=0 sort=1 dir=1 pages=- price=- copies=- people=- exclude=[手机* *配件] require=[ LED ]"
            << "table dry=0";
        // Giving the option is what turns the filter on, not the text in it, hence exclude=[]
        // rather than a dash.
        QTest::newRow("an empty keyword field switches the filter on and drops nothing")
            << QStringList{"--exclude", ""}
            << "cat=0 sort=1 dir=1 pages=- price=- copies=- people=- exclude=[] require=-" << "table dry=0";
        QTest::newRow("format and dry run")
            << QStringList{"--format", "json", "--dry-run"} << plain << "json dry=1";
        // Mixes the two spellings on purpose: a later --format=csv beats an earlier --format json,
        // and --category=3 beats --category 2.
        QTest::newRow("the last of a repeated option counts")
            << QStringList{"--format", "json", "--format=csv", "--category", "2", "--category=3"}
            << "cat=3 sort=1 dir=1 pages=- price=- copies=- people=- exclude=- require=-" << "csv dry=0";
    }
    void acceptedOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, run);
        QFETCH(QString, other);
        const ParseResult parsed = parseOptions(arguments);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // No option sets these two strings, so they must come out of runChoicesFor() as they went
        // in. The markers T and R show that the saved choices are carried over rather than rebuilt
        // from defaults.
        RunChoices saved;
        saved.listTemplate = QStringLiteral("T");
        saved.rootUrl = QStringLiteral("R");
        const RunChoices c = runChoicesFor(parsed.options, saved);
        QCOMPARE(describe(c, liveFiltersFor(parsed.options, LiveFilters())), run);
        QCOMPARE(QStringLiteral("%1 dry=%2").arg(formatName(parsed.options.format)).arg(int(c.dryRun)), other);
        QCOMPARE(c.listTemplate, QStringLiteral("T"));
        QCOMPARE(c.rootUrl, QStringLiteral("R"));
    }

    // What the window saved holds where no option says otherwise; an option replaces only its own.
    void optionsOverTheSavedChoices_data()
    {
        // Same layout as acceptedOptions_data(), but measured against a saved state in which most
        // filters are already on.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("run");
        // Must stay in step with the fields optionsOverTheSavedChoices() fills in by hand. A
        // change to one without the other makes the row without arguments fail.
        const QString saved = QStringLiteral("cat=2 sort=2 dir=2 pages=3 price=10..500 copies=20 people=- exclude=[手机] require=-");
        QTest::newRow("none") << QStringList{} << saved;
        QTest::newRow("a category") << QStringList{"--category", "5"}
                                    << "cat=5 sort=2 dir=2 pages=3 price=10..500 copies=20 people=- exclude=[手机] require=-";
        // Only sort changes, from 2 to 1. The direction stays at the saved 2 and does not fall
        // back to the 1 used when nothing is saved.
        QTest::newRow("a sort kind keeps the saved order") << QStringList{"--sort", "online"}
                                                            << "cat=2 sort=1 dir=2 pages=3 price=10..500 copies=20 people=- exclude=[手机] require=-";
        QTest::newRow("fewer pages, more copies") << QStringList{"--pages", "1", "--min-copies", "50"}
                                                  << "cat=2 sort=2 dir=2 pages=1 price=10..500 copies=50 people=- exclude=[手机] require=-";
        // The new word replaces the saved one and is not added to it, and a threshold that was off
        // (people=-) is switched on by its option alone.
        QTest::newRow("other words, a price, a threshold switched on")
            << QStringList{"--exclude", "配件", "--price", "0-100", "--max-applicants", "900"}
            << "cat=2 sort=2 dir=2 pages=3 price=0..100 copies=20 people=900 exclude=[配件] require=-";
    }
    void optionsOverTheSavedChoices()
    {
        QFETCH(QStringList, arguments);
        // Builds the saved state by hand. The numbers for pages and copies are kept as text next
        // to a switch of their own, and the exclude switch is set here while its word goes into
        // the filters below.
        RunChoices c;
        c.categoryId = 2;
        c.sortKind = 2;
        c.sortOrder = QStringLiteral("2");
        c.pageLimit = true;
        c.pageLimitText = QStringLiteral("3");
        c.priceFilter = true;
        c.minPrice = 10;
        c.maxPrice = 500;
        c.excludeFilter = true;
        LiveFilters f;
        f.keepCopies = true;
        f.keepCopiesText = QStringLiteral("20");
        f.exclude = QStringLiteral("手机");
        const ParseResult parsed = parseOptions(arguments);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // QTEST compares the result with the current row's run column, so no separate fetch of
        // that column is needed.
        QTEST(describe(runChoicesFor(parsed.options, c), liveFiltersFor(parsed.options, f)), "run");
    }

    // Covers the options that do not show up in describe(): the account, the password source, the
    // settings file and the phrases.
    void accountOptions()
    {
        // The blanks around each value are deliberate. The user name loses them, and the blank
        // Taobao name shrinks to an empty string that still counts as given, so it can be
        // dereferenced below.
        const ParseResult parsed = parseOptions({"--config", "a b.xdv", "--user", " 妙鹿小鹿 ", "--taobao", " ", "--password-env",
                                                 "MY_PW", "--phrases", " 在线等*通过后会立即下单 * 谢谢 "});
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.options.configFile, QStringLiteral("a b.xdv"));
        QCOMPARE(*parsed.options.user, QStringLiteral("妙鹿小鹿"));
        QCOMPARE(*parsed.options.taobao, QString());   // an empty Taobao account is allowed, as in the window
        QCOMPARE(*parsed.options.passwordEnv, QStringLiteral("MY_PW"));
        // The tilde comes back untouched: parsing does not expand it to a home folder.
        QCOMPARE(*parseOptions({"--password-file", "~/pw"}).options.passwordFile, QStringLiteral("~/pw"));
        // Split as the phrase editor does: the ends of the whole text trimmed, the phrases as typed.
        QCOMPARE(*parsed.options.phrases, (QStringList{"在线等", "通过后会立即下单 ", " 谢谢"}));

        // Not given must differ from given but empty. The account values are tested for presence,
        // while the settings file name is a plain string whose empty value means not given; an
        // empty name on the command line is refused, so the two cannot be confused.
        const Options none = parseOptions({}).options;
        QVERIFY(none.configFile.isEmpty() && !none.user && !none.taobao && !none.passwordEnv && !none.phrases);
        QVERIFY(parseOptions({"-h"}).options.help);
        QVERIFY(parseOptions({"--version"}).options.version);
        // Help is recognised after another option too, not only as the sole argument.
        QVERIFY(parseOptions({"--category", "3", "--help"}).options.help);
    }

    // The option column is a piece of text the message must contain to point at the culprit, and
    // words is a piece of its explanation. Both are matched as substrings, so the rest of the
    // wording may change freely.
    void rejectedOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("words");

        QTest::newRow("category above 10") << QStringList{"--category", "11"} << "--category" << "0 to 10";
        QTest::newRow("category not a number") << QStringList{"--category", "all"} << "--category" << "0 to 10";
        QTest::newRow("negative category") << QStringList{"--category=-1"} << "--category" << "0 to 10";
        QTest::newRow("sort kind unknown") << QStringList{"--sort", "newest"} << "--sort" << "online, price, copies or popular";
        QTest::newRow("direction unknown") << QStringList{"--order", "1"} << "--order" << "desc or asc";
        QTest::newRow("no pages") << QStringList{"--pages", "0"} << "--pages" << "from 1";
        QTest::newRow("pages not whole") << QStringList{"--pages", "2.5"} << "--pages" << "from 1";
        QTest::newRow("negative copies") << QStringList{"--min-copies", "-1"} << "--min-copies" << "from 0";
        QTest::newRow("applicants not a number") << QStringList{"--max-applicants", "many"} << "--max-applicants" << "from 0";
        // Well formed but above 2147483647, the largest 32-bit signed value, so it must be refused
        // rather than wrapped to some other number. The message is the one given for a word that
        // is no number.
        QTest::newRow("applicants too large") << QStringList{"--max-applicants", "99999999999"} << "--max-applicants" << "from 0";
        // The upper bound has to be strictly greater, so a range of one price is refused with the
        // same message as a falling one.
        QTest::newRow("equal price bounds") << QStringList{"--price", "100-100"} << "--price" << priceRangeMessage();
        QTest::newRow("falling price bounds") << QStringList{"--price", "10000-0"} << "--price" << priceRangeMessage();
        QTest::newRow("one price bound") << QStringList{"--price", "100"} << "--price" << "MIN-MAX";
        QTest::newRow("price in cents") << QStringList{"--price", "0-9.99"} << "--price" << "MIN-MAX";
        // One above the highest accepted bound, 100000, which the message must name.
        QTest::newRow("price beyond the window's fields") << QStringList{"--price", "0-100001"} << "--price" << "100000";
        QTest::newRow("format unknown") << QStringList{"--format", "xml"} << "--format" << "table, csv or json";
        QTest::newRow("missing value at the end") << QStringList{"--user"} << "--user" << "Missing value";
        // The next option must not be swallowed as the file name; otherwise a forgotten value
        // would silently turn a dry run into a real one.
        QTest::newRow("an option where a value belongs") << QStringList{"--config", "--dry-run"} << "--config" << "wants a value";
        QTest::newRow("blank account") << QStringList{"--user", "  "} << "--user" << "account name";
        QTest::newRow("empty settings file name") << QStringList{"--config="} << "--config" << "file name";
        QTest::newRow("blank phrases") << QStringList{"--phrases", " "} << "--phrases" << "phrase";
        // Each source is valid alone; only the pair is refused.
        QTest::newRow("two password sources") << QStringList{"--password-env", "PW", "--password-file", "pw"} << "--password-file"
                                              << "either";
        QTest::newRow("empty password file name") << QStringList{"--password-file="} << "--password-file" << "file name";
        QTest::newRow("variable name with a blank") << QStringList{"--password-env", "MY PW"} << "--password-env" << "environment variable";
        QTest::newRow("dry run with a value") << QStringList{"--dry-run=yes"} << "--dry-run" << "Unexpected value";
        QTest::newRow("unknown option") << QStringList{"--colour"} << "colour" << "Unknown option";
        // Qt's GUI applications take -platform for themselves. Here it must reach the parser and
        // be refused like other unknown options.
        QTest::newRow("the window's options are not taken") << QStringList{"-platform", "xcb"} << "platform" << "Unknown option";
        // The stray word is reported by its position, here the second argument, and not by its
        // text, because it could be a password. The words column is empty, and since each string
        // contains the empty string, only the position is checked.
        QTest::newRow("a word of its own") << QStringList{"--dry-run", "today"} << "unexpected argument #2" << "";
        // The last of a repeated option counts, but the earlier values are still validated: the
        // valid 2 does not excuse the x before it.
        QTest::newRow("an invalid value among repeated ones") << QStringList{"--pages", "x", "--pages", "2"} << "--pages" << "from 1";
        QTest::newRow("notify a file") << QStringList{"--notify", "file:///etc/passwd"} << "--notify" << "http and https";
        QTest::newRow("notify a script") << QStringList{"--notify", "javascript:alert(1)"} << "--notify" << "http and https";
        QTest::newRow("notify without a host") << QStringList{"--notify", "https://"} << "--notify" << "web address";
        // One second past the upper limit of 3600; the next row shows that a unit suffix is not
        // understood.
        QTest::newRow("a network wait of more than an hour") << QStringList{"--wait-network", "3601"} << "--wait-network"
                                                             << "0 to 3600";
        QTest::newRow("a network wait in minutes") << QStringList{"--wait-network", "5m"} << "--wait-network" << "0 to 3600";
    }
    void rejectedOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, option);
        QFETCH(QString, words);
        const ParseResult parsed = parseOptions(arguments);
        QVERIFY(!parsed.ok());
        QVERIFY2(parsed.error.contains(option), qPrintable(parsed.error));
        QVERIFY2(parsed.error.contains(words), qPrintable(parsed.error));
        // A message must stay on one line, whatever was typed.
        QVERIFY(!parsed.error.contains(QLatin1Char('\n')));
    }

    // Four ways a password can end up on the command line by mistake. All of them must fail to
    // parse, the last because a hyphen does not belong in a variable name, and the message must
    // not echo the word.
    void aPasswordTypedAsAnArgumentIsNotRepeated_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("as a word of its own") << QStringList{"--user", "demo", "s3cr3t-pw"};
        QTest::newRow("as an option") << QStringList{"--password", "s3cr3t-pw"};
        QTest::newRow("as an option with =") << QStringList{"--password=s3cr3t-pw"};
        QTest::newRow("as a variable name") << QStringList{"--password-env", "s3cr3t-pw"};
    }
    void aPasswordTypedAsAnArgumentIsNotRepeated()
    {
        QFETCH(QStringList, arguments);
        const ParseResult parsed = parseOptions(arguments);
        QVERIFY(!parsed.ok());
        // Looks for the first part of the word only, so a message that quotes it shortened fails
        // as well.
        QVERIFY2(!parsed.error.contains(QStringLiteral("s3cr3t")), qPrintable(parsed.error));
    }

    // Ties the help text to the parser by hand: an option added to one has to be added to this
    // list to be covered.
    void helpNamesEveryOption()
    {
        const QString help = helpText();
        for (const char* name : {"--config <FILE>", "--user <NAME>", "--password-env <VAR>", "--password-file <FILE>", "--taobao <NAME>",
                                 "--category <N>", "--sort <KIND>", "--order <DIR>", "--pages <N>", "--min-copies <N>",
                                 "--max-applicants <N>", "--price <MIN-MAX>", "--exclude <TEXT>", "--require <TEXT>",
                                 "--phrases <TEXT>", "--format <table|csv|json>", "--dry-run", "--version",
                                 "online | price | copies | popular", "Usage: miaolu-cli"})
            QVERIFY2(help.contains(QLatin1String(name)), name);
        // The category numbers are named, and the streams' languages said.
        for (int category = 0; category <= 10; ++category) {
            QVERIFY(!categoryName(category).isEmpty());
            // simplified() folds line breaks and runs of blanks into single blanks, so the help
            // may be wrapped or aligned in columns without breaking the match on number and name.
            QVERIFY2(help.simplified().contains(QStringLiteral("%1 %2").arg(category).arg(categoryName(category))),
                     qPrintable(categoryName(category)));
        }
        // Marks the end of the range: 10 is the last category with a name, matching the limit the
        // parser enforces for --category.
        QVERIFY(categoryName(11).isEmpty());
        QVERIFY(help.contains(QStringLiteral("Standard error is in English")));
    }

    // The mode column is an octal permission set, applied to the file before it is read. In rows
    // that expect a refusal the password is empty and words holds part of the message.
    void passwordFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");   // empty: refused
        QTest::addColumn<QString>("words");

        QTest::newRow("first line, owner only") << QByteArray("s3cret pw\nsecond line\n") << 0600 << "s3cret pw" << "";
        // A file its owner can only read is accepted too, and a last line without a line end
        // counts as a whole line.
        QTest::newRow("no line end") << QByteArray("s3cret") << 0400 << "s3cret" << "";
        // The carriage return before the line feed belongs to the line end, not to the password.
        QTest::newRow("written on Windows") << QByteArray("s3cret\r\n") << 0600 << "s3cret" << "";
        QTest::newRow("non-ASCII") << QByteArray("妙鹿密码\n") << 0600 << "妙鹿密码" << "";
        QTest::newRow("others may read it") << QByteArray("s3cret\n") << 0604 << "" << "can be read or written by other users";
        QTest::newRow("the group may read it") << QByteArray("s3cret\n") << 0640 << "" << "can be read or written by other users";
        // Whoever may write it can put in a password of theirs.
        QTest::newRow("others may write it") << QByteArray("s3cret\n") << 0622 << "" << "can be read or written by other users";
        QTest::newRow("the group may write it") << QByteArray("s3cret\n") << 0620 << "" << "can be read or written by other users";
        // Exactly as long as the cap allows, in one-byte characters. The line feed that follows is
        // not counted, so the first row using it passes, and a single extra byte makes the next
        // one fail.
        const QByteArray longest(kPasswordLineMax, 'p');
        QTest::newRow("a first line at the cap") << longest + "\n" << 0600 << QString::fromLatin1(longest) << "";
        // Never cut in silence: a cut password would be one the user never chose.
        QTest::newRow("a first line past the cap") << longest + "q\nsecond\n" << 0600 << "" << "longer than 4096 bytes";
        // The limit also applies when no line end is ever found.
        QTest::newRow("one line past the cap, no line end") << longest + "qq" << 0600 << "" << "longer than 4096 bytes";
        // An empty first line is a refusal; the reader does not go on to the second line in search
        // of a password.
        QTest::newRow("empty first line") << QByteArray("\ns3cret\n") << 0600 << "" << "no password";
        QTest::newRow("empty file") << QByteArray() << 0600 << "" << "no password";
    }
    void passwordFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pw"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // The permissions are set explicitly because those of a newly created file depend on the
        // umask of whoever runs the test.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QString read;
        const QString error = readPasswordFile(path, &read);
        if (password.isEmpty()) {
            // A refusal names the option, stays on one line, does not reveal the file's content
            // and leaves the output string empty, so a caller that overlooks the error has no
            // password to use.
            QVERIFY2(error.startsWith(QStringLiteral("--password-file: ")) && error.contains(words), qPrintable(error));
            QVERIFY(!error.contains(QLatin1Char('\n')));
            QVERIFY2(!error.contains(QStringLiteral("s3cret")), qPrintable(error));
            QVERIFY(read.isEmpty());
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(read, password);
        }
    }
    // Covers a missing path, a folder and a character device. /dev/null could be opened and read
    // without trouble, so it is the kind of file that has to be checked, not just whether opening
    // works.
    void passwordFileThatIsNoFile()
    {
        QTemporaryDir dir;
        QString read;
        QVERIFY(readPasswordFile(dir.filePath(QStringLiteral("missing")), &read).contains(QStringLiteral("can't be read")));
        QVERIFY(readPasswordFile(dir.path(), &read).contains(QStringLiteral("is neither a file nor a pipe")));
        QVERIFY(readPasswordFile(QStringLiteral("/dev/null"), &read).contains(QStringLiteral("is neither a file nor a pipe")));
        QVERIFY(read.isEmpty());
    }

    // A FIFO no one writes to is opened without blocking and waited for no longer than asked.
    void passwordFifo_data()
    {
        // Permissions are judged for a FIFO as for a file: the row with 0622 must be refused for
        // its mode, not for the missing writer.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("written");   // nothing: no writer comes
        QTest::addColumn<QString>("words");
        QTest::newRow("no writer") << 0600 << QByteArray() << "no password came from";
        QTest::newRow("others may write it") << 0622 << QByteArray() << "can be read or written by other users";
        QTest::newRow("a writer with the line") << 0600 << QByteArray("fifo pw\n") << "";
        QTest::newRow("a writer that closes without a line end") << 0600 << QByteArray("fifo pw") << "";
    }
    void passwordFifo()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, written);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pw"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // mkfifo() masks its mode with the umask: under 022, a request for 0622 would leave 0600
        // and the permission row would test nothing. chmod() is not masked, so the mode is set in
        // a second step.
        QVERIFY(::chmod(QFile::encodeName(fifo).constData(), mode_t(mode)) == 0);
        QProcess writer;
        if (!written.isEmpty()) {
            // The text and the path are passed as the shell's $1 and $2, so they need no quoting
            // of their own; the extra sh fills $0. printf '%s' adds no line end, which the last
            // row relies on. Opening the FIFO for writing blocks in the shell until a reader opens
            // it, so the child may start before the read below.
            writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"),
                                                QString::fromUtf8(written), fifo});
            QVERIFY(writer.waitForStarted());
        }
        QElapsedTimer took;
        took.start();
        QString read;
        // Without a writer 200 ms is enough to see the wait run out. With one, the generous limit
        // keeps a slow start of the shell on a busy machine from looking like a missing password.
        const QString error = readPasswordFile(fifo, &read, written.isEmpty() ? 200 : CliTest::kProcessLimitMs);
        if (words.isEmpty()) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(read, QStringLiteral("fifo pw"));
            QVERIFY(writer.waitForFinished());
        } else {
            QVERIFY2(error.contains(words), qPrintable(error));
            // Far above the 200 ms asked for, so a loaded machine does not fail the test, yet low
            // enough to show that the given limit was used and not a much longer one.
            QVERIFY(took.elapsed() < 10000);
        }
    }

    // "-" is standard input: a pipe from another program, never a terminal.
    void passwordFromStandardInput()
    {
        // Puts a pipe in place of descriptor 0 for the length of one call. The original is kept as
        // a duplicate so it can be put back for the tests that follow.
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        const int savedStdin = ::dup(0);
        QVERIFY(::dup2(pipeEnds[0], 0) == 0);
        ::close(pipeEnds[0]);
        // So few bytes fit into the pipe's buffer, so the write returns although nothing is
        // reading yet. The write end is closed before the read, which lets the reader meet the end
        // of the input.
        QVERIFY(::write(pipeEnds[1], "piped pw\nrest\n", 15) == 15);
        ::close(pipeEnds[1]);
        QString read;
        const QString error = readPasswordFile(QStringLiteral("-"), &read, 1000);
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
        // Checked only after standard input has been restored: a failing QVERIFY2 returns from the
        // function at once and would otherwise leave the pipe in place for later tests.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read, QStringLiteral("piped pw"));
    }

    // Width is counted in terminal columns, not characters: most letters take one, East Asian wide
    // and fullwidth ones two, combining marks none.
    void displayWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << "demo 1" << 6;
        QTest::newRow("chinese") << "妙鹿" << 4;
        // Six Latin letters and three Chinese characters: 6 + 3 * 2 = 12.
        QTest::newRow("mixed") << "iPhone手机壳" << 12;
        QTest::newRow("chinese punctuation") << "，。：" << 6;
        QTest::newRow("fullwidth latin") << "ＡＢ" << 4;
        QTest::newRow("combining accent") << "e\u0301" << 1;
        QTest::newRow("hangul") << "한국" << 4;
        // The first character is a surrogate pair in a QString, two code units for one character
        // of width 2. With the x that makes 3, which holds only if the pair is measured as one.
        QTest::newRow("beyond the basic plane") << QString::fromUcs4(U"\U00020000x") << 3;
        QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600") << 2;
    }
    void displayWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        // The namespace is needed: inside the class the bare name would find this slot and not the
        // function under test.
        QCOMPARE(Cli::displayWidth(text), width);
    }

    // What would steer a terminal or reorder a line goes; the text's own characters stay.
    void controlsRemoved_data()
    {
        // The cell column is for text that goes into one field, the output column for text that
        // may run over several lines. The two differ only in how they treat line ends.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");     // withoutControls
        QTest::addColumn<QString>("output");   // terminalSafe
        QTest::newRow("plain, with a combining accent") << "USB防晒霜 e\u0301" << "USB防晒霜 e\u0301" << "USB防晒霜 e\u0301";
        // Only the control characters themselves go. The rest of the sequence stays as harmless
        // visible text, so ESC [2J leaves [2J behind.
        QTest::newRow("an escape sequence and a bell") << "\x1b]0;t\x07\x1b[2J清屏" << "]0;t[2J清屏" << "]0;t[2J清屏";
        QTest::newRow("DEL and the one-character CSI") << "a\x7f\u009b31mb" << "a31mb" << "a31mb";
        QTest::newRow("right-to-left override") << "礼盒\u202Egpj.exe" << "礼盒gpj.exe" << "礼盒gpj.exe";
        // Twelve controls, each followed by one letter from a to l, so a control that slips
        // through shows by its place in the alphabet.
        QTest::newRow("every bidirectional control")
            << "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl"
            << "abcdefghijkl" << "abcdefghijkl";
        // Joiners are invisible too but change what the text says: U+200D binds the two emoji into
        // one picture. Arabic letters carry their direction themselves and are ordinary text.
        QTest::newRow("joiners and right-to-left letters stay") << "\U0001F468\u200D\U0001F469 a\u200Cb \u0645\u0631\u062D\u0628\u0627"
                                                               << "\U0001F468\u200D\U0001F469 a\u200Cb \u0645\u0631\u062D\u0628\u0627"
                                                               << "\U0001F468\u200D\U0001F469 a\u200Cb \u0645\u0631\u062D\u0628\u0627";
        // A cell loses both kinds of line end. An output keeps CR LF and LF but drops the lone CR
        // inside "li\rnes", which would send the cursor back to the line's start and let later
        // text cover earlier text.
        QTest::newRow("line ends: kept in an output only") << "two\r\nli\rnes\n" << "twolines" << "two\r\nlines\n";
    }
    void controlsRemoved()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QFETCH(QString, output);
        QCOMPARE(Cli::withoutControls(text), cell);
        QCOMPARE(Cli::terminalSafe(text), output);
        // A row's fields are cleaned the same way, for the window's export as for the output.
        TrialItem item;
        item.name = text;
        QCOMPARE(fieldsOf(item, QStringLiteral("u")).at(1), cell);
    }

    // Reads the table back through CliTest::tableRows(), which cuts each line at the display
    // columns of the header's names. A column padded by character count instead of width would put
    // text into the wrong cell and fail the comparison.
    void tableAlignsByDisplayWidth()
    {
        const QList<QStringList> rows = sampleRows();
        const QString table = formatTable(rows);
        QVERIFY(table.endsWith(QLatin1Char('\n')));
        const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header and the rule under it account for the two extra lines. The count also shows
        // that the line break inside the third row's name did not split its line.
        QCOMPARE(lines.size(), rows.size() + 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("id  ")), qPrintable(lines.at(0)));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("--")));
        for (const QString& line : lines)
            QVERIFY2(!line.endsWith(QLatin1Char(' ')), qPrintable(line));
        bool ok = false;
        QList<QStringList> expected;
        // The loop works on copies, because the cells are rewritten to what a table can show. CR
        // and LF become a blank each, so "two\r\nlines,\ttab" turns into "two  lines, tab" with
        // two blanks after the first word. Trimming matches tableRows(), which trims what it cuts
        // out, and empties the cell that held just a control character.
        for (QStringList row : rows) {
            // A terminal line holds no line breaks or tabs: they become blanks.
            for (QString& cell : row)
                cell = cell.replace(QLatin1Char('\r'), QLatin1Char(' '))
                           .replace(QLatin1Char('\n'), QLatin1Char(' '))
                           .replace(QLatin1Char('\t'), QLatin1Char(' '))
                           .replace(QChar(1), QLatin1Char(' '))
                           .trimmed();
            expected << row;
        }
        QCOMPARE(CliTest::tableRows(table, &ok), expected);
        QVERIFY(ok);
        // With no rows the columns shrink to the width of their names, and the header and rule are
        // still printed.
        QCOMPARE(formatTable({}), QStringLiteral("id  name  thumbnail  value  refund  copies  applicants  status  user  link\n"
                                                 "--  ----  ---------  -----  ------  ------  ----------  ------  ----  ----\n"));
    }

    // Splits the sample rows one by one so that a failure names the feature that broke, then tries
    // them together. These rows also feed jsonReadsBack().
    void csvReadsBack_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("none") << QList<QStringList>{};
        QTest::newRow("plain and chinese") << sampleRows().mid(0, 1);
        QTest::newRow("quotes and commas inside names") << sampleRows().mid(1, 1);
        QTest::newRow("line breaks, tabs and control characters") << sampleRows().mid(2, 1);
        QTest::newRow("all") << sampleRows();
    }
    void csvReadsBack()
    {
        QFETCH(QList<QStringList>, rows);
        const QString csv = formatCsv(rows);
        bool ok = false;
        QList<QStringList> records = CliTest::csvRecords(csv, &ok);
        // Has to come before the header is taken off: csvRecords() returns an empty list for
        // malformed text, and takeFirst() must not be called on an empty list.
        QVERIFY2(ok, qPrintable(csv));
        QCOMPARE(records.takeFirst(), fieldNames());
        QCOMPARE(records, rows);
        // Checks the escaping literally: a quote inside a quoted field is doubled. The second half
        // lets the data sets without the Kindle row pass.
        QVERIFY(csv.contains(QStringLiteral("\"Kindle保护套, \"\"限量\"\"版\"")) || !rows.contains(sampleRows().at(1)));
        QVERIFY2(csv.startsWith(QStringLiteral("id,name,thumbnail,value,refund,copies,applicants,status,user,link\r\n")),
                 qPrintable(csv));
    }

    void jsonReadsBack_data()
    {
        // Reuses the CSV rows, so the column name must stay the same in both tests.
        csvReadsBack_data();
    }
    void jsonReadsBack()
    {
        QFETCH(QList<QStringList>, rows);
        const QString json = formatJson(rows);
        bool ok = false;
        QCOMPARE(CliTest::jsonRows(json.toUtf8(), &ok), rows);
        // The comparison alone is not enough: jsonRows() returns an empty list for malformed
        // output, which would equal the expected rows of the empty data set. It also refuses
        // values that are not strings, so numbers have to be printed as strings.
        QVERIFY2(ok, qPrintable(json));
        QVERIFY(json.endsWith(QLatin1Char('\n')));
    }

    void formatsFollowTheOption()
    {
        const QList<QStringList> rows = sampleRows();
        QCOMPARE(formatRows(Format::Table, rows), formatTable(rows));
        QCOMPARE(formatRows(Format::Csv, rows), formatCsv(rows));
        QCOMPARE(formatRows(Format::Json, rows), formatJson(rows));
    }

    void rowsCarryTheItemInFieldOrder()
    {
        // Each field gets a different value, so two swapped columns cannot go unnoticed. The user
        // is not part of the item but handed to fieldsOf() separately, and pageUrl must not appear
        // in the row.
        TrialItem item;
        item.id = QStringLiteral("1");
        item.name = QStringLiteral("n");
        item.thumbnail = QStringLiteral("http://h/t.png");
        item.value = QStringLiteral("v");
        item.refund = QStringLiteral("r");
        item.copies = QStringLiteral("c");
        item.applicants = QStringLiteral("a");
        item.status = QStringLiteral("s");
        item.link = QStringLiteral("https://h/l");
        item.pageUrl = QStringLiteral("not printed");
        QCOMPARE(fieldsOf(item, QStringLiteral("u")), (QStringList{"1", "n", "http://h/t.png", "v", "r", "c", "a", "s", "u", "https://h/l"}));
        QCOMPARE(fieldNames(), (QStringList{"id", "name", "thumbnail", "value", "refund", "copies", "applicants", "status",
                                            "user", "link"}));
    }

    // Messages written as rich text for the window have to lose their markup on a terminal. Most
    // rows call the real message functions, so a change of wording there has to be repeated in the
    // plain column.
    void messagesForATerminal_data()
    {
        QTest::addColumn<QString>("rich");
        QTest::addColumn<QString>("plain");
        QTest::newRow("price range") << "<font color='red' size=5><B>价格区间不正确，确保后一个价格大于前一个</B></font>"
                                     << "价格区间不正确，确保后一个价格大于前一个";
        QTest::newRow("settings file missing") << Messages::missingSettings() << "程序文件缺少，请重新安装程序或者联系客服QQ:88886666解决";
        QTest::newRow("database unusable") << Messages::databaseUnusable() << "程序因计算机权限无法安装，请联系客服QQ:88886666解决";
        // The support line first, then the file and why.
        QTest::newRow("database refused where it lives")
            << Messages::databaseFailed(QStringLiteral("/home/a/Miaolul/mlaumiaolu.dll"), QStringLiteral("无法建立数据文件夹 /home/a/Miaolul：…"),
                                        QStringLiteral("12345"))
            << "程序因计算机权限无法安装，请联系客服QQ:12345解决无法使用数据库文件 /home/a/Miaolul/mlaumiaolu.dll：无法建立数据文件夹 "
               "/home/a/Miaolul：…。申请记录都在这个文件里，程序不会换用别的文件。请按上面的原因处理后再启动程序。";
        QTest::newRow("no page count") << Messages::noPageCount() << "获取博信商品页数失败，请稍后点开始申请按钮重新开始申请。";
    }
    void messagesForATerminal()
    {
        QFETCH(QString, rich);
        QFETCH(QString, plain);
        QCOMPARE(plainText(rich), plain);
    }

    // The answer is carried as an int and cast back in the test, which spares the enum from being
    // registered as a type for test data.
    void itemOutcomes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("applied") << int(TrialItem::Answer::Applied) << "申请成功" << false << "applied";
        QTest::newRow("applied before") << int(TrialItem::Answer::Already) << "已申请" << false << "applied before";
        // The site's own words are quoted and cleaned first: the escape character is gone and the
        // visible [2J remains.
        QTest::newRow("refused, in the site's words") << int(TrialItem::Answer::Refused) << "商品不存在\x1b[2J" << false
                                                      << "refused: \"商品不存在[2J\"";
        QTest::newRow("no status") << int(TrialItem::Answer::Failed) << "" << false << "failed: the site's answer carried no status";
        QTest::newRow("dry run") << int(TrialItem::Answer::NotSent) << "" << true << "listed, not applied (dry run)";
    }
    void itemOutcomes()
    {
        QFETCH(int, answer);
        QFETCH(QString, state);
        QFETCH(bool, dryRun);
        QFETCH(QString, outcome);
        TrialItem item;
        item.answer = TrialItem::Answer(answer);
        item.status = state;
        QCOMPARE(itemOutcome(item, dryRun), outcome);
    }

    // The reasons are the raw log lines the filters leave, and dropOutcome() has to recognise each
    // one by its text. Rewording a filter's line therefore needs a matching change there.
    void dropOutcomes_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("details") << "shangpin_info_has_empty_soquit" << "dropped: details missing on the item page";
        // The filters' log lines, said in English with the number they held.
        QTest::newRow("copies") << "保留份数低于设置的数量20,因此采集下一个" << "dropped: 20 copies or fewer (--min-copies)";
        // The number is picked out of the log line, 500 in this row, and the message names the
        // option that set the limit.
        QTest::newRow("applicants") << "人数低于设置的数量500,因此采集下一个" << "dropped: 500 applicants or more (--max-applicants)";
        QTest::newRow("price") << "价格不再此区间 因此退出10000" << "dropped: its price 10000 is outside --price";
        // Recognised by the prefix in front. The word that matched stays out of the message, which
        // names only the option.
        QTest::newRow("exclude") << "paichu_ 手机壳 12::30" << "dropped: an excluded keyword (--exclude)";
        QTest::newRow("require") << "zhi_ 台灯 12::30" << "dropped: no required keyword (--require)";
    }
    void dropOutcomes()
    {
        QFETCH(QString, reason);
        QFETCH(QString, outcome);
        QCOMPARE(dropOutcome(reason), outcome);
    }
};

// Runs the tests under a QCoreApplication, so no display or platform plugin is needed. The moc
// file below has to be included because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCliUnits)
#include "test_cli_units.moc"
