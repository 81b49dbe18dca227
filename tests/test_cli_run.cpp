// The built miaolu-cli as a process against the stand-in site: exit statuses, the three
// formats, dry runs, signals, the account it uses and where its password never shows.
#include "tests/test_cli_support.h"

#include <QDirIterator>
#include <QUrlQuery>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace CliTest;

namespace {
// The CLI and every process below it, from the parent links in /proc.
QList<qint64> processTree(qint64 root)
{
    // A process's stat file names its parent but not its children, so one full pass over /proc
    // builds the reverse map first. One parent can have several children, hence the multi-hash.
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        // Entries such as "self" or "sys" are not numbers; the conversion then leaves isPid false
        // and they are passed over.
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process can end between the folder listing and this open. It is then left out rather
        // than failing the test.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...: the name may hold blanks, so read after its closing parenthesis.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // With "42 (a b) S 7 1", the text after ") " splits into "S", "7", "1", so process 42 is
        // filed under parent 7. A stat that read as empty splits into a single empty piece and is
        // dropped here.
        if (rest.size() > 1)
            children.insert(rest.at(1).toLongLong(), pid);
    }
    // The list grows while it is walked: children go to the end and have their own children looked
    // up when the index reaches them. The loop ends once the last entries add nothing. The root is
    // in the result even if it has already gone from /proc.
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.values(tree.at(i));
    return tree;
}

// Gives an empty array when the file can't be opened, because the process has ended or the system
// refuses. A search for a secret in that result finds nothing, so a caller that needs proof that
// the file was read must look for something known to be in it.
QByteArray procFile(qint64 pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum Setup { Plain, NoSavedAccount, ErrorPage, SiteClosed, EmptyCatalogue, ListPageError, ListPageMissing, KeyGone, SettingsNotText, SettingsFormatError,
            PasswordFileMine, PasswordFileShared, PasswordFileWritable, KeyOpenToOthers, KeyFolderOpenToOthers, NoSite,
            SiteElsewhere, KeyReadable, KeyEmpty };
// Where a standard stream of the program goes: the test's QProcess channel, /dev/full, nowhere
// (closed), or a pipe of the test's whose reader is gone from the start or after one line.
enum StreamEnd { Kept, Full, Closed, NoReader, ReaderGoes };
}

class TestCliRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<SingleInstance> windowLock;
    // Counted in cli() and checked in cleanup(). Runs started through run() directly are not
    // counted.
    int settingsWrites = 0;

    // The lookup is dereferenced without a check, so the name must be one of the site's accounts.
    TrialSite::Account account(const QString& name) const { return *site->account(name); }

    // Runs the program with the sandbox's settings file unless arguments name another, and
    // the password in the environment when one is given.
    Result cli(QStringList arguments, const QString& password = QString(), const std::function<void(QProcess&)>& whileRunning = {},
               QProcessEnvironment env = QProcessEnvironment())
    {
        // An empty environment stands for "none given", because a default argument can't refer to
        // the member box.
        if (env.isEmpty())
            env = box->environment();
        // Null and not empty is the test: a default QString() leaves out both the variable and the
        // option, so the program must find its password elsewhere. Rows for the saved password,
        // password files and pipes depend on this.
        if (!password.isNull()) {
            env.insert(kPasswordVar, password);
            arguments << QStringLiteral("--password-env") << kPasswordVar;
        }
        const QString settingsFolder = QFileInfo(box->settingsFile()).absolutePath();
        // The snapshot is taken after the test has prepared its settings, so the test's own writes
        // don't count. A difference is counted instead of checked here, since QVERIFY returns
        // without a value and can't be used in a function that returns a Result.
        const auto before = folderSnapshot(settingsFolder);
        const Result r = run(box->program(), arguments, env, whileRunning);
        if (folderSnapshot(settingsFolder) != before)
            ++settingsWrites;
        return r;
    }
    QStringList withConfig(QStringList arguments) const
    {
        // The sandbox's file goes in front, so an option among the arguments comes after it. The
        // row "settings file missing" gives a second --config and expects that later one to be
        // used.
        return QStringList{QStringLiteral("--config"), box->settingsFile()} + arguments;
    }

