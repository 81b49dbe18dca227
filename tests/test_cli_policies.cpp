// miaolu-cli as a process against a misbehaving stand-in site: expired sessions and answers
// that only look like one, refusals of an item and of the account, a site that is down, lists
// that repeat themselves, charsets and rate limits, the daily limit across processes, a
// database that is locked, full or can't be made, runs killed mid-application, and the
// summary line.
#include "tests/support/pushreceiver.h"
#include "core/platform/processidentity.h"
#include "core/run/runpolicy.h"
#include "tests/support/refusedplaces.h"
#include "tests/test_cli_support.h"
#include "tests/test_site_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using namespace CliTest;

namespace {
const QString kPassword = QStringLiteral("demo123");
const QStringList kFields = {QStringLiteral("applied"),   QStringLiteral("already"),    QStringLiteral("refused"),
                             QStringLiteral("failed"),    QStringLiteral("filtered"),   QStringLiteral("unreadable"),
                             QStringLiteral("skipped"),   QStringLiteral("wouldapply"), QStringLiteral("lostpages"),
                             QStringLiteral("lostitems")};

// The counts of the summary line, which must be the last line of standard error, by name.
QMap<QString, int> summaryOf(const Result& r)
{
    static const QRegularExpression line(QStringLiteral(
        "^summary: applied=(\\d+) already=(\\d+) refused=(\\d+) failed=(\\d+) filtered=(\\d+) unreadable=(\\d+) "
        "skipped=(\\d+) wouldapply=(\\d+) lostpages=(\\d+) lostitems=(\\d+)$"));
    QStringList lines = r.errText().split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {};
    lines.removeLast();
    const auto m = line.match(lines.value(lines.size() - 1));
    if (!m.hasMatch())
        return {};
    QMap<QString, int> counts;
    for (int i = 0; i < kFields.size(); ++i)
        counts.insert(kFields.at(i), m.captured(i + 1).toInt());
    return counts;
}

// The counts a test names, the rest 0.
QMap<QString, int> counts(std::initializer_list<std::pair<const char*, int>> named)
{
    QMap<QString, int> all;
    for (const QString& f : kFields)
        all.insert(f, 0);
    for (const auto& [name, value] : named)
        all.insert(QLatin1String(name), value);
    return all;
}
}

class TestCliPolicies : public QObject
{
    Q_OBJECT
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<TrialSite> site;

    QStringList arguments(QStringList more) const
    {
        return QStringList{QStringLiteral("--config"), box->settingsFile(), QStringLiteral("--password-env"), kPasswordVar,
                           QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--backoff-ms"),
                           QStringLiteral("5")}
            + more;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = box->environment();
        env.insert(kPasswordVar, kPassword);
        return env;
    }
    Result cli(const QStringList& more)
    {
        return run(box->program(), arguments(more), environment());
    }
    QList<TrialSite::Item> walked(int pages = -1) const
    {
        QList<TrialSite::Item> items = site->listed(0, 1, 1);
        return pages >= 0 ? items.mid(0, pages * site->itemsPerPage()) : items;
    }
    QStringList readable(int pages = -1) const
    {
        QStringList ids;
        for (const TrialSite::Item& item : walked(pages))
            if (!item.missingMarker)
                ids << item.id;
        return ids;
    }
    int unreadable(int pages = -1) const
    {
        const QList<TrialSite::Item> items = walked(pages);
        return int(std::count_if(items.begin(), items.end(), [](const TrialSite::Item& i) { return i.missingMarker; }));
    }
    QStringList acceptedIds() const
    {
        QStringList ids;
        for (const TrialSite::Application& a : site->applications())
            if (a.accepted)
                ids << a.id;
        return ids;
    }
    QString databaseFile() const { return box->path(QStringLiteral("appdata/Miaolul/mlaumiaolu.dll")); }
    // A statement on the program's database, from a connection of the test's own.
    QStringList sql(const QString& statement) const
    {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test"));
            db.setDatabaseName(databaseFile());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(statement))
                    while (q.next())
                        rows << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test"));
        return rows;
    }
    QStringList recorded() const { return sql(QStringLiteral("select msucess from tbSucess order by mid")); }

