// miaolu-cli as a process against a misbehaving stand-in site: expired sessions, changed
// pages, the history, the delay, the daily limit, the back-off, and the summary line.
#include "tests/test_cli_support.h"

#include <QRegularExpression>
#include <QtTest>

using namespace CliTest;

namespace {
const QString kPassword = QStringLiteral("demo123");
const QRegularExpression kSummary(
    QStringLiteral("^summary: applied=(\\d+) already=(\\d+) failed=(\\d+) filtered=(\\d+) unreadable=(\\d+) skipped=(\\d+)$"));

// The counts of the summary line, which must be the last line of standard error.
QList<int> summaryOf(const Result& r)
{
    QStringList lines = r.errText().split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {};
    lines.removeLast();
    const auto m = kSummary.match(lines.value(lines.size() - 1));
    if (!m.hasMatch())
        return {};
    QList<int> counts;
    for (int i = 1; i <= 6; ++i)
        counts << m.captured(i).toInt();
    return counts;
}
}

class TestCliPolicies : public QObject
{
    Q_OBJECT
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<TrialSite> site;

    Result cli(QStringList arguments)
    {
        QProcessEnvironment env = box->environment();
        env.insert(kPasswordVar, kPassword);
        arguments = QStringList{QStringLiteral("--config"), box->settingsFile(), QStringLiteral("--password-env"), kPasswordVar,
                                QStringLiteral("--format"), QStringLiteral("json")}
            + arguments;
        return run(box->program(), arguments, env);
    }
    QStringList readable(int pages = -1) const
    {
        QList<TrialSite::Item> items = site->listed(0, 1, 1);
        if (pages >= 0)
            items = items.mid(0, pages * site->itemsPerPage());
        QStringList ids;
        for (const TrialSite::Item& item : items)
            if (!item.missingMarker)
                ids << item.id;
        return ids;
    }
    int unreadable(int pages = -1) const
    {
        QList<TrialSite::Item> items = site->listed(0, 1, 1);
        if (pages >= 0)
            items = items.mid(0, pages * site->itemsPerPage());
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

    void helpNamesTheNewOptionsAndStatuses()
    {
        const Result r = run(box->program(), {QStringLiteral("--help")}, box->environment());
        QCOMPARE(r.exitCode, 0);
        for (const char* words : {"--reapply", "--delay <MS>", "--max-applications <N>", "run/delayms", "run/dailymax",
                                  "6 the site's pages could not be read", "7 the site kept failing",
                                  "summary: applied=N already=N failed=N filtered=N unreadable=N skipped=N"})
            QVERIFY2(r.outText().contains(QString::fromUtf8(words)), words);
        QVERIFY(!r.outText().contains(QStringLiteral("backoff")));
    }

    void expiredSessionRenewed()
    {
        site->setSessionExpiresAfter(5);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        const QStringList ids = readable();
        QCOMPARE(acceptedIds(), ids);
        // The first login, then one for every expiry.
        QCOMPARE(site->logins().size(), 1 + (int(ids.size()) - 1) / 5);
        QCOMPARE(summaryOf(r), (QList<int>{int(ids.size()), 0, 0, 0, unreadable(), 0}));
        QVERIFY(r.errText().contains(QStringLiteral("the session expired: logging in again as demo")));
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
        QCOMPARE(summaryOf(r).mid(0, 3), (QList<int>{3, 0, 1}));
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY(ok);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.last().at(Status), QString());
    }

    void changedPages_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("new item layout") << "layout";
        QTest::newRow("list page 2 without items") << "empty page";
    }
    void changedPages()
    {
        QFETCH(QString, fault);
        const bool layout = fault == QLatin1String("layout");
        if (layout)
            site->setNewItemLayout(true);
        else
            site->setEmptyListPage(2);
        const Result r = cli({});
        QVERIFY2(r.finished && r.exitCode == 6, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(
            QStringLiteral("\nthe site's pages could not be read (5 items in a row); the site may have changed\n")));
        QCOMPARE(acceptedIds(), layout ? QStringList() : readable(1));
        QCOMPARE(summaryOf(r), layout ? (QList<int>{0, 0, 0, 0, 5, 0})
                                      : (QList<int>{int(readable(1).size()), 0, 0, 0, unreadable(1), 0}));
    }

    void historyDryRunAndReapply()
    {
        // A dry run reads the history and records nothing.
        Result r = cli({"--pages", "2", "--dry-run"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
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
        QCOMPARE(summaryOf(r), (QList<int>{0, 0, 0, 0, unreadable(2), int(readable(2).size())}));

        // --reapply ignores the history for one run; the site knows them.
        r = cli({"--pages", "1", "--reapply"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(site->applications().size(), readable(1).size());
        QCOMPARE(summaryOf(r), (QList<int>{0, int(readable(1).size()), 0, 0, unreadable(1), 0}));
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
        QVERIFY(r.errText().contains(QStringLiteral("\n已达到今日申请上限")));
        QCOMPARE(summaryOf(r).first(), 3);

        // Today's count is kept in the database: the same limit sends nothing more.
        site->clearRecords();
        r = cli({"--max-applications", "3"});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(site->applications().isEmpty());
        QVERIFY(r.errText().contains(QStringLiteral("已达到今日申请上限")));

        // The saved limit counts the same applications.
        box->setSetting(QStringLiteral("run/dailymax"), 5);
        r = cli({});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QCOMPARE(acceptedIds(), readable().mid(3, 2));
    }

    // A site that answers nothing useful stops the run with status 7, never a walked run.
    void backoffThenStop_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("applications");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("unreadable");   // -1: whatever the catalogue holds
        QTest::newRow("answers not JSON") << int(TrialSite::Route::Apply) << 10 << 10 << -1;
        QTest::newRow("item pages empty") << int(TrialSite::Route::Item) << 0 << 0 << 10;
    }
    void backoffThenStop()
    {
        QFETCH(int, route);
        QFETCH(int, applications);
        QFETCH(int, failed);
        QFETCH(int, unreadable);
        TrialSite::Fault broken;
        broken.nonJson = route == int(TrialSite::Route::Apply);
        broken.emptyBody = route == int(TrialSite::Route::Item);
        site->setFault(TrialSite::Route(route), broken);
        const Result r = cli({"--backoff-ms", "5"});
        QVERIFY2(r.finished && r.exitCode == 7, qPrintable(describe(r)));
        QCOMPARE(site->applications().size(), applications);
        QVERIFY(r.errText().contains(QStringLiteral("\nthe site kept failing\n")));
        QVERIFY(r.errText().contains(QStringLiteral("3 pages or applications in a row without an answer: waiting 0.005 s")));
        const QList<int> counts = summaryOf(r);
        QCOMPARE(counts.mid(0, 3), (QList<int>{0, 0, failed}));
        if (unreadable >= 0)
            QCOMPARE(counts.at(4), unreadable);
    }
};

QTEST_MAIN(TestCliPolicies)
#include "test_cli_policies.moc"