private Q_SLOTS:
    void init()
    {
        box = std::make_unique<Sandbox>();
        site = std::make_unique<TrialSite>();
        // 30 items at 8 a page make four list pages, 8 + 8 + 8 + 6. progressShowsEveryItem()
        // expects that 4 in its lines, so the two numbers must change together with it.
        site->setItemCount(30);
        site->setItemsPerPage(8);
        QVERIFY(site->listen());
        QVERIFY(site->writeSettingsFile(box->settingsFile(), account(QStringLiteral("demo"))));
        // The window program runs beside it: the headless one must not need its lock.
        windowLock = std::make_unique<SingleInstance>(QStringLiteral("miaolua"));
        QVERIFY(windowLock->tryAcquire());
        settingsWrites = 0;
    }
    void cleanup()
    {
        QCOMPARE(settingsWrites, 0);   // the settings file is never written
        windowLock.reset();
        site.reset();
        box.reset();
    }

    void exitStatuses_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words");

        const QString right = QStringLiteral("demo123");
        QTest::newRow("walked") << int(Plain) << QStringList{"--pages", "1"} << right << 0 << "all list pages walked";
        QTest::newRow("usage: category") << int(Plain) << QStringList{"--category", "11"} << right << 2 << "--category";
        QTest::newRow("usage: price range") << int(Plain) << QStringList{"--price", "900-30"} << right << 2
                                            << "miaolu-cli: --price: wants a MAX above MIN";
        QTest::newRow("usage: password variable not set")
            << int(Plain) << QStringList{"--password-env", "MIAOLU_TEST_NOT_SET"} << QString() << 2 << "--password-env";
        QTest::newRow("usage: no account given or saved") << int(NoSavedAccount) << QStringList{} << right << 2
                                                          << "miaolu-cli: no --user and no saved \"main/lguser\"";
        QTest::newRow("login: wrong password") << int(Plain) << QStringList{} << QStringLiteral("wrong") << 3 << "login failed: ";
        QTest::newRow("login: the site's error page") << int(ErrorPage) << QStringList{} << right << 3 << "login failed: ";
        QTest::newRow("login: nobody listens") << int(SiteClosed) << QStringList{} << right << 3 << "login failed: ";
        QTest::newRow("no page count: nothing listed") << int(EmptyCatalogue) << QStringList{} << right << 4
                                                       << "no page count: the first list page came without its pager";
        // The first list page is asked again after a wait, as every page: ten in a row, and the
        // site kept failing, with the reason.
        QTest::newRow("list page fails") << int(ListPageError) << QStringList{"--backoff-ms", "1"} << right << 7
                                         << "the site kept failing (HTTP 500)";
        // The site's word that the page is not there: not asked again, and said as the site said it.
        QTest::newRow("first list page answers HTTP 404") << int(ListPageMissing) << QStringList{"--backoff-ms", "1"} << right << 4
                                                          << "no page count: the first list page did not come (HTTP 404)";
        QTest::newRow("settings file missing") << int(Plain) << QStringList{"--config", "/nonexistent/miaoluuto.xdv"} << right << 5
                                               << "miaolu-cli: no settings file at /nonexistent/miaoluuto.xdv";
        // The saved password was sealed with a key that is gone: nothing of it is sent.
        QTest::newRow("usage: saved password can't be read") << int(KeyGone) << QStringList{} << QString() << 2
                                                             << "miaolu-cli: no saved password can be read; give --password-env";
        QTest::newRow("saved password unreadable, --password-env given") << int(KeyGone) << QStringList{"--pages", "1"} << right << 0
                                                                         << "all list pages walked";
        QTest::newRow("settings file not text") << int(SettingsNotText) << QStringList{} << right << 5
                                                << "miaolu-cli: settings file ";
        QTest::newRow("settings file with a format error") << int(SettingsFormatError) << QStringList{} << right << 5
                                                           << "miaolu-cli: settings file ";
        // A scheduled run reads the password from a file only its owner can read.
        QTest::newRow("password from a file only the user reads") << int(PasswordFileMine) << QStringList{"--pages", "1"} << QString()
                                                                  << 0 << "all list pages walked";
        QTest::newRow("usage: password file others can read") << int(PasswordFileShared) << QStringList{} << QString() << 2
                                                              << "can be read or written by other users";
        QTest::newRow("usage: password file others can write") << int(PasswordFileWritable) << QStringList{} << QString() << 2
                                                               << "can be read or written by other users";
        // A key that another user may have swapped in opens nothing; with the password given
        // it is not needed.
        QTest::newRow("password key others may write") << int(KeyOpenToOthers) << QStringList{} << QString() << 5
                                                       << "miaolu-cli: the password key ";
        QTest::newRow("password key in a folder others may write") << int(KeyFolderOpenToOthers) << QStringList{} << QString() << 5
                                                                   << "is not used: other users may write its folder";
        // A new install's settings name no site: one line names the key and the option, and
        // --site gives it for one run (the settings file stays as it was: cleanup checks).
        QTest::newRow("no site address") << int(NoSite) << QStringList{} << right << 5
                                         << "miaolu-cli: no site address: \"weburl/rooturl\" is not set in ";
        QTest::newRow("the site given for one run") << int(NoSite) << QStringList{"--site", "SITE", "--pages", "1"} << right << 0
                                                    << "all list pages walked";
        QTest::newRow("the site given over the saved one") << int(SiteElsewhere) << QStringList{"--site", "SITE", "--pages", "1"}
                                                           << right << 0 << "all list pages walked";
        QTest::newRow("usage: --site not a web address") << int(Plain) << QStringList{"--site", "ftp://127.0.0.1/"} << right << 2
                                                         << "miaolu-cli: --site: wants the site's http or https address";
        QTest::newRow("password key others may read") << int(KeyReadable) << QStringList{} << QString() << 5
                                                      << "is not used: other users may read it";
        // Left empty by a crash: named and made anew; what it sealed is gone.
        QTest::newRow("password key file empty") << int(KeyEmpty) << QStringList{"--pages", "1"} << right << 0
                                                 << "miaolu-cli: the password key file " + QStringLiteral("%1") + " was empty or cut short";
        QTest::newRow("password key refused, --password-env given") << int(KeyOpenToOthers) << QStringList{"--pages", "1"} << right
                                                                    << 0 << "all list pages walked";
    }
    // Standard streams that fail: a full disk under "> today.csv", a stream closed before the
    // program starts (">&-", "2>&-"), a pipe whose reader is gone ("| head -1"). Listed items
    // that could not be written are status 8, with the summary where it can still go; a lost
    // standard error costs its lines only. The run itself goes on in every case.
    void outputThatCantBeWritten_data()
    {
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("a full disk") << int(Full) << int(Kept) << 8;
        QTest::newRow(">&-") << int(Closed) << int(Kept) << 8;
        QTest::newRow("2>&-") << int(Kept) << int(Closed) << 0;
        QTest::newRow(">&- 2>&-") << int(Closed) << int(Closed) << 8;
        QTest::newRow("| with the reader gone before the start") << int(NoReader) << int(Kept) << 8;
        QTest::newRow("2>&1 | with the reader gone before the start") << int(NoReader) << int(NoReader) << 8;
        QTest::newRow("2>&1 | head -1") << int(ReaderGoes) << int(ReaderGoes) << 8;
        QTest::newRow("2> pipe with the reader gone before the start") << int(Kept) << int(NoReader) << 0;
        QTest::newRow("2> pipe read for one line") << int(Kept) << int(ReaderGoes) << 0;
    }
    void outputThatCantBeWritten()
    {
        QFETCH(int, output);
        QFETCH(int, error);
        QFETCH(int, status);
        // The test's own pipe for the rows of a reader: the program writes into it, the test
        // reads it or closes its end.
        struct Pipe
        {
            int ends[2] = {-1, -1};
            ~Pipe()
            {
                for (int fd : ends)
                    if (fd >= 0)
                        ::close(fd);
            }
            void closeReader()
            {
                ::close(ends[0]);
                ends[0] = -1;
            }
        } pipe;
        const bool piped = output >= NoReader || error >= NoReader;
        if (piped) {
            QVERIFY(::pipe2(pipe.ends, O_CLOEXEC) == 0);
            if (output == NoReader || error == NoReader)
                pipe.closeReader();
        }
        QSignalSpy applications(site.get(), &TrialSite::applicationReceived);
        QByteArray firstLine;
        QHash<int, QByteArray> openedAs;   // a descriptor closed at the start, and what it was then
        QProcessEnvironment env = box->environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const QStringList arguments = withConfig({"--pages", "1", "--format", "csv", "--password-env", kPasswordVar});
        const Result r = run(
            box->program(), arguments, env,
            [&](QProcess& p) {
                if (output == ReaderGoes || error == ReaderGoes) {
                    // The first line, then the reader is gone.
                    pollfd in = {pipe.ends[0], POLLIN, 0};
                    while (!firstLine.contains('\n') && ::poll(&in, 1, kProcessLimitMs) == 1) {
                        char bytes[256];
                        const ssize_t n = ::read(pipe.ends[0], bytes, sizeof bytes);
                        if (n <= 0)
                            break;
                        firstLine.append(bytes, n);
                    }
                    pipe.closeReader();
                }
                if (output != Closed && error != Closed)
                    return;
                // Once the run is under way the program has opened its files; an end before
                // that leaves nothing to look at, which the check below tells.
                QEventLoop underWay;
                connect(site.get(), &TrialSite::applicationReceived, &underWay, &QEventLoop::quit);
                connect(&p, &QProcess::finished, &underWay, &QEventLoop::quit);
                QTimer::singleShot(kProcessLimitMs, &underWay, &QEventLoop::quit);
                if (applications.isEmpty() && p.state() == QProcess::Running)
                    underWay.exec();
                for (int fd : {1, 2})
                    if ((fd == 1 ? output : error) == Closed)
                        openedAs.insert(fd, QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(p.processId()).arg(fd)).toUtf8());
            },
            [output, error, writer = pipe.ends[1]] {
                for (const auto& [how, fd] : {std::pair{output, STDOUT_FILENO}, std::pair{error, STDERR_FILENO}}) {
                    if (how == Closed) {
                        ::close(fd);
                    } else if (how == Full) {
                        const int full = ::open("/dev/full", O_WRONLY);
                        if (full >= 0)
                            ::dup2(full, fd);
                    } else if (how >= NoReader) {
                        ::dup2(writer, fd);
                    }
                }
            });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QCOMPARE(r.exitStatus, QProcess::NormalExit);
        QVERIFY2(r.exitCode == status, qPrintable(describe(r)));
        QVERIFY(!site->applications().isEmpty());   // the run itself went on
        // A closed descriptor was taken by nothing of the program's own.
        for (auto it = openedAs.cbegin(); it != openedAs.cend(); ++it)
            QVERIFY2(it.value() == "/dev/null", qPrintable(QStringLiteral("descriptor %1: %2").arg(it.key()).arg(QString::fromUtf8(it.value()))));
        if (output == ReaderGoes || error == ReaderGoes)
            QVERIFY2(firstLine.startsWith("logging in: "), firstLine.constData());
        if (error == Kept) {
            if (status == 8)
                QVERIFY2(r.errText().contains(QStringLiteral("the listed items could not be written to standard output (")),
                         qPrintable(describe(r)));
            QVERIFY2(r.errText().contains(QRegularExpression(QStringLiteral("\nsummary: applied=%1 [^\n]*\n$").arg(site->applications().size()))),
                     qPrintable(describe(r)));
        }
        if (output == Kept) {
            bool ok = false;
            const QList<QStringList> rows = csvRecords(r.outText(), &ok).mid(1);
            QVERIFY2(ok, r.out.constData());
            QCOMPARE(column(rows, Id), appliedIds(*site));
        }
    }
    void exitStatuses()
    {
        QFETCH(int, setup);
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, words);
        switch (Setup(setup)) {
        case Plain: break;
        case NoSite:
        case SiteElsewhere: {
            QSettings file(box->settingsFile(), QSettings::IniFormat);
            file.remove(QStringLiteral("weburl"));
            // Nobody listens there.
            if (Setup(setup) == SiteElsewhere)
                file.setValue(QStringLiteral("weburl/rooturl"), QStringLiteral("http://127.0.0.1:1/"));
            break;
        }
        case NoSavedAccount: box->setSetting(QStringLiteral("main/lguser"), QByteArray()); break;
        case ErrorPage: site->setErrorPageMode(true); break;
        case SiteClosed: site->close(); break;
        case EmptyCatalogue: site->setItemCount(0); break;
        case ListPageError:
        case ListPageMissing: {
            TrialSite::Fault f;
            f.httpStatus = Setup(setup) == ListPageMissing ? 404 : 500;
            site->setFault(TrialSite::Route::List, f);
            break;
        }
        case KeyGone:
            QVERIFY(QFile::remove(box->path(QStringLiteral("config/miaolu/passwd.key"))));
            break;
        case KeyOpenToOthers:
            QVERIFY(::chmod(QFile::encodeName(box->path(QStringLiteral("config/miaolu/passwd.key"))).constData(), 0666) == 0);
            break;
        case KeyReadable:
            QVERIFY(::chmod(QFile::encodeName(box->path(QStringLiteral("config/miaolu/passwd.key"))).constData(), 0640) == 0);
            break;
        case KeyEmpty:
            QVERIFY(QFile(box->path(QStringLiteral("config/miaolu/passwd.key"))).resize(0));
            words = words.arg(box->path(QStringLiteral("config/miaolu/passwd.key")));
            break;
        case KeyFolderOpenToOthers:
            QVERIFY(::chmod(QFile::encodeName(box->path(QStringLiteral("config/miaolu"))).constData(), 0777) == 0);
            break;
        case SettingsNotText:
        case SettingsFormatError: {
            QFile f(box->settingsFile());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(Setup(setup) == SettingsNotText ? QByteArray(4096, '\0') : QByteArray("[main]\nlguser=x\n[weburl"));
            break;
        }
        case PasswordFileMine:
        case PasswordFileShared:
        case PasswordFileWritable: {
            const QString file = box->path(QStringLiteral("home/site-password"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("demo123\nnot the password\n");
            f.close();
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
            if (Setup(setup) == PasswordFileShared)
                mode |= QFile::ReadOther;
            if (Setup(setup) == PasswordFileWritable)
                mode |= QFile::WriteGroup | QFile::WriteOther;
            QVERIFY(QFile::setPermissions(file, mode));
            arguments << QStringLiteral("--password-file") << file;
            break;
        }
        }
        arguments.replaceInStrings(QStringLiteral("SITE"), site->rootUrl());
        const Result r = cli(withConfig(arguments) + QStringList{"--format", "json"}, password);
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QCOMPARE(r.exitStatus, QProcess::NormalExit);
        QVERIFY2(r.exitCode == status, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(words), qPrintable(describe(r)));
        if (status == 2 && !arguments.isEmpty()) {
            // An option's error is one line that names it, before anything starts.
            QCOMPARE(r.errText().trimmed().count(QLatin1Char('\n')), 0);
            QVERIFY(r.errText().startsWith(QStringLiteral("miaolu-cli: --")));
            QVERIFY(site->requests().isEmpty());
        }
        // Refused before the login: the site hears nothing; a refused settings file is named in one line.
        if (status == 2 || status == 5)
            QVERIFY(site->requests().isEmpty());
        if (Setup(setup) == NoSite && status == 5) {
            QCOMPARE(r.errText().trimmed().count(QLatin1Char('\n')), 0);
            QVERIFY2(r.errText().contains(QStringLiteral("give --site URL for this run")), qPrintable(describe(r)));
        }
        if (status == 0 && arguments.contains(QStringLiteral("--site")))
            QVERIFY2(r.errText().contains(QStringLiteral(" @ ") + site->loginUrl()), qPrintable(describe(r)));
        if (Setup(setup) == SettingsNotText || Setup(setup) == SettingsFormatError) {
            QCOMPARE(r.errText().trimmed().count(QLatin1Char('\n')), 0);
            QVERIFY(r.errText().contains(box->settingsFile()));
        }
        // Listed items are printed once a run has begun; otherwise standard output stays empty.
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        const QList<TrialSite::Request> requests = site->requests();
        const bool runBegan = std::any_of(requests.cbegin(), requests.cend(),
                                          [](const TrialSite::Request& req) { return req.path == QLatin1String("/list-1.html"); });
        if (status == 0) {
            QVERIFY(ok);
            QCOMPARE(rows.size(), site->applications().size());
            QVERIFY(!rows.isEmpty());
        } else if (runBegan) {
            // The run began: its (empty) listing is printed in the asked form.
            QVERIFY(ok);
            QVERIFY(rows.isEmpty());
        } else {
            QVERIFY2(r.out.isEmpty(), r.out.constData());
        }
        if (status != 0)
            QVERIFY(site->applications().isEmpty());
    }

    void setupInTheProgramFolder_data()
    {
        QTest::addColumn<bool>("settingsBeside");
        QTest::addColumn<bool>("databaseBlocked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words");
        QTest::newRow("settings beside the program are the default") << true << false << 0 << "all list pages walked";
        QTest::newRow("no settings beside the program") << false << false << 5 << "miaolu-cli: no settings file at ";
        QTest::newRow("database unusable") << true << true << 5 << "miaolu-cli: the database ";
    }
    void setupInTheProgramFolder()
    {
        QFETCH(bool, settingsBeside);
        QFETCH(bool, databaseBlocked);
        QFETCH(int, status);
        QFETCH(QString, words);
        const QString app = box->useOwnAppFolder();
        if (settingsBeside)
            QVERIFY(QFile::copy(box->settingsFile(), app + QStringLiteral("/miaoluuto.xdv")));
        QProcessEnvironment env = box->environment();
        if (databaseBlocked) {
            // The data folder can't be made; the program's folder could hold a database, and
            // gets none.
            QFile blocker(box->path(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            env.insert(QStringLiteral("APPDATA"), blocker.fileName());
        }
        const auto before = folderSnapshot(app);
        const Result r = cli({QStringLiteral("--pages"), QStringLiteral("1")}, QStringLiteral("demo123"), {}, env);
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QVERIFY2(r.exitCode == status, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(words), qPrintable(describe(r)));
        QCOMPARE(folderSnapshot(app), before);
        if (status == 5) {
            QVERIFY(r.out.isEmpty());
            QVERIFY(site->requests().isEmpty());
        }
        // The database lives where the window program keeps it, and only once the settings were found.
        QCOMPARE(QFile::exists(box->path(QStringLiteral("appdata/Miaolul/mlaumiaolu.dll"))), settingsBeside && !databaseBlocked);
    }

    // Four runs share one sandbox and their order matters: a dry run, a real run that fills the
    // history, a run that skips everything because of that history, and one with --reapply. Moving
    // or removing one changes what the later ones should find.
    void formatsReadBackAndDryRunSendsNothing()
    {
        const QString password = QStringLiteral("demo123");
        Result r = cli(withConfig({"--dry-run"}), password);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        // A dry run still logs in and reads the list; it is the applications that are left out.
        // Without this check, a program that did nothing at the site would pass the line above.
        QVERIFY(!site->logins().isEmpty());
        bool ok = false;
        const QList<QStringList> table = tableRows(r.outText(), &ok);
        QVERIFY2(ok, r.out.constData());
        QVERIFY(!table.isEmpty());
        // The items were not applied for, so there is no answer from the site to show in this
        // column.
        for (const QStringList& row : table)
            QCOMPARE(row.at(Status), QString());
        // A dry run counts what it listed: the items it would apply for.
        QVERIFY2(r.errText().contains(QStringLiteral(" applied=0 already=0 refused=0 failed=0 ")), qPrintable(r.errText()));
        QVERIFY2(r.errText().contains(QStringLiteral(" wouldapply=%1 ").arg(table.size())), qPrintable(r.errText()));

        r = cli(withConfig({"--format", "json"}), password);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const QList<QStringList> json = jsonRows(r.out, &ok);
        QVERIFY2(ok, r.out.constData());
        // The same items in the same order; applied for exactly those, each newly.
        QCOMPARE(column(json, Id), column(table, Id));
        QCOMPARE(column(json, Id), appliedIds(*site));
        QCOMPARE(column(json, Status), QStringList(json.size(), QStringLiteral("申请成功")));
        // Status is the one field that may differ between the dry run and the real one, so it is
        // copied over before the rows are compared whole. The fields are then held against the
        // site's own record, as both formats could share the same mistake.
        for (qsizetype i = 0; i < json.size(); ++i) {
            QStringList fromTable = table.at(i);
            fromTable[Status] = json.at(i).at(Status);
            QCOMPARE(json.at(i), fromTable);
            const TrialSite::Item item = *site->item(json.at(i).at(Id));
            QCOMPARE(json.at(i).at(Name), item.name);
            QCOMPARE(json.at(i).at(Value), item.value);
            QCOMPARE(json.at(i).at(Refund), item.refund);
            QCOMPARE(json.at(i).at(Copies), item.copies);
            QCOMPARE(json.at(i).at(Applicants), item.applicants);
            QCOMPARE(json.at(i).at(Thumbnail), site->thumbnailUrl(item.id));
            QCOMPARE(json.at(i).at(Link), site->itemUrl(item.id));
            QCOMPARE(json.at(i).at(User), QStringLiteral("demo"));
        }

        // Applied before: skipped by the history unless --reapply; then the site says so and the status follows.
        site->clearRecords();
        r = cli(withConfig({"--format", "csv"}), password);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        // The records were cleared just before this run, so anything found here would have been
        // sent by it.
        QVERIFY(site->applications().isEmpty());
        QCOMPARE(r.outText(), Cli::formatCsv({}));
        // No filter is set, so the items are either unreadable or skipped. If the real run listed
        // 27 of 30, this one must report unreadable=3 and skipped=27: the three unreadable ones
        // were not applied for and so are tried again.
        QVERIFY2(r.errText().endsWith(QStringLiteral("already=0 refused=0 failed=0 filtered=0 unreadable=%1 skipped=%2 "
                                                     "wouldapply=0 lostpages=0 lostitems=0\n")
                                          .arg(site->catalogue().size() - json.size())
                                          .arg(json.size())),
                 qPrintable(r.errText()));
        r = cli(withConfig({"--format", "csv", "--reapply"}), password);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QList<QStringList> csv = csvRecords(r.outText(), &ok);
        QVERIFY2(ok, r.out.constData());
        // Taking the header off the front makes the CSV indexes line up with those of the JSON
        // rows in the loop below.
        QCOMPARE(csv.takeFirst(), Cli::fieldNames());
        QCOMPARE(csv.size(), json.size());
        for (qsizetype i = 0; i < csv.size(); ++i) {
            QStringList expected = json.at(i);
            expected[Status] = QStringLiteral("已申请");
            QCOMPARE(csv.at(i), expected);
        }
    }

    // Names and addresses a hostile site plants, in every format: no control character
    // reaches the terminal, no CSV cell starts a formula, no address but http(s) is passed on.
    void hostileTextIsDefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("table") << "table";
        QTest::newRow("csv") << "csv";
        QTest::newRow("json") << "json";
    }
    void hostileTextIsDefused()
    {
        QFETCH(QString, format);
        struct Plant {
            QString name, thumbnail, link;
            QString shownName, shownThumbnail, shownLink;   // in CSV; the other formats show no quote
        };
        const QString esc = QStringLiteral("\x1b");
        const QList<Plant> plants = {
            {QStringLiteral("=1+2 钱包"), QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
             QStringLiteral("'=1+2 钱包"), QString(), QString()},
            {esc + QStringLiteral("]0;pwned\x07") + esc + QStringLiteral("[2J清屏"), QStringLiteral("data:image/png;base64,AAAA"),
             QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("]0;pwned[2J清屏"), QString(), QString()},
            {QStringLiteral("-10 元"), QString(), QStringLiteral("HTTPS://example.com/a"), QStringLiteral("'-10 元"), QString(),
             QStringLiteral("HTTPS://example.com/a")},
            {QStringLiteral("@SUM(A1)"), QString(), QString(), QStringLiteral("'@SUM(A1)"), QString(), QString()},
            {QStringLiteral("+cmd") + esc + QStringLiteral("[31m红"), QString(), QString(), QStringLiteral("'+cmd[31m红"),
             QString(), QString()},
            // A right-to-left override shows "礼盒exe.jpg"; the other bidirectional controls with it.
            {QStringLiteral("礼盒\u202Egpj.exe\u202C \u2066\u202A\u202B\u202D\u2067\u2068\u2069\u200E\u200F\u061C终"), QString(),
             QString(), QStringLiteral("礼盒gpj.exe 终"), QString(), QString()},
        };
        const QList<TrialSite::Item> first = site->listed(0, 1, 1).mid(0, plants.size());
        for (qsizetype i = 0; i < plants.size(); ++i) {
            TrialSite::Item item = first.at(i);
            item.name = plants.at(i).name;
            item.thumbnailAddress = plants.at(i).thumbnail;
            item.linkAddress = plants.at(i).link;
            QVERIFY(site->replaceItem(item));
        }
        const Result r = cli(withConfig({"--dry-run", "--pages", "1", "--format", format}), QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        for (const QByteArray* stream : {&r.out, &r.err}) {
            for (qsizetype i = 0; i < stream->size(); ++i) {
                const uchar c = uchar(stream->at(i));
                const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < stream->size() && stream->at(i + 1) == '\n');
                QVERIFY2(lineEnd || (c >= 0x20 && c != 0x7f), qPrintable(QStringLiteral("byte %1 at %2").arg(c).arg(i)));
            }
            QVERIFY(!stream->contains("\\u001b"));
            QVERIFY(!stream->contains("\xc2\x9b"));   // nor the one-character CSI
            const QString text = QString::fromUtf8(*stream);
            for (const char16_t bidi : {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068',
                                        u'\u2069', u'\u200E', u'\u200F', u'\u061C'})
                QVERIFY2(!text.contains(QChar(bidi)), qPrintable(QStringLiteral("U+%1").arg(int(bidi), 4, 16, QLatin1Char('0'))));
        }
        QVERIFY(r.errText().contains(QStringLiteral("  礼盒gpj.exe 终  listed, not applied (dry run)\n")));
        QVERIFY(r.errText().contains(QStringLiteral("]0;pwned[2J清屏")));

        bool ok = false;
        QList<QStringList> rows;
        if (format == QLatin1String("csv")) {
            rows = csvRecords(r.outText(), &ok).mid(1);
        } else if (format == QLatin1String("json")) {
            rows = jsonRows(r.out, &ok);
        } else {
            rows = tableRows(r.outText(), &ok);
        }
        QVERIFY2(ok, r.out.constData());
        QVERIFY(rows.size() >= plants.size());
        for (qsizetype i = 0; i < plants.size(); ++i) {
            const QStringList& row = rows.at(i);
            QCOMPARE(row.at(Id), first.at(i).id);
            QString name = plants.at(i).shownName;
            if (format != QLatin1String("csv") && name.startsWith(QLatin1Char('\'')))
                name.remove(0, 1);
            QCOMPARE(row.at(Name), name);
            QCOMPARE(row.at(Thumbnail), plants.at(i).thumbnail.isEmpty() ? site->thumbnailUrl(first.at(i).id) : QString());
            QCOMPARE(row.at(Link), plants.at(i).link.isEmpty() ? site->itemUrl(first.at(i).id) : plants.at(i).shownLink);
        }
        // Nothing but the site's own addresses was asked for.
        for (const TrialSite::Request& req : site->requests())
            QVERIFY2(!req.path.contains(QLatin1String("passwd")), qPrintable(req.path));
    }

    // Standard error speaks one language: English, with what the site wrote (names, quoted
    // answers) as it wrote it. A usage error is English too.
    void standardErrorInOneLanguage()
    {
        // The site refuses one item in its own words.
        site->setRefusal(2, 2, QStringLiteral("该商品已下架"));
        const Result r = cli(withConfig({"--min-copies", "20", "--price", "0-900", "--pages", "2"}), QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const Result usage = cli(withConfig({"--price", "900-30"}), QStringLiteral("demo123"));
        QCOMPARE(usage.exitCode, 2);
        static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
        static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
        for (const QString& text : {r.errText(), usage.errText()}) {
            for (QString line : text.split(QLatin1Char('\n'))) {
                for (const TrialSite::Item& item : site->catalogue())
                    line.replace(item.name, QStringLiteral("NAME"));
                line.remove(quoted);
                QVERIFY2(!line.contains(chinese), qPrintable(line));
            }
        }
        QVERIFY(r.errText().contains(QStringLiteral("applying as demo: category 0 (all), sort online desc")));
        QVERIFY(r.errText().contains(QStringLiteral("dropped: its price ")));
        QVERIFY(r.errText().contains(QStringLiteral(" copies or fewer (--min-copies)")));
        QVERIFY(r.errText().contains(QStringLiteral("  refused: \"该商品已下架\"\n")));
    }

    void progressShowsEveryItem()
    {
        // After three applications every second answer is the error page: those carry no status.
        int answered = 0;
        connect(site.get(), &TrialSite::applicationReceived, this, [this, &answered] {
            TrialSite::Fault broken;
            broken.nonJson = ++answered > 3 && answered % 2 == 0;
            site->setFault(TrialSite::Route::Apply, broken);
        });
        auto failing = [](int row) { return row >= 3 && row % 2 == 1; };
        const Result r = cli(withConfig({"--min-copies", "20", "--format", "json"}), QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY(ok);

        const QStringList lines = r.errText().split(QLatin1Char('\n'));
        const QRegularExpression itemLine(QStringLiteral("^page (\\d+)/(\\d+) item (\\d+)  (.*)  (applied|dropped|failed)(: .*)?$"));
        QStringList names;
        int applied = 0, dropped = 0, failed = 0;
        for (const QString& line : lines) {
            const auto m = itemLine.match(line);
            if (!m.hasMatch())
                continue;
            QCOMPARE(m.captured(2), QStringLiteral("4"));
            const QString outcome = m.captured(5);
            if (outcome == QLatin1String("applied")) {
                QCOMPARE(m.captured(6), QString());
                ++applied;
                names << m.captured(4);
            } else if (outcome == QLatin1String("failed")) {
                ++failed;
                names << m.captured(4);
            } else {
                ++dropped;
            }
        }
        // One line per item of every page, in the run's order.
        QCOMPARE(applied + failed + dropped, site->catalogue().size());
        QVERIFY(failed > 0);
        QVERIFY(dropped > 0);
        QCOMPARE(names, column(rows, Name));
        int wantFailed = 0;
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).at(Status), failing(i) ? QString() : QStringLiteral("申请成功"));
            wantFailed += failing(i);
        }
        QCOMPARE(failed, wantFailed);
        QCOMPARE(applied, int(rows.size()) - wantFailed);
        QCOMPARE(site->applications().size(), rows.size());
        QVERIFY(r.errText().contains(QStringLiteral("dropped: 20 copies or fewer (--min-copies)")));
    }

    void siteRecordsOfOneRun_data()
    {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<bool>("newLayout");
        QTest::newRow("loopback") << 0 << false;
        // With a delay at the site, requests that overlap stay under way long enough for its
        // records to show it; over loopback alone they might be over too soon.
        QTest::newRow("distant site") << 40 << false;
        // Pages without the markers go through the engine as well; still one fetch each by it.
        QTest::newRow("redesigned pages") << 0 << true;
    }
    void siteRecordsOfOneRun()
    {
        QFETCH(int, latencyMs);
        QFETCH(bool, newLayout);
        site->setLatency(latencyMs);
        site->setNewItemLayout(newLayout);
        const Result r = cli(withConfig({"--min-copies", "20", "--format", "json"}), QStringLiteral("demo123"));
        QVERIFY2(r.finished, qPrintable(describe(r)));
        const QList<TrialSite::Request> records = site->requests();
        // Matches item pages such as /123.html and not /list-1.html, since the name must consist
        // of digits alone.
        static const QRegularExpression itemPath(QStringLiteral("^/(\\d+)\\.html$"));
        QStringList pagesRead;            // item ids in the order their pages were asked for
        QHash<QString, qint64> pageAnswered;
        QStringList applied;
        QStringList listPages;
        // Starts below any time the site can record, so the first application passes the
        // comparison with the previous answer.
        qint64 lastApplyAnswered = -1;
        for (const TrialSite::Request& req : records) {
            QVERIFY2(req.underWay <= 2, qPrintable(req.path));
            QVERIFY2(req.answeredMs >= req.receivedMs, qPrintable(req.path));
            if (const auto m = itemPath.match(req.path); m.hasMatch() && req.method == "GET") {
                pagesRead << m.captured(1);
                pageAnswered.insert(m.captured(1), req.answeredMs);
            } else if (req.path == QLatin1String("/list-1.html")) {
                // All list pages share this path and differ only in their query, which is why the
                // query is what gets noted.
                listPages << req.query;
            } else if (req.path == QLatin1String("/Home/Apply")) {
                const QString id = QUrlQuery(QString::fromLatin1(req.body)).queryItemValue(QStringLiteral("id"));
                // After the item's page, as the latest page read, and after the previous answer.
                QVERIFY2(!pagesRead.isEmpty() && pagesRead.last() == id, qPrintable(id));
                // The check before this one has shown that the item's page was asked for, so
                // value() finds a real entry here and not the default of 0.
                QVERIFY(req.receivedMs >= pageAnswered.value(id));
                QVERIFY(req.receivedMs >= lastApplyAnswered);
                lastApplyAnswered = req.answeredMs;
                applied << id;
            }
        }
        QVERIFY(site->peakUnderWay() <= 2);
        // No application is expected with this layout, so the exact counts below don't apply and
        // the row ends here with its own status, 6.
        if (newLayout) {
            // Unreadable pages: nothing applied; the run stops at the fifth in a row.
            QVERIFY(applied.isEmpty());
            QCOMPARE(r.exitCode, 6);
            return;
        }
        QCOMPARE(r.exitCode, 0);
        // Each list page once, then one item page per listed item, none twice.
        QCOMPARE(listPages.size(), site->pageCount(0));
        // A set as large as the list means that no query occurred twice; together with the number
        // of pages, that makes it one request per page. The item pages are checked in the same
        // way.
        QCOMPARE(QSet<QString>(listPages.cbegin(), listPages.cend()).size(), listPages.size());
        QCOMPARE(pagesRead.size(), site->catalogue().size());
        QCOMPARE(QSet<QString>(pagesRead.cbegin(), pagesRead.cend()).size(), pagesRead.size());
        // Applications for exactly the items listed as passing, in the run's order; the filter
        // dropped some.
        bool ok = false;
        QCOMPARE(applied, column(jsonRows(r.out, &ok), Id));
        QVERIFY(ok);
        // If the filter dropped nothing, the comparison above would hold for a program that
        // ignores --min-copies.
        QVERIFY(!applied.isEmpty() && applied.size() < pagesRead.size());
    }

    void signalsPauseTheRun_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("wholeGroup");
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        // A closed terminal or a dropped ssh session.
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        // A terminal's Ctrl-C reaches the browser engine's helpers as well.
        QTest::newRow("Ctrl-C: SIGINT to the process group") << int(SIGINT) << true;
    }
    void signalsPauseTheRun()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, wholeGroup);
        // Answers take a while, so the signal arrives while an application is on its way.
        TrialSite::Fault slow;
        slow.latencyMs = 1500;
        site->setFault(TrialSite::Route::Apply, slow);
        QSignalSpy applications(site.get(), &TrialSite::applicationReceived);
        QStringList arguments = withConfig({"--format", "json", "--password-env", kPasswordVar});
        QProcessEnvironment env = box->environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const Result r = run(
            box->program(), arguments, env,
            [&](QProcess& p) {
                if (applications.isEmpty())
                    QVERIFY(applications.wait(kProcessLimitMs));
                const pid_t pid = pid_t(p.processId());
                ::kill(wholeGroup ? -pid : pid, signalNumber);
            },
            [] { ::setpgid(0, 0); });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QCOMPARE(r.exitStatus, QProcess::NormalExit);
        QVERIFY2(r.exitCode == 130, qPrintable(describe(r)));
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY2(ok, r.out.constData());
        // The item on its way was finished and listed; nothing after it was started.
        QVERIFY(!rows.isEmpty());
        QCOMPARE(column(rows, Id), appliedIds(*site));
        QVERIFY(rows.size() < site->catalogue().size() / 2);
        QVERIFY(r.errText().contains(QStringLiteral("\npaused: stopped after page ")));
        // A pause reports the counts too, as the last line.
        QVERIFY2(r.errText().endsWith(QStringLiteral("\nsummary: applied=%1 already=0 refused=0 failed=0 ").arg(rows.size())
                                      + QStringLiteral("filtered=0 unreadable=%1 skipped=0 wouldapply=0 lostpages=0 lostitems=0\n")
                                            .arg(r.errText().count(QStringLiteral("dropped: details missing on the item page")))),
                 qPrintable(r.errText()));
    }

    // A signal that comes before the program is ready ends it as cleanly as one in the run:
    // nothing started, the (empty) listing and the counts printed.
    void earlySignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void earlySignal()
    {
        QFETCH(int, signalNumber);
        QProcessEnvironment env = box->environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        // Held back until the program takes it, so it arrives at the earliest moment it can.
        const Result r = run(
            box->program(), withConfig({"--format", "json", "--password-env", kPasswordVar}), env,
            [&](QProcess& p) { ::kill(pid_t(p.processId()), signalNumber); },
            [signalNumber] {
                // A blocked signal stays pending and the mask is kept across exec, so the program
                // receives it when it unblocks it. Without this the signal could hit before a
                // handler is in place, and its default action would kill the process instead of
                // giving a normal exit.
                sigset_t held;
                sigemptyset(&held);
                sigaddset(&held, signalNumber);
                ::sigprocmask(SIG_BLOCK, &held, nullptr);
            });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QCOMPARE(r.exitStatus, QProcess::NormalExit);
        QVERIFY2(r.exitCode == 130, qPrintable(describe(r)));
        // Even with nothing started the output is a complete, empty JSON array, so a script that
        // reads it needs no special case.
        QCOMPARE(r.out, QByteArray("[]\n"));
        QVERIFY2(r.errText().endsWith(QStringLiteral("\nsummary: applied=0 already=0 refused=0 failed=0 filtered=0 unreadable=0 skipped=0 wouldapply=0 lostpages=0 lostitems=0\n")),
                 qPrintable(describe(r)));
        QVERIFY(site->logins().isEmpty());
    }

    // A password through a pipe leaves no file and no shell history; a FIFO no one writes to
    // ends the wait instead of holding the program for ever.
    void passwordFromAPipe_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("- (standard input)") << "-" << 0;
        QTest::newRow("/dev/stdin") << "/dev/stdin" << 0;
        QTest::newRow("a FIFO written to after the start") << "fifo" << 0;
        QTest::newRow("a FIFO no one writes to") << "silent fifo" << 2;
    }
    void passwordFromAPipe()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        const QString fifo = box->path(QStringLiteral("home/pw.fifo"));
        QStringList arguments = withConfig({"--pages", "1", "--format", "json"});
        // Matches both FIFO rows, "fifo" and "silent fifo". The other rows pass "-" or /dev/stdin
        // on unchanged.
        if (how.endsWith(QLatin1String("fifo"))) {
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            arguments << QStringLiteral("--password-file") << fifo;
        } else {
            arguments << QStringLiteral("--password-file") << how;
        }
        // 200 ms keeps the row short; it is also the "0.2 s" that the error message is checked for
        // below, so the two belong together.
        if (how.startsWith(QLatin1String("silent")))
            arguments << QStringLiteral("--password-wait-ms") << QStringLiteral("200");
        // The password is null, so no --password-env is added and the pipe is the one source the
        // test gives.
        const Result r = cli(arguments, QString(), [&](QProcess& p) {
            if (how == QLatin1String("fifo")) {
                // Opening for writing waits for the program to open it for reading.
                QFile writer(fifo);
                QVERIFY(writer.open(QIODevice::WriteOnly));
                writer.write("demo123\n");
            } else if (!how.startsWith(QLatin1String("silent"))) {
                p.write("demo123\n");
                // Closing the channel gives the program an end of input after the line, as a
                // finished command in a shell pipe would.
                p.closeWriteChannel();
            }
        });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QVERIFY2(r.exitCode == status, qPrintable(describe(r)));
        if (status == 2) {
            QVERIFY2(r.errText().contains(QStringLiteral("--password-file: no password came from %1 within 0.2 s").arg(fifo)),
                     qPrintable(describe(r)));
            QVERIFY(site->logins().isEmpty());
            return;
        }
        bool ok = false;
        // Listed items show that the password arrived unharmed, since a wrong one ends in a failed
        // login with nothing on standard output.
        QVERIFY(!jsonRows(r.out, &ok).isEmpty());
        QVERIFY(ok);
    }

    void aSecondSignalStopsAtOnce()
    {
        // The second application is never answered in time: only a second signal ends the wait.
        connect(site.get(), &TrialSite::applicationReceived, this, [this] {
            // The first application is answered normally. The fault is set while the second is
            // being received, and its ten minutes of delay hold back that answer.
            if (site->applications().size() == 2) {
                TrialSite::Fault silent;
                silent.latencyMs = 600000;
                site->setFault(TrialSite::Route::Apply, silent);
            }
        });
        QSignalSpy applications(site.get(), &TrialSite::applicationReceived);
        const Result r = cli(withConfig({"--format", "json"}), QStringLiteral("demo123"), [&](QProcess& p) {
            // wait() returns after a single application, so it is repeated until the spy has two.
            while (applications.size() < 2)
                QVERIFY(applications.wait(kProcessLimitMs));
            ::kill(pid_t(p.processId()), SIGINT);
            // A signal sent before the first was taken would merge with it.
            QSignalSpy progress(&p, &QProcess::readyReadStandardError);
            // peek() looks at the current read channel, so standard error has to be selected
            // first. It leaves the bytes in the buffer, so they are still there for the result
            // that is examined below.
            p.setReadChannel(QProcess::StandardError);
            while (!p.peek(1 << 20).contains("interrupted:"))
                QVERIFY(progress.wait(kProcessLimitMs));
            ::kill(pid_t(p.processId()), SIGINT);
        });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QVERIFY2(r.exitCode == 130, qPrintable(describe(r)));
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY2(ok, r.out.constData());
        // The site received two applications, but the second got no answer before the program
        // stopped, so just the first may be listed.
        QCOMPARE(column(rows, Id), appliedIds(*site).mid(0, 1));
        QVERIFY(r.errText().contains(QStringLiteral("stopping at once")));
    }

    void accountPhrasesAndSecrets_data()
    {
        QTest::addColumn<QString>("savedAccount");
        QTest::addColumn<QStringList>("savedPhrases");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("passwordFromEnvironment");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("taobao");
        QTest::addColumn<QStringList>("phrases");

        // The signs +, & and = in the Taobao name and some phrases have a meaning in form data and
        // arrive intact only if they are encoded when sent.
        QTest::newRow("the saved account, Taobao name and phrases")
            << "symbols" << QStringList{"谢谢亲", "通过后会立即下单"} << QStringList{} << false << "symbols"
            << "\"tb+sym&x=1\"" << QStringList{"谢谢亲", "通过后会立即下单"};
        // The options must win over the saved values. Blanks around the Taobao name are cut while
        // the one inside stays, and the * splits the phrases into "好评&返图" and "包邮=1".
        QTest::newRow("options before the saved ones")
            << "demo" << QStringList{"谢谢亲"}
            << QStringList{"--user", "symbols", "--taobao", " 淘宝 小号 ", "--phrases", "好评&返图*包邮=1"} << true << "symbols"
            << "\"淘宝 小号\"" << QStringList{"好评&返图", "包邮=1"};
        // With no phrase saved or given, the program is expected to send one of its own.
        QTest::newRow("no phrases anywhere") << "symbols" << QStringList{} << QStringList{} << true << "symbols"
                                             << "\"tb+sym&x=1\"" << QStringList{"在线等哦"};
    }
    void accountPhrasesAndSecrets()
    {
        QFETCH(QString, savedAccount);
        QFETCH(QStringList, savedPhrases);
        QFETCH(QStringList, arguments);
        QFETCH(bool, passwordFromEnvironment);
        QFETCH(QString, account);
        QFETCH(QString, taobao);
        QFETCH(QStringList, phrases);

        // Replaces the file from init() with one for this row's account; this must come before the
        // phrases are added to it.
        QVERIFY(site->writeSettingsFile(box->settingsFile(), this->account(savedAccount)));
        if (!savedPhrases.isEmpty())
            box->setSetting(QStringLiteral("daoru/word"), savedPhrases);
        const QString app = box->useOwnAppFolder();
        // An empty file named "debug" beside the program; the run is then expected to leave one
        // log there, which is searched for the password further down.
        QFile marker(app + QStringLiteral("/debug"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();

        const QString password = this->account(account).password;
        // The password could also slip out in the form used in a request body or in Base64, where
        // a search for the plain text would miss it.
        const QList<QByteArray> forms = {password.toUtf8(), password.toUtf8().toPercentEncoding(),
                                         password.toUtf8().toBase64()};
        QStringList leaks;
        // Places are collected instead of failing at the first, so one run names them all. Only
        // the place is noted, so a failure message does not print the password itself.
        auto look = [&](const QByteArray& text, const QString& where) {
            for (const QByteArray& form : forms)
                if (text.contains(form))
                    leaks << where;
        };
        QSignalSpy applications(site.get(), &TrialSite::applicationReceived);
        const Result r = cli(withConfig(arguments + QStringList{"--pages", "1", "--format", "csv"}),
                             passwordFromEnvironment ? password : QString(), [&](QProcess& p) {
                                 // By the first application the login is over, so the password has
                                 // been read and used, and the process is still running to be
                                 // looked at.
                                 if (applications.isEmpty())
                                     QVERIFY(applications.wait(kProcessLimitMs));
                                 // The program, and the browser engine's helpers if a page needed them.
                                 const QList<qint64> tree = processTree(p.processId());
                                 // The password is taken by now: the program's own environment block
                                 // must not show it (read where the system lets a test read it).
                                 const QByteArray own = procFile(p.processId(), "environ");
                                 // An unreadable environ comes back empty and would pass the
                                 // search without proving anything. Root can read it, so there a
                                 // variable known to be in the block must be found.
                                 if (::geteuid() == 0)
                                     QVERIFY(own.contains("XDG_RUNTIME_DIR="));
                                 // Both the soft and the hard limit must be 0, so that a crash
                                 // can't write the program's memory, and a password in it, to a
                                 // core file.
                                 QVERIFY(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s"))
                                             .match(QString::fromLatin1(procFile(p.processId(), "limits")))
                                             .hasMatch());
                                 QVERIFY(!tree.isEmpty());
                                 for (qint64 pid : tree) {
                                     look(procFile(pid, "cmdline"), QStringLiteral("arguments of %1").arg(pid));
                                     // The program's own block too: the value is wiped in place once taken.
                                     look(procFile(pid, "environ"), QStringLiteral("environment of %1").arg(pid));
                                 }
                             });
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        look(r.out, QStringLiteral("standard output"));
        look(r.err, QStringLiteral("standard error"));
        // Part of the log's name varies, hence the pattern. One run must leave exactly one log.
        const QStringList logs = QDir(app).entryList({QStringLiteral("miaolu-cli.*.log")}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(app + QLatin1Char('/') + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logText = log.readAll();
        // Without this an empty log would pass the search below.
        QVERIFY(logText.contains("moban_url"));   // the run's own lines are there
        look(logText, QStringLiteral("the log"));
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QStringLiteral(", "))));

        QVERIFY(!site->applications().isEmpty());
        for (const TrialSite::Application& a : site->applications()) {
            // The site's decoded values are compared exactly, so a name cut at & or a + turned
            // into a blank would fail here.
            QCOMPARE(a.account, account);
            QCOMPARE(a.taobao, taobao);
            // Any of the expected phrases will do, as the test does not lay down which one goes
            // with which item.
            QVERIFY2(phrases.contains(a.leaveMessage), qPrintable(a.leaveMessage));
        }
        bool ok = false;
        const QList<QStringList> rows = csvRecords(r.outText(), &ok).mid(1);
        QVERIFY(ok);
        QCOMPARE(column(rows, User), QStringList(rows.size(), account));
    }
};

// Runs with QCoreApplication, so no display is needed, while the site and the signal spies still
// have an event loop. The class is declared in this source file, so its moc output has to be
// included after it.
QTEST_GUILESS_MAIN(TestCliRun)
#include "test_cli_run.moc"