private Q_SLOTS:
    void init()
    {
        box = std::make_unique<Sandbox>();
        site = std::make_unique<TrialSite>();
        site->setItemCount(30);
        site->setItemsPerPage(8);
        QVERIFY(site->listen());
        QVERIFY(site->writeSettingsFile(box->settingsFile(), *site->account(QStringLiteral("demo"))));
    }
    void cleanup()
    {
        site.reset();
        box.reset();
    }

    void helpNamesEveryStatus()
    {
        const Result r = run(box->program(), {QStringLiteral("--help")}, box->environment());
        QCOMPARE(r.exitCode, 0);
        for (const char* words : {"--reapply", "--delay <MS>", "--max-applications <N>", "run/delayms", "run/dailymax",
                                  "  0 all pages walked", "  2 a bad option", "  3 login failed", "  4 no page count",
                                  "  5 settings file missing, no site address (--site or the saved \"weburl/rooturl\")",
                                  "    database can't be used or written", "--site <URL>",
                                  "  6 the site's pages could not be read", "  7 the site kept failing",
                                  "  8 the listed items could not be written", "  9 the site refused the account",
                                  " 10 every page walked, but some list or item pages could not be read",
                                  "130 interrupted",
                                  "summary: applied=N already=N refused=N failed=N filtered=N unreadable=N skipped=N "
                                  "wouldapply=N lostpages=N lostitems=N"})
            QVERIFY2(r.outText().contains(QString::fromUtf8(words)), words);
        QVERIFY(!r.outText().contains(QStringLiteral("backoff")));
        QVERIFY(!r.outText().contains(QStringLiteral("lock-wait")));
    }

    // However the site says the session is gone, the site's own page confirms it: the run
    // logs in again once and applies for the item once more.
    void expiredSessionRenewed_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("detail");
        const int json = int(TrialSite::NotLoggedIn::Json);
        const int page = int(TrialSite::NotLoggedIn::LoginPage);
        const int redirect = int(TrialSite::NotLoggedIn::Redirect);
        const int status = int(TrialSite::NotLoggedIn::Status);
        const QString returnUrl = QStringLiteral("/?ReturnUrl=%2FHome%2FApply");
        QTest::newRow("请先登录") << json << "";
        QTest::newRow("请先登陆, misspelt") << json << "请先登陆";
        QTest::newRow("in English") << json << "Please log in first";
        QTest::newRow("a redirect with a query") << redirect << returnUrl;
        QTest::newRow("the login form posting with a query") << page << returnUrl;
        QTest::newRow("401") << status << "401";
        QTest::newRow("403") << status << "403";
    }
    void expiredSessionRenewed()
    {
        QFETCH(int, answer);
        QFETCH(QString, detail);
        site->setNotLoggedInAnswer(TrialSite::NotLoggedIn(answer));
        if (answer == int(TrialSite::NotLoggedIn::Json) && !detail.isEmpty())
            site->setNotLoggedInMessage(detail);
        if (answer == int(TrialSite::NotLoggedIn::Redirect) || answer == int(TrialSite::NotLoggedIn::LoginPage))
            site->setNotLoggedInAddress(detail);
        if (answer == int(TrialSite::NotLoggedIn::Status))
            site->setNotLoggedInStatus(detail.toInt());
        site->setSessionExpiresAfter(5);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const QStringList ids = readable();
        QCOMPARE(acceptedIds(), ids);
        // The first login, then one for every expiry, and one application more for each.
        const int renewals = (int(ids.size()) - 1) / 5;
        QCOMPARE(site->logins().size(), 1 + renewals);
        QCOMPARE(site->applications().size(), ids.size() + renewals);
        QCOMPARE(summaryOf(r), counts({{"applied", int(ids.size())}, {"unreadable", unreadable()}}));
        QCOMPARE(r.errText().count(QStringLiteral("the session expired: logging in again as demo")), renewals);
    }

    void loginRefusedAfterExpiry()
    {
        site->setSessionExpiresAfter(3);
        site->setLoginLimit(1);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 3, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(QStringLiteral("\nsession expired and logging in again failed\n")));
        QCOMPARE(acceptedIds(), readable().mid(0, 3));
        QCOMPARE(site->logins().size(), 2);
        QVERIFY(!site->logins().last().accepted);
        QCOMPARE(summaryOf(r).value(QStringLiteral("applied")), 3);
        QCOMPARE(summaryOf(r).value(QStringLiteral("failed")), 1);
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY(ok);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.last().at(Status), QString());
    }

    // The site refuses: one item in its words, or the account. A refusal is no failure and
    // is never recorded; the account's refusal ends the run with the site's words.
    void refusals_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("applications");   // -1: every readable item
        QTest::newRow("one item, naming the login") << 2 << 2 << "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定" << 0 << -1;
        // Words that may speak of one item stop the run only once a second item met them.
        QTest::newRow("quota used up") << 6 << 0 << "今日申请次数已用完" << 9 << 7;
        QTest::newRow("a restricted account") << 1 << 0 << "您的账号已被限制申请" << 9 << 1;
        QTest::newRow("3 items in a row alike") << 4 << 0 << "暂不接受申请" << 9 << 6;
    }
    void refusals()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, words);
        QFETCH(int, status);
        QFETCH(int, applications);
        site->setRefusal(from, to, words);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == status, qPrintable(describe(r)));
        const QStringList ids = readable();
        const int sent = applications < 0 ? int(ids.size()) : applications;
        // No login and no second application: the site's page showed the session logged in.
        QVERIFY(site->logins().size() == 1);
        QCOMPARE(site->applications().size(), sent);
        QStringList accepted;
        QStringList notAccepted;
        for (int n = 1; n <= ids.size(); ++n)
            (n <= sent && (n < from || (to != 0 && n > to)) ? accepted : notAccepted) << ids.at(n - 1);
        const int refused = sent - int(accepted.size());
        QCOMPARE(summaryOf(r), counts({{"applied", int(accepted.size())},
                                       {"refused", refused},
                                       {"unreadable", applications < 0 ? unreadable() : 0}}));
        // Nothing refused is recorded as applied for.
        QCOMPARE(recorded(), accepted);
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY(ok);
        QCOMPARE(rows.at(from - 1).at(Status), words);
        QVERIFY(r.errText().contains(QStringLiteral("  refused: \"") + words + QStringLiteral("\"\n")));
        if (status == 9) {
            // One line says why, in the site's words.
            QCOMPARE(r.errText().count(QStringLiteral("the site refused the account: ") + words + QLatin1Char('\n')), 1);
            // What was refused is applied for by the next run, never skipped as applied.
            site->setRefusal(0, 0, QString());
            site->clearRecords();
            const Result again = cli({});
            QVERIFY2(again.finished && again.exitCode == 0, qPrintable(describe(again)));
            QCOMPARE(acceptedIds(), notAccepted);
        } else {
            QVERIFY(!r.errText().contains(QStringLiteral("the site refused the account")));
        }
    }

    // "操作过于频繁": the run waits, as a back-off, says so in the site's words, and applies for
    // the same item again; a third slow-down for it lists it as refused.
    void tooFrequent_data()
    {
        QTest::addColumn<int>("slowDowns");
        QTest::newRow("twice, then taken") << 2;
        QTest::newRow("three times: refused") << 3;
    }
    void tooFrequent()
    {
        QFETCH(int, slowDowns);
        const QString words = QStringLiteral("操作过于频繁，请稍后再试");
        site->setRefusal(2, 1 + slowDowns, words);
        const Result r = cli({QStringLiteral("--pages"), QStringLiteral("1")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const QStringList waited{"0.005", "0.01", "0.02"};
        for (const QString& wait : waited.mid(0, slowDowns))
            QVERIFY2(r.errText().contains(QStringLiteral("the site asks to slow down (%1): waiting %2 s\n").arg(words, wait)),
                     qPrintable(wait));
        QCOMPARE(r.errText().count(QStringLiteral("the site asks to slow down")), slowDowns);
        const int n = int(readable(1).size());
        const bool taken = slowDowns < RunPolicy::kSlowDownTries;
        QCOMPARE(site->applications().size(), n + slowDowns - (taken ? 0 : 1));
        // The same item, sent again after each wait.
        for (int i = 2; i < 1 + slowDowns; ++i)
            QCOMPARE(site->applications().at(i).id, site->applications().at(1).id);
        QCOMPARE(summaryOf(r), counts({{"applied", taken ? n : n - 1}, {"refused", taken ? 0 : 1}, {"unreadable", unreadable(1)}}));
    }

    // A site that is down never ends a run as walked.
    void deadItemPagesStopTheRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("HTTP 500") << "status" << "HTTP 500";
        QTest::newRow("HTTP 404") << "missing" << "HTTP 404";
        QTest::newRow("the error page with 200") << "non-json" << "the site's error page";
        QTest::newRow("cut short") << "truncate" << "cut short";
        QTest::newRow("a proxy's 502 page") << "gateway" << "HTTP 502";
    }
    void deadItemPagesStopTheRun()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        TrialSite::Fault f;
        f.httpStatus = fault == QLatin1String("status") ? 500 : fault == QLatin1String("missing") ? 404 : 0;
        f.nonJson = fault == QLatin1String("non-json");
        f.truncateBody = fault == QLatin1String("truncate");
        f.gatewayStatus = fault == QLatin1String("gateway") ? 502 : 0;
        site->setFault(TrialSite::Route::Item, f);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 7, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        // The end, each lost page and each wait say why.
        QVERIFY2(r.errText().contains(QStringLiteral("\nthe site kept failing (%1)\n").arg(why)), qPrintable(r.errText()));
        QCOMPARE(r.errText().count(QStringLiteral("  lost: the item page did not come (%1)\n").arg(why)), 10);
        QVERIFY(r.errText().contains(QStringLiteral("3 pages or applications in a row without an answer (%1): waiting 0.005 s").arg(why)));
        QCOMPARE(summaryOf(r), counts({{"lostitems", 10}}));
    }

    void failingApplicationsStopTheRun()
    {
        TrialSite::Fault f;
        f.nonJson = true;
        site->setFault(TrialSite::Route::Apply, f);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 7, qPrintable(describe(r)));
        QCOMPARE(site->applications().size(), 10);
        QCOMPARE(summaryOf(r).value(QStringLiteral("failed")), 10);
        QVERIFY(recorded().isEmpty());
    }

    // List pages: one that did not come is a loss the end says; a page after the last
    // emptied, a pager that promises more, a listing that repeats itself: a normal end.
    void listPages_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("lostPages");
        QTest::addColumn<int>("httpStatus");   // of the lost page
        QTest::newRow("page 3 answers HTTP 500") << "page 3 fails" << 10 << 1 << 500;
        // Not there: not asked again.
        QTest::newRow("page 3 answers HTTP 404") << "page 3 fails" << 10 << 1 << 404;
        // Judged by the page's own pager: a page that names another is lost, not the end.
        // Four pages lost three times each: the tenth failure in a row ends it as a failing site.
        QTest::newRow("a cache serves page 1 for every page") << "cache" << 7 << 3 << 0;
        QTest::newRow("the first two pages answer 502, then all come") << "first two 502" << 0 << 0 << 0;
        // An empty page that is the page asked is read as empty; the walk goes on.
        QTest::newRow("page 2 empty") << "page 2 empty" << 0 << 0 << 0;
        QTest::newRow("the first page empty") << "first empty" << 0 << 0 << 0;
        QTest::newRow("the last page emptied") << "last empty" << 0 << 0 << 0;
        QTest::newRow("a pager one page more than there are") << "one more" << 0 << 0 << 0;
        QTest::newRow("10000 pages promised, the last served again") << "repeats" << 0 << 0 << 0;
    }
    void listPages()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(int, lostPages);
        QFETCH(int, httpStatus);
        site->setItemCount(40);
        const int pages = site->pageCount(0);   // 5
        QStringList expected = readable();
        int listed = 0;
        QMetaObject::Connection watch;
        const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
        if (fault == QLatin1String("page 3 fails")) {
            // Page 3 fails every time it is asked (page 1 is read once, for its pager and its items).
            watch = connect(site.get(), &TrialSite::requestHandled, this, [this, &listed, httpStatus](const TrialSite::Request& req) {
                if (req.path == QLatin1String("/list-1.html") && ++listed == 2) {
                    TrialSite::Fault f;
                    f.httpStatus = httpStatus;
                    f.firstOnly = httpStatus == 404 ? 1 : RunPolicy::kListPageTries;
                    site->setFault(TrialSite::Route::List, f);
                }
            });
            expected = readable(2) + readable().mid(readable(3).size());
        } else if (fault == QLatin1String("cache")) {
            site->setListIgnoresPage(true);
            expected = readable(1);
        } else if (fault == QLatin1String("first two 502")) {
            TrialSite::Fault f;
            f.gatewayStatus = 502;
            f.firstOnly = 2;
            site->setFault(TrialSite::Route::List, f);
        } else if (fault == QLatin1String("page 2 empty")) {
            site->setEmptyListPage(2);
            expected = readable(1) + readable().mid(readable(2).size());
        } else if (fault == QLatin1String("first empty")) {
            site->setEmptyListPage(1);
            expected = readable().mid(readable(1).size());
        } else if (fault == QLatin1String("last empty")) {
            site->setEmptyListPage(pages);
            expected = readable(pages - 1);
        } else if (fault == QLatin1String("one more")) {
            site->setPagerTotal(pages + 1);
        } else {
            site->setPagerTotal(10000);
            site->setPastEndRepeatsLast(true);
        }
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == status, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), expected);
        QCOMPARE(site->applications().size(), expected.size());
        QCOMPARE(summaryOf(r).value(QStringLiteral("lostpages")), lostPages);
        int listRequests = 0;
        for (const TrialSite::Request& req : site->requests())
            listRequests += req.path == QLatin1String("/list-1.html");
        // A lost page was asked for as often as its tries allow, a failing one until it came.
        const int retries = lostPages * (RunPolicy::kListPageTries - 1) + (fault == QLatin1String("first two 502") ? 2 : 0);
        QVERIFY2(listRequests <= pages + 1 + retries, qPrintable(QString::number(listRequests)));
        if (status == 7)
            QVERIFY(r.errText().contains(QStringLiteral("the site kept failing (the site served page 1 for page 5)")));
        else if (lostPages > 0)
            QVERIFY(r.errText().contains(QStringLiteral("walked every page, but some could not be read (list pages: %1, item pages: 0)").arg(lostPages)));
        else
            QVERIFY(r.errText().contains(QStringLiteral("all list pages walked")));
        if (fault == QLatin1String("first two 502"))
            QCOMPARE(r.errText().count(QStringLiteral("(HTTP 502): waiting")), 2);
        if (fault == QLatin1String("page 3 fails")) {
            QVERIFY2(r.errText().contains(QStringLiteral("\npage 3/%1  lost: the list page did not come (HTTP %2)\n").arg(pages).arg(httpStatus)),
                     qPrintable(r.errText()));
            // Every wait says why, and how many in a row.
            QVERIFY2(!r.errText().contains(QStringLiteral("\n0 pages or applications in a row")), qPrintable(r.errText()));
            QVERIFY2(!r.errText().contains(QStringLiteral("(): waiting")), qPrintable(r.errText()));
        }
    }

    // An application whose answer never came was sent once, may have been taken, and keeps
    // its place in the day's count: the limit holds whatever the site did with it.
    void lostAnswersKeepTheirPlace_data()
    {
        QTest::addColumn<int>("lost");        // the first n answers are lost (0: every one)
        QTest::addColumn<int>("applied");     // said by the site
        QTest::newRow("every answer lost") << 0 << 0;
        QTest::newRow("the first answer lost") << 1 << 2;
    }
    void lostAnswersKeepTheirPlace()
    {
        QFETCH(int, lost);
        QFETCH(int, applied);
        TrialSite::Fault f;
        f.loseAnswer = true;
        f.firstOnly = lost;
        site->setFault(TrialSite::Route::Apply, f);
        const Result r = cli({QStringLiteral("--max-applications"), QStringLiteral("3")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(QStringLiteral("today's limit of applications is reached: ")));
        // Each sent once: the site took three, never more than the limit.
        QCOMPARE(site->applications().size(), 3);
        QCOMPARE(acceptedIds().size(), 3);
        QSet<QString> ids;
        for (const TrialSite::Application& a : site->applications())
            ids.insert(a.id);
        QCOMPARE(ids.size(), 3);
        const int unknown = 3 - applied;
        QCOMPARE(summaryOf(r), counts({{"applied", applied}, {"failed", unknown}}));
        QCOMPARE(r.errText().count(QStringLiteral("failed: no answer, it may have been taken")), unknown);
        // What the site may have taken is not in the history: the next run sends it again,
        // and the site's "已申请" settles it.
        QCOMPARE(recorded().size(), applied);
        QCOMPARE(sql(QStringLiteral("select count(*) from tbQuota")), QStringList{QStringLiteral("3")});
    }

    // A site that asks to slow down and never stops asking ends the run in its own words,
    // not as a refusal of the account.
    void slowDownThatNeverEnds()
    {
        const QString words = QStringLiteral("操作过于频繁，请稍后再试");
        site->setRefusal(1, 0, words);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 7, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(QStringLiteral("the site kept asking to slow down (%1); the run stopped").arg(words)));
        QVERIFY(!r.errText().contains(QStringLiteral("the site refused the account")));
        QCOMPARE(site->applications().size(), RunPolicy::kStopAfterFailures);
        QVERIFY(recorded().isEmpty());
    }

    // Item pages behind the login once the session ended: the site's page says it is gone,
    // the run logs in again and reads the item again; nothing is lost.
    void itemPagesBehindTheLogin()
    {
        site->setItemPagesNeedLogin(true);
        site->setSessionExpiresAfter(3);
        const Result r = cli({QStringLiteral("--pages"), QStringLiteral("1")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable(1));
        QCOMPARE(site->applications().size(), readable(1).size());
        // One login more for every three applications: the session ends with its third.
        QCOMPARE(site->logins().size(), 1 + (int(readable(1).size()) - 1) / 3);
        QCOMPARE(summaryOf(r).value(QStringLiteral("lostitems")), 0);
    }

    // An answer past the application's cap is judged by its status and first bytes: an HTTP
    // 500 with a big error page is that, said as the window says it.
    void bigErrorAnswerIsAnHttpError()
    {
        TrialSite::Fault f;
        f.httpStatus = 500;
        f.bodyBytes = 26 * 1024;
        f.firstOnly = 1;
        site->setFault(TrialSite::Route::Apply, f);
        const Result r = cli({QStringLiteral("--pages"), QStringLiteral("1")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(r.errText().count(QStringLiteral("failed: HTTP 500\n")), 1);
        QCOMPARE(summaryOf(r).value(QStringLiteral("failed")), 1);
        QCOMPARE(summaryOf(r).value(QStringLiteral("applied")), int(readable(1).size()) - 1);
    }

    // Failures far apart over a long dry run do not add up: a page that comes starts the
    // count again. The end says what was lost.
    void scatteredFailuresDoNotAddUp()
    {
        site->setItemCount(120);
        TrialSite::Fault f;
        f.httpStatus = 500;
        f.every = 3;
        site->setFault(TrialSite::Route::Item, f);
        const Result r = cli({QStringLiteral("--dry-run")});
        QVERIFY2(r.finished && r.exitCode == 10, qPrintable(describe(r)));
        const QMap<QString, int> c = summaryOf(r);
        QCOMPARE(c.value(QStringLiteral("lostitems")), 40);
        QCOMPARE(c.value(QStringLiteral("wouldapply")) + c.value(QStringLiteral("unreadable")), 80);
        QVERIFY(site->applications().isEmpty());
    }

    // A run after a full one skips what it applied for; the unreadable items between those
    // are no row of five, and every page is read again.
    void skippedItemsBreakARowOfUnreadable()
    {
        site->setItemCount(16);
        const QList<TrialSite::Item> items = walked();
        for (int i = 1; i < items.size(); i += 2) {
            TrialSite::Item broken = items.at(i);
            broken.missingMarker = true;
            QVERIFY(site->replaceItem(broken));
        }
        QVERIFY(unreadable() >= 8);
        Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable());
        site->clearRecords();
        r = cli({});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        QCOMPARE(summaryOf(r), counts({{"unreadable", unreadable()}, {"skipped", int(readable().size())}}));
        // Every page was read again.
        int listRequests = 0;
        for (const TrialSite::Request& req : site->requests())
            listRequests += req.path == QLatin1String("/list-1.html");
        QCOMPARE(listRequests, site->pageCount(0));
    }

    // An item listed on two pages is applied for once, with or without the history.
    void oneApplicationPerItem_data()
    {
        QTest::addColumn<bool>("reapply");
        QTest::newRow("history") << false;
        QTest::newRow("--reapply") << true;
    }
    void oneApplicationPerItem()
    {
        QFETCH(bool, reapply);
        site->setPageOverlap(2);
        const Result r = cli(reapply ? QStringList{QStringLiteral("--reapply")} : QStringList{});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const QStringList sent = appliedIds(*site);
        QCOMPARE(QSet<QString>(sent.begin(), sent.end()).size(), sent.size());
        QCOMPARE(acceptedIds(), readable());
        const int repeats = (site->pageCount(0) - 1) * 2;
        QCOMPARE(summaryOf(r).value(QStringLiteral("skipped")), repeats);
        QCOMPARE(r.errText().count(QStringLiteral("skipped: met before in this run")), repeats);
    }

    // Answers and pages in GBK, as the header says: "请先登录" and "已申请过" are read.
    void gbkAnswers()
    {
        site->setCharset("gbk");
        site->setSessionExpiresAfter(4);
        Result r = cli({QStringLiteral("--pages"), QStringLiteral("2")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable(2));
        QCOMPARE(site->logins().size(), 1 + (int(readable(2).size()) - 1) / 4);
        // The site knows them all: "您已申请过该商品", in GBK, is recorded as well.
        sql(QStringLiteral("delete from tbSucess"));
        site->setSessionExpiresAfter(0);
        site->clearRecords();
        r = cli({QStringLiteral("--pages"), QStringLiteral("2")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(summaryOf(r).value(QStringLiteral("already")), readable(2).size());
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY(ok);
        QCOMPARE(rows.first().at(Name), site->item(rows.first().at(Id))->name);
        // And no later run sends them again.
        site->clearRecords();
        r = cli({QStringLiteral("--pages"), QStringLiteral("2")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
    }

    void historyDryRunAndReapply()
    {
        // A dry run reads the history and records nothing.
        Result r = cli({"--pages", "2", "--dry-run"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        QCOMPARE(summaryOf(r), counts({{"wouldapply", int(readable(2).size())}, {"unreadable", unreadable(2)}}));
        r = cli({"--pages", "2"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable(2));

        // Recorded: the next run leaves them alone, pages and all.
        site->clearRecords();
        r = cli({"--pages", "2"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        for (const TrialSite::Request& req : site->requests())
            for (const QString& id : readable(2))
                QVERIFY(req.path != QLatin1Char('/') + id + QStringLiteral(".html"));
        QCOMPARE(summaryOf(r), counts({{"unreadable", unreadable(2)}, {"skipped", int(readable(2).size())}}));

        // --reapply ignores the history for one run; the site knows them.
        r = cli({"--pages", "1", "--reapply"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(site->applications().size(), readable(1).size());
        QCOMPARE(summaryOf(r), counts({{"already", int(readable(1).size())}, {"unreadable", unreadable(1)}}));
    }

    void delayBetweenApplications()
    {
        const Result r = cli({"--pages", "1", "--delay", "200"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const QList<TrialSite::Application> apps = site->applications();
        QCOMPARE(apps.size(), readable(1).size());
        for (qsizetype i = 1; i < apps.size(); ++i) {
            const qint64 gap = apps.at(i - 1).time.msecsTo(apps.at(i).time);
            QVERIFY2(gap >= 200, qPrintable(QStringLiteral("gap %1 ms before application %2").arg(gap).arg(i)));
        }
    }

    void dailyLimit()
    {
        Result r = cli({"--max-applications", "3"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable().mid(0, 3));
        QCOMPARE(site->applications().size(), 3);
        QVERIFY(r.errText().contains(QStringLiteral("\ntoday's limit of applications is reached: ")));
        QCOMPARE(summaryOf(r).value(QStringLiteral("applied")), 3);

        // Today's count is kept in the database: the same limit sends nothing more.
        site->clearRecords();
        r = cli({"--max-applications", "3"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        QVERIFY(r.errText().contains(QStringLiteral("today's limit of applications is reached: ")));

        // Clearing the history forgets what was applied for, not what today's count holds.
        sql(QStringLiteral("delete from tbSucess"));
        r = cli({"--max-applications", "3"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());

        // The saved limit counts the same applications.
        box->setSetting(QStringLiteral("run/dailymax"), 5);
        r = cli({});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable().mid(3, 2));   // the history was cleared: the site says "已申请" to 3
        QCOMPARE(summaryOf(r).value(QStringLiteral("already")), 3);
    }

    // Only what the site accepted counts: items applied for elsewhere ("已申请") use no place.
    void alreadyAnswersUseNoPlace()
    {
        QNetworkAccessManager nam;
        const TrialSite::Account a = *site->account(QStringLiteral("demo"));
        QCOMPARE(SiteTest::run(nam, "POST", site->loginUrl(), SiteTest::loginBody(a.name, a.password)).status, 200);
        for (const QString& id : readable().mid(0, 5))
            QVERIFY(SiteTest::run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"),
                                  SiteTest::applyBody(id, QStringLiteral("x"), a.taobao))
                        .body.contains("true"));
        site->clearRecords();
        const Result r = cli({"--max-applications", "5"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(summaryOf(r).value(QStringLiteral("already")), 5);
        QCOMPARE(acceptedIds(), readable().mid(5, 5));
        QVERIFY(r.errText().contains(QStringLiteral("\ntoday's limit of applications is reached: ")));
    }

    // Every run's end reaches the user's push address in the form the address asks for, with
    // its token kept out of the output; a service that fails or stalls changes nothing of the
    // run's status, and the summary stays the last line.
    void notificationAtTheEnd_data()
    {
        QTest::addColumn<QString>("address");   // {base}: the receiver
        QTest::addColumn<bool>("saved");        // in "notify/url" rather than --notify
        QTest::addColumn<int>("answer");        // the receiver's status; 0: it never answers
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");   // the progress line, after the receiver's address
        const QString limited = QStringLiteral("妙鹿自动申请：成功3 已申请0 拒绝0 失败0 跳过0 过滤0（已达到今日申请上限）");
        const QString post = QStringLiteral("{base}/hook/SECRET-TOKEN");
        QTest::newRow("POST of JSON") << post << false << 200 << kPassword << 0 << limited << QString();
        QTest::newRow("GET with placeholders") << QStringLiteral("{base}/SECRET-TOKEN/{title}/{text}?sound=1") << false
                                               << 200 << kPassword << 0 << limited << QString();
        QTest::newRow("the saved address") << post << true << 200 << kPassword << 0 << limited << QString();
        QTest::newRow("service error") << post << false << 500 << kPassword << 0 << limited
                                       << QStringLiteral(" failed: HTTP 500");
        QTest::newRow("service stalls") << post << false << 0 << kPassword << 0 << limited << QStringLiteral(" failed: ");
        QTest::newRow("login failed") << post << false << 200 << QStringLiteral("wrong") << int(Cli::ExitLogin)
                                      << QStringLiteral("妙鹿自动申请：登录失败。申请没有开始") << QString();
    }
    void notificationAtTheEnd()
    {
        QFETCH(QString, address);
        QFETCH(bool, saved);
        QFETCH(int, answer);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        PushReceiver receiver;
        receiver.setStatus(answer ? answer : 200);
        receiver.setStalling(answer == 0);
        address.replace(QStringLiteral("{base}"), receiver.base());
        QStringList more{QStringLiteral("--max-applications"), QStringLiteral("3"), QStringLiteral("--notify-wait-ms"),
                         QStringLiteral("400")};
        if (saved)
            box->setSetting(QStringLiteral("notify/url"), address);
        else
            more << QStringLiteral("--notify") << address;
        QProcessEnvironment env = environment();
        env.insert(kPasswordVar, password);
        const Result r = run(box->program(), arguments(more), env);

        QVERIFY2(r.finished && r.exitCode == exitCode, qPrintable(describe(r)));
        QCOMPARE(receiver.calls().size(), 1);
        const PushReceiver::Call call = receiver.calls().first();
        if (address.contains(QStringLiteral("{text}"))) {
            QCOMPARE(call.method, QByteArray("GET"));
            QCOMPARE(call.target, "/SECRET-TOKEN/" + QUrl::toPercentEncoding(QStringLiteral("妙鹿自动申请")) + '/'
                                      + QUrl::toPercentEncoding(text) + "?sound=1");
        } else {
            QCOMPARE(call.method, QByteArray("POST"));
            QCOMPARE(call.target, QByteArray("/hook/SECRET-TOKEN"));
            QVERIFY(call.contentType.startsWith("application/json"));
            const QJsonObject o = QJsonDocument::fromJson(call.body).object();
            QCOMPARE(o.value(QStringLiteral("title")).toString(), QStringLiteral("妙鹿自动申请"));
            QCOMPARE(o.value(QStringLiteral("text")).toString(), text);
            QCOMPARE(o.value(QStringLiteral("applied")).toInt(), exitCode == 0 ? 3 : 0);
        }
        const QString shown = QStringLiteral("http://127.0.0.1");
        const QString line = outcome.isEmpty() ? QStringLiteral("notified %1\n").arg(shown)
                                               : QStringLiteral("the notification to %1%2").arg(shown, outcome);
        QVERIFY2(r.errText().contains(line), qPrintable(describe(r)));
        QVERIFY(!r.errText().contains(QStringLiteral("SECRET-TOKEN")));
        QVERIFY(!r.outText().contains(QStringLiteral("SECRET-TOKEN")));
        if (exitCode == 0)
            QCOMPARE(summaryOf(r).value(QStringLiteral("applied")), 3);
    }

    // Two runs of the account at once, on one database: together they never pass the limit.
    void twoProcessesShareTheLimit()
    {
        site->setItemCount(60);
        site->setLatency(20);
        QProcess first;
        QProcess second;
        // From both ends of the listing: each alone would find five items to apply for.
        for (QProcess* p : {&first, &second}) {
            p->setProcessEnvironment(environment());
            p->setProgram(box->program());
            p->setArguments(arguments({QStringLiteral("--max-applications"), QStringLiteral("5"), QStringLiteral("--order"),
                                       p == &first ? QStringLiteral("desc") : QStringLiteral("asc")}));
        }
        first.start();
        second.start();
        QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::NotRunning && second.state() == QProcess::NotRunning, kProcessLimitMs);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        // Both applied, each with its own session.
        QSet<QByteArray> sessions;
        QSet<QString> items;
        static const QRegularExpression token(QStringLiteral("mlsid=([0-9a-f]+)"));
        for (const TrialSite::Application& a : site->applications()) {
            sessions.insert(token.match(QString::fromLatin1(a.cookieHeader)).captured(1).toLatin1());
            items.insert(a.id);
        }
        QCOMPARE(site->logins().size(), 2);
        QCOMPARE(sessions.size(), 2);
        QCOMPARE(acceptedIds().size(), 5);
        QCOMPARE(sql(QStringLiteral("select count(*) from tbQuota where mstate='申请成功'")), QStringList{QStringLiteral("5")});
        // One row per item, whichever run recorded it.
        QCOMPARE(sql(QStringLiteral("select count(*) from tbSucess")).value(0).toInt(), items.size());
    }

    // Three runs of the account at once, on one database and one site, all walking the same
    // items: an item is reserved with its place, so none is sent twice, and together they
    // keep the limit.
    void threeRunsNeverSendAnItemTwice()
    {
        site->setItemCount(60);
        site->setLatency(20);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 3; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(environment());
            p->setProgram(box->program());
            p->setArguments(arguments({QStringLiteral("--max-applications"), QStringLiteral("5")}));
            runs.push_back(std::move(p));
        }
        for (const auto& p : runs)
            p->start();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(runs.cbegin(), runs.cend(), [](const auto& p) { return p->state() == QProcess::NotRunning; }),
                                 kProcessLimitMs);
        for (const auto& p : runs)
            QCOMPARE(p->exitCode(), 0);
        QCOMPARE(site->logins().size(), 3);
        QStringList sent;
        for (const TrialSite::Application& a : site->applications())
            sent << a.id;
        QStringList once = sent;
        once.removeDuplicates();
        QCOMPARE(sent, once);
        QCOMPARE(acceptedIds().size(), 5);
        QCOMPARE(sql(QStringLiteral("select count(*) from tbQuota where mstate='申请成功'")), QStringList{QStringLiteral("5")});
        QCOMPARE(sql(QStringLiteral("select count(*) from tbQuota where mstate<>'申请成功'")), QStringList{QStringLiteral("0")});
    }

    // A run killed while its application is out (kill -9, the power lost) leaves the place it
    // took. The next start settles it: it counts for that day, is said on standard error and
    // in the log, and the item, not in the history, is sent again; the site's "已申请" settles it.
    void killedRunSettledAtTheNextStart()
    {
        const QString app = box->useOwnAppFolder();
        QFile marker(app + QStringLiteral("/debug"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        TrialSite::Fault silent;
        silent.neverComplete = true;
        silent.firstOnly = 1;
        site->setFault(TrialSite::Route::Apply, silent);
        QSignalSpy applications(site.get(), &TrialSite::applicationReceived);
        QString owner;
        const Result killed = run(box->program(), arguments({QStringLiteral("--max-applications"), QStringLiteral("3")}),
                                  environment(), [&](QProcess& p) {
                                      QVERIFY(applications.wait(kProcessLimitMs));
                                      owner = ProcessIdentity::of(p.processId());
                                      ::kill(pid_t(p.processId()), SIGKILL);
                                  });
        QVERIFY2(killed.finished && killed.exitStatus == QProcess::CrashExit, qPrintable(describe(killed)));
        QCOMPARE(site->applications().size(), 1);
        const QString lost = site->applications().first().id;
        QVERIFY(site->applications().first().accepted);   // it reached the site, which took it
        QCOMPARE(sql(QStringLiteral("select msucess||'|'||mstate||'|'||mowner from tbQuota")),
                 QStringList{QStringLiteral("%1|slot|%2").arg(lost, owner)});
        const QString day = sql(QStringLiteral("select mdate from tbQuota")).value(0);
        QVERIFY(recorded().isEmpty());

        site->clearFaults();
        const Result next = cli({QStringLiteral("--max-applications"), QStringLiteral("3")});
        QVERIFY2(next.finished && next.exitCode == 0, qPrintable(describe(next)));
        QVERIFY2(next.errText().contains(QStringLiteral("a run of demo ended on %1 without the answer to item %2 (its process is gone): "
                                                        "counted for that day; not recorded, so it is sent again and the site's "
                                                        "answer settles it\n").arg(day, lost)),
                 qPrintable(describe(next)));
        const QStringList logs = QDir(app).entryList({QStringLiteral("miaolu-cli.*.log")}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(app + QLatin1Char('/') + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        QVERIFY2(logText.contains(QStringLiteral("a run ended without the answer to item \"%1\"").arg(lost))
                     && logText.contains(QStringLiteral("is gone): counted for that day")),
                 qPrintable(logText));
        // Sent again and settled by the site's answer; the lost one counted, so two more fill the day.
        QCOMPARE(site->applications().at(1).id, lost);
        QCOMPARE(site->applications().at(1).message, QStringLiteral("您已申请过该商品"));
        QCOMPARE(acceptedIds().size(), 3);
        QCOMPARE(summaryOf(next).value(QStringLiteral("already")), 1);
        QCOMPARE(summaryOf(next).value(QStringLiteral("applied")), 2);
        QVERIFY(next.errText().contains(QStringLiteral("today's limit of applications is reached")));
        QCOMPARE(sql(QStringLiteral("select mstate from tbQuota order by mid")),
                 (QStringList{QStringLiteral("lost"), QStringLiteral("申请成功"), QStringLiteral("申请成功")}));
        QVERIFY(recorded().contains(lost));
    }

    // The database lives in one place: when it can't be made or opened there, the program
    // ends with status 5 and one line that names the file and why, and makes no other file.
    void databaseWhereItLives_data()
    {
        RefusedPlaces::addRows(true);
    }
    void databaseWhereItLives()
    {
        QFETCH(int, kind);
        const QString tree = QDir::cleanPath(box->path(QString()));
        const QString app = box->useOwnAppFolder();
        if (RefusedPlaces::Kind(kind) == RefusedPlaces::Kind::ReadOnlyDatabase) {
            const Result made = cli({QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--dry-run")});
            QVERIFY2(made.finished && made.exitCode == 0, qPrintable(describe(made)));
            site->clearRecords();
        }
        const RefusedPlaces::Place place = RefusedPlaces::prepare(RefusedPlaces::Kind(kind), box->path(QStringLiteral("appdata")), tree, true);
        auto back = qScopeGuard([&tree] { RefusedPlaces::restore(tree); });
        const QStringList before = RefusedPlaces::databaseFiles({tree});
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("APPDATA"), place.appData);
        const Result r = run(box->program(), arguments({QStringLiteral("--pages"), QStringLiteral("1")}), env, {}, place.inChild);
        QVERIFY2(r.finished && r.exitCode == 5, qPrintable(describe(r)));
        const QString line = QStringLiteral("miaolu-cli: the database %1 can't be used (").arg(place.databaseFile);
        QVERIFY2(r.errText().startsWith(line) && r.errText().endsWith(QStringLiteral("); nothing was started\n")), qPrintable(describe(r)));
        QCOMPARE(r.errText().count(QLatin1Char('\n')), 1);
        QVERIFY2(r.errText().contains(place.english), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        QVERIFY(site->requests().isEmpty());
        QCOMPARE(RefusedPlaces::databaseFiles({tree}), before);
        QVERIFY(!QFile::exists(app + QStringLiteral("/mlaumiaolu.dll")));
    }

    // A history that can't be written stops the run at once, and says so.
    void historyWriteFails()
    {
        Result r = cli({QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--dry-run")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        sql(QStringLiteral("create trigger full before insert on tbSucess begin select raise(abort, 'database or disk is full'); end"));
        r = cli({});
        QVERIFY2(r.finished && r.exitCode == 5, qPrintable(describe(r)));
        QCOMPARE(site->applications().size(), 1);
        QVERIFY2(r.errText().contains(QStringLiteral("miaolu-cli: the history could not be written, the run stopped: %1: "
                                                     "database or disk is full").arg(databaseFile())),
                 qPrintable(r.errText()));
        QCOMPARE(summaryOf(r).value(QStringLiteral("applied")), 1);
        // The application counts against today's limit all the same: the site accepted it. Its
        // place holds the item no longer.
        QCOMPARE(sql(QStringLiteral("select mstate from tbQuota")), QStringList{QStringLiteral("lost")});
    }

    // The database is never swapped for another: a lock is waited for, a file that can't be
    // used stops the start with its name and the reason.
    void databaseLockedAtStart_data()
    {
        QTest::addColumn<int>("heldMs");   // -1: for the whole run
        QTest::addColumn<int>("status");
        QTest::newRow("locked a moment") << 800 << 0;
        QTest::newRow("locked beyond the wait") << -1 << 5;
    }
    void databaseLockedAtStart()
    {
        QFETCH(int, heldMs);
        QFETCH(int, status);
        const QString app = box->useOwnAppFolder();
        Result r = cli({QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--dry-run")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        site->clearRecords();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            db.setDatabaseName(databaseFile());
            QVERIFY(db.open());
            QSqlQuery lock(db);
            QVERIFY(lock.exec(QStringLiteral("begin exclusive")));
            // Goes with this block, so it never fires at a lock that is gone.
            QTimer release;
            release.setSingleShot(true);
            connect(&release, &QTimer::timeout, this, [&lock] { lock.exec(QStringLiteral("commit")); });
            r = run(box->program(), arguments({QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--lock-wait-ms"),
                                               QString::number(heldMs < 0 ? 300 : 20000)}),
                    environment(), [&](QProcess&) {
                        if (heldMs >= 0)
                            release.start(heldMs);
                    });
            if (heldMs < 0)
                lock.exec(QStringLiteral("rollback"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        QVERIFY2(r.finished && r.exitCode == status, qPrintable(describe(r)));
        // Never a second database beside the program.
        QVERIFY(!QFile::exists(app + QStringLiteral("/mlaumiaolu.dll")));
        if (status == 0) {
            QCOMPARE(recorded(), readable(1));
        } else {
            QVERIFY2(r.errText().contains(QStringLiteral("miaolu-cli: the database %1 can't be used (").arg(databaseFile())),
                     qPrintable(r.errText()));
            QVERIFY(r.errText().contains(QStringLiteral("locked")));
            QVERIFY(site->requests().isEmpty());
        }
    }
};

QTEST_MAIN(TestCliPolicies)
#include "test_cli_policies.moc"
