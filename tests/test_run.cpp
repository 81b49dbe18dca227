// Whole application runs with the real engine against the stand-in site over loopback.
#include "core/base/clock.h"
#include "support/appparts.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/net/netlimits.h"
#include "core/platform/ownlibraries.h"
#include "core/run/phrases.h"
#include "core/run/trialrun.h"
#include "core/session/websession.h"
#include "core/store/database.h"
#include "core/store/history.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/runcontrols.h"
#include "gui/widgets/textline.h"
#include "gui/pages/triallistpage.h"
#include "site/trialsite.h"
#include "tests/support/runwait.h"
#include "tests/support/testenv.h"
#include "tests/test_site_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

namespace {
using Keep = std::function<bool(const TrialSite::Item&)>;

// The part before the first dot is read as a whole number, so "128.50" gives 128 and "0.99" gives
// 0. Both "" and ".5" have nothing before the dot and set *empty. Text that is no number also
// gives 0, but without setting *empty, so the caller has to look at the flag before it trusts a 0.
// The flag is written on each call and the pointer must not be null.
int wholePrice(const QString& value, bool* empty)
{
    const QString whole = value.section(QLatin1Char('.'), 0, 0);
    *empty = whole.isEmpty();
    return whole.toInt();
}

// One hit is enough and case is ignored: "NIKE shoes" matches the word "nike". With no words at
// all the answer is false.
bool nameHasAny(const QString& name, const QStringList& words)
{
    for (const QString& w : words)
        if (name.contains(w, Qt::CaseInsensitive))
            return true;
    return false;
}
}

// Each test gets its own environment, database, site, parts and buttons from init(), with a
// session already logged in. Tests either drive a TrialListPage, as the window does, or a bare
// TrialRun. They then compare what the site recorded with what expected() works out from the
// site's own catalogue, so the two sides of a comparison come from different code.
class TestRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<AppParts> parts;
    // Built from the sessions inside parts, so it has to go before parts does; cleanup() keeps
    // that order.
    std::unique_ptr<RunControls> buttons;
    // Texts sent to the message sink since init(), in order. The sink drops the title and the
    // parent widget, so a test can tell what was said but not where.
    QStringList messages;
    QList<int> waits;   // the run's pauses, recorded instead of spent

    // Puts a new session in place of the current one and waits up to 30 seconds for its login. An
    // empty argument means the Taobao account the site holds for its first user. Tests that change
    // the root address or the Taobao account call it again, because a session keeps what it was
    // made with. The login leaves requests in the site's records: call clearRecords() afterwards
    // where they would be counted.
    bool login(const QString& taobao = QString())
    {
        const TrialSite::Account a = site->accounts().first();
        parts->setSession(new WebSession(nullptr, parts->addresses(), a.name, a.password, taobao.isEmpty() ? a.taobao : taobao));
        QSignalSpy ok(parts->session(), &WebSession::loggedIn);
        if (!ok.wait(30000))
            return false;
        buttons->syncButtons();
        return true;
    }

    // The ids a run must apply for: the listing in its order, the first pages only,
    // items with every detail, and what the filter keeps.
    QStringList expected(int category, int sort, int dir, int pages, const Keep& keep) const
    {
        // A negative page count means no limit, and 0 gives an empty list. The cut to pages comes
        // before items without the marker are dropped, because such an item still takes up its
        // place on a page. With 6 a page and 2 pages the first 12 listed items are looked at, and
        // fewer ids may come out. Cutting after the drop would pull in items from the next page.
        QList<TrialSite::Item> items = site->listed(category, sort, dir);
        if (pages >= 0)
            items = items.mid(0, pages * site->itemsPerPage());
        QStringList ids;
        for (const TrialSite::Item& item : items)
            if (!item.missingMarker && (!keep || keep(item)))
                ids << item.id;
        return ids;
    }
    QStringList appliedIds() const
    {
        // Repeats are kept and the order is the site's own record, so comparing this with
        // expected() also catches an item applied for twice or out of turn.
        QStringList ids;
        for (const TrialSite::Application& a : site->applications())
            ids << a.id;
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A run's memory is measured: the engine's code, loaded by the first run that needs
        // it, is in place before.
        QVERIFY(OwnLibraries::resolve("miaoluengine", "miaolu_create_engine_page"));
        // With one-second deadlines a request that gets no answer costs a test a second. The
        // delays some tests set on purpose, 600 ms for pictures and 400 ms for applications, have
        // to stay below these limits, or a slow answer would turn into a failed one. Fields not
        // set here keep their defaults.
        NetLimits::Limits quick;
        quick.pageFetchMs = 1000;
        quick.pixmapFetchMs = 1000;
        quick.applyReplyMs = 1000;
        quick.itemPageLoadMs = 1000;
        NetLimits::setForTesting(quick);
        // The pause is written down and the call returns at once, so a backoff of 16 seconds takes
        // no time. faults() compares the recorded list exactly.
        AppClock::setWaitForTesting([this](int ms) { waits << ms; });
    }
    void cleanupTestCase()
    {
        // The recording function holds a pointer to this object, so it is taken out before the
        // object goes.
        AppClock::setWaitForTesting({});
    }
    void init()
    {
        // The order matters: the settings file and the database come from the environment, the
        // site has to listen before the parts are pointed at it, and login() needs the site, the
        // parts and the buttons.
        env = std::make_unique<TestEnv>();
        QVERIFY(Database::open());   // a run records what it applied for
        site = std::make_unique<TrialSite>(7);
        // A listing that holds all 40 items fills seven pages at 6 a page, the last with four.
        // That leaves enough pages for the tests that limit a run to one, two or three.
        site->setItemCount(40);
        site->setItemsPerPage(6);
        QVERIFY(site->listen());
        parts = std::make_unique<AppParts>(env->settingsFile());
        parts->useSite(*site);
        buttons = std::make_unique<RunControls>(parts->sessions);
        // Emptied before the login, not after it, so a message said while logging in would still
        // fail the tests that expect none.
        messages.clear();
        waits.clear();
        MessageRouting::setMessageSink([this](const QString&, const QString& text, QWidget*) { messages << text; });
        QVERIFY(login());
        // The login's own requests are wiped, so what a test finds in the records was sent after
        // init().
        site->clearRecords();
    }
    void cleanup()
    {
        // The sink writes into this object's list, so it is taken out first. The rest is let go in
        // the reverse of the order init() made it: buttons before the sessions they follow, parts
        // before the site they talk to, and the database closed before its environment goes.
        MessageRouting::setMessageSink({});
        buttons.reset();
        parts.reset();
        site.reset();
        Database::handle().close();
        env.reset();
    }

    // A run that ends or goes while its application is out leaves nothing held: the place
    // counts for the day (the site may have taken it), and the item, not recorded, is free
    // for the next run, which sends it again.
    void applicationOutWhenTheRunGoes_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("abandoned") << false;
        QTest::newRow("the run object goes") << true;
    }
    void applicationOutWhenTheRunGoes()
    {
        QFETCH(bool, destroyed);
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        // The site takes note of the application and never answers it. That holds the run in the
        // state this test is about for as long as it needs.
        TrialSite::Fault silent;
        silent.neverComplete = true;
        site->setFault(TrialSite::Route::Apply, silent);
        auto run = std::make_unique<TrialRun>(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        // Made before start(), so the signal cannot slip by between the start and the wait.
        QSignalSpy applications(site.get(), &TrialSite::applicationReceived);
        run->start();
        QVERIFY(applications.wait(30000));
        const QString id = site->applications().first().id;
        if (destroyed) {
            run.reset();
        } else {
            run->abandon();
            // Read with no turn of the event loop in between: abandon() has to end the run at
            // once, without waiting for the answer or its deadline.
            QCOMPARE(run->state().phase, RunState::Phase::Ended);
        }
        QSqlQuery rows(Database::handle());
        // One row is expected, and the second next() proves there is no other. In this table
        // msucess holds the item's id, and the state "lost" marks a place whose application got no
        // answer.
        QVERIFY(rows.exec(QStringLiteral("select msucess,mstate,muser from tbQuota")));
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toString(), id);
        QCOMPARE(rows.value(1).toString(), QStringLiteral("lost"));
        QCOMPARE(rows.value(2).toString(), site->accounts().first().name);
        QVERIFY(!rows.next());
        // Starts as true, so a query that succeeds but leaves the flag alone fails the test as
        // well.
        bool recorded = true;
        QVERIFY(History::isRecorded(Database::handle(), site->accounts().first().name, id, &recorded).done());
        QVERIFY(!recorded);
        // Taking a place for the same account and item again shows the item is free: a leftover
        // claim from the first run would give another outcome than Taken.
        History::Slot again;
        QVERIFY(History::takeSlot(Database::handle(), site->accounts().first().name, id, 0, AppClock::today(), &again).done());
        QCOMPARE(again.outcome, History::Slot::Taken);
    }

    void applicationRequest_data()
    {
        // An empty phrase stands for an empty phrase list, which makes drawPhrase() fall back on
        // its default. The second row is built from characters that mean something in a form body:
        // an unescaped "&" would cut the message short, and an unescaped "+" would be read as a
        // blank.
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("taobao");
        QTest::addColumn<QByteArray>("encodedPhrase");
        QTest::newRow("default phrase") << QString() << QStringLiteral("tb_demo")
                                        << QByteArray("%E5%9C%A8%E7%BA%BF%E7%AD%89%E5%93%A6");
        QTest::newRow("form characters stay one value") << QStringLiteral("a&b=c+d%e 好") << QStringLiteral("tb+sym&x=1")
                                                        << QByteArray("a%26b%3Dc%2Bd%25e%20%E5%A5%BD");
    }
    void applicationRequest()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, taobao);
        QFETCH(QByteArray, encodedPhrase);
        QStringList phrases;
        if (!phrase.isEmpty())
            phrases = QStringList{phrase};
        // The session carries the Taobao account it logged in with.
        parts->set(SettingKey::TaobaoUser, QStringLiteral("not this one"));
        // The Taobao account goes in with the login, while the setting now holds another name. If
        // the application read the setting, the body compared below would carry "not this one".
        QVERIFY(login(taobao));
        site->clearRecords();
        const QString id = site->catalogue().first().id;
        // The run draws the phrase and the session sends it as it is.
        QCOMPARE(ApplyAnswer::replyState(RunWait::apply(*parts->session(), id, drawPhrase(phrases)).body), QStringLiteral("申请成功"));
        QCOMPARE(ApplyAnswer::replyState(RunWait::apply(*parts->session(), id, drawPhrase(phrases)).body), QStringLiteral("已申请"));
        QCOMPARE(ApplyAnswer::replyState(RunWait::apply(*parts->session(), QStringLiteral("404404"), drawPhrase(phrases)).body), QString());
        // The default phrase, once drawn, stays in the list.
        QCOMPARE(phrases, QStringList{phrase.isEmpty() ? QStringLiteral("在线等哦") : phrase});

        const TrialSite::Application a = site->applications().first();
        // The body is compared byte for byte, so the order of the fields counts too. The quotes
        // round the Taobao account belong to the value and are escaped with it: tb_demo goes out
        // as %22tb_demo%22, and tb+sym&x=1 as %22tb%2Bsym%26x%3D1%22.
        QCOMPARE(a.rawBody, "applyType=0&id=" + id.toUtf8() + "&leaveMessage=" + encodedPhrase + "&taobao="
                                + QByteArray('"' + taobao.toUtf8() + '"').toPercentEncoding());
        QCOMPARE(a.contentLength, qint64(a.rawBody.size()));
        QCOMPARE(a.contentType, QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(a.applyType, QStringLiteral("0"));
        QCOMPARE(a.id, id);
        QCOMPARE(a.leaveMessage, phrase.isEmpty() ? QStringLiteral("在线等哦") : phrase);
        QCOMPARE(a.taobao, QLatin1Char('"') + taobao + QLatin1Char('"'));
        QVERIFY(a.cookieHeader.contains(TrialSite::kSessionCookie));
        // Four characters of three UTF-8 bytes each, every byte written as a percent sign and two
        // digits: 4 x 3 x 3 = 36.
        if (phrase.isEmpty())
            QCOMPARE(encodedPhrase.size(), 36);
    }

    void runAppliesExactlyWhatPasses_data()
    {
        // As the row names show, sort 1 is by date, 2 by price, 3 by copies and 4 by popularity.
        // Direction 1 puts the newest or highest first, and 2 turns that round. Category 0 leaves
        // the listing unrestricted.
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("sort");
        QTest::addColumn<int>("dir");
        QTest::addColumn<QString>("filter");
        QTest::newRow("newest first") << 0 << 1 << 1 << "";
        QTest::newRow("oldest first") << 0 << 1 << 2 << "";
        QTest::newRow("price high to low") << 0 << 2 << 1 << "";
        QTest::newRow("price low to high") << 0 << 2 << 2 << "";
        QTest::newRow("copies many to few") << 0 << 3 << 1 << "";
        QTest::newRow("popular low to high") << 0 << 4 << 2 << "";
        QTest::newRow("one category") << 2 << 1 << 1 << "";
        QTest::newRow("copies above 19") << 0 << 1 << 1 << "copies";
        QTest::newRow("applicants below 1001") << 0 << 1 << 1 << "people";
        QTest::newRow("price 0 to 10000") << 0 << 1 << 1 << "price";
        QTest::newRow("exclude 手机 and 配件") << 0 << 1 << 1 << "exclude";
        QTest::newRow("require nike or usb") << 0 << 1 << 1 << "require";
    }
    void runAppliesExactlyWhatPasses()
    {
        QFETCH(int, category);
        QFETCH(int, sort);
        QFETCH(int, dir);
        QFETCH(QString, filter);
        // The three stored switches are written on every row, on or off, so a default left on
        // cannot drop items the row does not expect to lose. The copies and applicants filters are
        // set on the page itself further down.
        parts->set(SettingKey::ExcludeFilterOn, int(filter == QLatin1String("exclude")));
        parts->set(SettingKey::RequireFilterOn, int(filter == QLatin1String("require")));
        parts->set(SettingKey::PriceFilterOn, int(filter == QLatin1String("price")));
        parts->set(SettingKey::CategoryId, category);
        parts->set(SettingKey::SortKind, sort);
        parts->set(SettingKey::SortOrder, QString::number(dir));
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        Keep keep;
        if (filter == QLatin1String("copies")) {
            page.m_keepCopiesCheck->setChecked(true);
            page.m_keepCopiesEdit->setText(QStringLiteral("19"));
            // The limit itself is left out: 19 copies are dropped and 20 are kept.
            keep = [](const TrialSite::Item& i) { return i.copies.toInt() > 19; };
        } else if (filter == QLatin1String("people")) {
            page.m_keepPeopleCheck->setChecked(true);
            page.m_keepPeopleEdit->setText(QStringLiteral("1001"));
            // Strictly below, so 1000 applicants pass and 1001 do not.
            keep = [](const TrialSite::Item& i) { return i.applicants.toInt() < 1001; };
        } else if (filter == QLatin1String("price")) {
            page.m_minPriceEdit->setText(QStringLiteral("0"));
            page.m_maxPriceEdit->setText(QStringLiteral("10000"));
            // Both bounds are left out and the part after the dot does not count: "9999.99" passes
            // as 9999, while "10000" and "0.50" are dropped, the latter because its whole part is
            // 0. An item with no price passes, which is why the empty flag is asked before the
            // number.
            keep = [](const TrialSite::Item& i) {
                bool empty = false;
                const int p = wholePrice(i.value, &empty);
                return empty || (0 < p && p < 10000);
            };
        } else if (filter == QLatin1String("exclude")) {
            // The star parts the words. Between the two stars stands a lone blank, and the
            // expected list has just the two real words: the blank must not count as a third one
            // that excludes names with a space in them.
            page.m_excludeEdit->setText(QStringLiteral("手机* *配件"));
            keep = [](const TrialSite::Item& i) { return !nameHasAny(i.name, {QStringLiteral("手机"), QStringLiteral("配件")}); };
        } else if (filter == QLatin1String("require")) {
            page.m_requireEdit->setText(QStringLiteral("nike*usb"));
            keep = [](const TrialSite::Item& i) { return nameHasAny(i.name, {QStringLiteral("nike"), QStringLiteral("usb")}); };
        }
        const QStringList ids = expected(category, sort, dir, -1, keep);
        // Keeps the comparison from passing on next to nothing: with an empty expected list, a run
        // that applied for nothing would look right.
        QVERIFY(ids.size() >= 3);
        QVERIFY(RunWait::startAndSettle(page));

        QCOMPARE(appliedIds(), ids);
        QVERIFY(messages.isEmpty());
        ResultsTable* table = page.m_resultTable;
        // The items the filters dropped are rows too, until the box hides them.
        QCOMPARE(table->shownRows(), table->totalRows());
        page.m_showUnappliedCheck->setChecked(false);
        // With the unapplied rows hidden, what is left has to match the applied ids in number and,
        // by the loop below, row for row in the same order.
        QCOMPARE(table->shownRows(), ids.size());
        for (int r = 0; r < ids.size(); ++r) {
            const TrialSite::Item item = *site->item(ids.at(r));
            QCOMPARE(table->text(r, 0), item.name);
            // The sum as the site wrote it (the table shows it with two decimals).
            QCOMPARE(table->model()->index(r, 2).data(Qt::ToolTipRole).toString(), item.value);
            QCOMPARE(table->text(r, 4), item.copies);
            QCOMPARE(table->text(r, 6), QStringLiteral("申请成功"));
            QCOMPARE(table->text(r, 7), parts->session()->account());
            // Pictures come in after their rows and may still be loading when the run has settled,
            // so each row is given up to ten seconds.
            QTRY_VERIFY_WITH_TIMEOUT(!page.thumbnailAt(r).isNull(), 10000);
        }
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>"));
        QVERIFY(buttons->startButton()->isEnabled());   // ended by itself: a new run can start
        QVERIFY(!page.runActive());
        // Every application carried the session and the bound Taobao account in quotes.
        for (const TrialSite::Application& a : site->applications()) {
            QCOMPARE(a.account, site->accounts().first().name);
            QCOMPARE(a.taobao, QLatin1Char('"') + parts->session()->taobaoAccount() + QLatin1Char('"'));
            QCOMPARE(a.leaveMessage, QStringLiteral("在线等哦"));
        }
    }

    // The rows do not wait for their pictures: slow thumbnails arrive while the run goes on,
    // one at a time, and the site never has more than two requests at once.
    void picturesArriveAfterTheirRows()
    {
        // At 600 ms each and one at a time, six pictures need at least 3.6 seconds, far longer
        // than six quick applications. That gap is what the checks below rest on. The delay stays
        // under the one-second picture deadline, so the pictures are late but not lost.
        TrialSite::Fault slow;
        slow.latencyMs = 600;
        site->setFault(TrialSite::Route::Thumbnail, slow);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("1"));
        QVERIFY(RunWait::startAndSettle(page));
        ResultsTable* table = page.m_resultTable;
        QCOMPARE(table->shownRows(), 6);
        QCOMPARE(site->applications().size(), 6);
        // The page lines and the progress line agree: they change together.
        QCOMPARE(page.m_curPageLabel->text(), QStringLiteral("当前采集第1页"));
        // The total is the count the pager gave, not the limit typed in: a run held to one page
        // still says 1 of all the pages there are.
        QVERIFY2(page.m_progressLine->text().startsWith(QStringLiteral("第1/%1页").arg(page.m_progress.pageCount())),
                 qPrintable(page.m_progressLine->text()));
        QCOMPARE(page.m_pageCountLabel->text(), QStringLiteral("一共采集到%1页").arg(page.m_progress.pageCount()));
        // The name line shows an item the run read, as the run ends.
        const QString prefix = QStringLiteral("当前采集的名称：");
        QVERIFY2(page.m_curNameLabel->text().startsWith(prefix), qPrintable(page.m_curNameLabel->text()));
        // The exact name is not fixed, since which item the line shows last depends on timing. It
        // has to be a full name from the catalogue, not a cut or empty one.
        QVERIFY(std::any_of(site->catalogue().cbegin(), site->catalogue().cend(), [&](const auto& item) {
            return page.m_curNameLabel->text() == prefix + item.name;
        }));
        // The status bar says the run's average as the run ends.
        QVERIFY2(page.m_timeLabel->text().startsWith(TrialListPage::timeText(-1) + QStringLiteral("<font color='green'>")),
                 qPrintable(page.m_timeLabel->text()));
        int shown = 0;
        for (int r = 0; r < table->shownRows(); ++r)
            shown += !page.thumbnailAt(r).isNull();
        QVERIFY(shown < 6);   // the run ended before the last picture came
        QVERIFY(page.thumbnailsPending());
        // Safe to make only now because thumbnailsPending() has just said that pictures are still
        // out, so the signal is yet to come.
        QSignalSpy settled(&page, &TrialListPage::thumbnailsSettled);
        QVERIFY(settled.wait(10000));
        for (int r = 0; r < table->shownRows(); ++r)
            QVERIFY(!page.thumbnailAt(r).isNull());

        // -1 lies before any time the site records, so the first picture passes the order check,
        // and it also marks that no picture has been answered yet.
        qint64 previousThumbAnswered = -1;
        qint64 firstThumbAnswered = -1;
        QList<qint64> applyReceived;
        for (const TrialSite::Request& r : site->requests()) {
            // The two are one picture and one request of the run itself, a page or an application.
            // A third at the same time would mean that one of these two lines no longer waits its
            // turn.
            QVERIFY2(r.underWay <= 2, qPrintable(r.path));
            if (r.path.startsWith(QLatin1String("/thumb/"))) {
                // A picture may reach the site no sooner than the one before it was answered. Two
                // fetched side by side would break this even while the limit of two requests held.
                QVERIFY(r.receivedMs >= previousThumbAnswered);
                previousThumbAnswered = r.answeredMs;
                if (firstThumbAnswered < 0)
                    firstThumbAnswered = r.answeredMs;
            } else if (r.path == QLatin1String("/Home/Apply")) {
                applyReceived << r.receivedMs;
            }
        }
        QVERIFY(site->peakUnderWay() <= 2);
        // The second application went out while the first picture was still on its way.
        QCOMPARE(applyReceived.size(), 6);
        // Index 1 is the second application. Had the run waited for the first item's picture, this
        // application would have come after that picture was answered.
        QVERIFY(applyReceived.at(1) < firstThumbAnswered);
    }

    void pageLimit_data()
    {
        // A limit of 0 and an empty field both stand for no pages, and expected() gives an empty
        // list for them, so one comparison serves all three rows. What tells them from a run that
        // found nothing is the single message.
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("pages");
        QTest::newRow("first 2 pages") << "2" << 2;
        QTest::newRow("0 pages: no run") << "0" << 0;
        QTest::newRow("empty: no run") << "" << 0;
    }
    void pageLimit()
    {
        QFETCH(QString, limit);
        QFETCH(int, pages);
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(limit);
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(appliedIds(), expected(0, 1, 1, pages, {}));
        QCOMPARE(messages.size(), pages == 0 ? 1 : 0);
    }

    void noPagerEndsWithItsMessage()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("1"));
        QVERIFY(RunWait::startAndSettle(page));   // a good run first: its numbers must not stay
        const qsizetype applied = site->applications().size();
        QVERIFY(applied > 0);
        QVERIFY(messages.isEmpty());

        // Changed while the page exists: the next start has to read the address anew. The same
        // page object is used on purpose, since a new one would have no old numbers to clear.
        parts->set(SettingKey::ListUrl, site->rootUrl() + QStringLiteral("nothing-here?&pg=1"));
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(messages, QStringList{Messages::noPageCount()});
        QCOMPARE(site->applications().size(), applied);
        QCOMPARE(page.m_pageCountLabel->text(), QStringLiteral("一共采集到0页"));
        // Compared with a summary made from nothing, so any count carried over from the first run
        // shows up as a different text.
        QCOMPARE(page.m_progress.summary().text(), RunSummary().text());
        QVERIFY(buttons->startButton()->isEnabled());
        QVERIFY(!page.runActive());
    }

    // A template without "&pg=1" gives page 1 for every page: its pager names page 1, so
    // pages 2 and 3 are lost after their tries, each item is applied for once, and the end
    // says pages were lost.
    void templateWithoutPageNumberLosesTheLaterPages()
    {
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        parts->set(SettingKey::ListUrl, site->listTemplate().remove(QStringLiteral("&pg=1")));
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("3"));
        QVERIFY(RunWait::startAndSettle(page));
        const QStringList first = expected(0, 1, 1, 1, {});
        QCOMPARE(appliedIds(), first);
        int listPages = 0;
        for (const TrialSite::Request& r : site->requests())
            listPages += r.path == QLatin1String("/list-1.html");
        // Page 1 is read once, for the page count and its items together, and pages 2 and 3 use up
        // their tries. With three tries a page, as faults() describes, that makes 1 + 2 x 3 = 7
        // requests, all to the same path.
        QCOMPARE(listPages, 1 + 2 * RunPolicy::kListPageTries);
        // Pages 2 and 3 were answered with the items of page 1. Had they been harvested, the table
        // would hold those rows again.
        QCOMPARE(page.m_resultTable->shownRows(), first.size());
        QCOMPARE(page.run()->end(), RunEnd::PagesLost);
        QCOMPARE(page.run()->summary().lostPages, 2);
        QCOMPARE(page.m_stateLabel->text(), Messages::pagesLost(2, 0));
        QVERIFY(messages.isEmpty());
    }

    void pauseDuringAnApplicationReply()
    {
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        TrialSite::Fault slow;
        // Holds the answer back for 400 ms, so the pause is asked for while the application is
        // still out. It has to stay below the one-second reply deadline for the row to end as a
        // success.
        slow.latencyMs = 400;
        site->setFault(TrialSite::Route::Apply, slow);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        // Queued, so the pause is asked for from the event loop and not from inside the site's
        // handling of the request. The first lines of the handler stop a second application from
        // asking again.
        connect(site.get(), &TrialSite::applicationReceived, &page, [&page] {
            if (page.pauseAsked())
                return;
            // pauseRun() puts up a modal question and does not return until it is answered. The
            // click therefore has to be scheduled before the call; the timer then fires inside the
            // box's own event loop. Scheduled afterwards, it would never get its turn and the test
            // would hang.
            QTimer::singleShot(0, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box)
                    box->button(QMessageBox::Yes)->click();
            });
            page.pauseRun();
        }, Qt::QueuedConnection);
        QVERIFY(RunWait::startAndSettle(page));
        // The application that was out is seen through to its answer and gets its row, and no
        // second one follows. Pausing neither drops the item in hand nor starts the next.
        QCOMPARE(site->applications().size(), 1);
        QCOMPARE(page.m_resultTable->shownRows(), 1);
        QCOMPARE(page.m_resultTable->text(0, 6), QStringLiteral("申请成功"));
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font color='red' size=4><B>商品申请已经暂停</B></font>"));
        QVERIFY(buttons->startButton()->isEnabled());
        QVERIFY(!buttons->pauseButton()->isEnabled());
        QVERIFY(!page.pauseAsked());
    }

    void secondStartDuringARunIsRefused()
    {
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        int nestedStarts = 0;
        QString refusal;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            // The counter lets the second start happen at the first application alone. The label
            // is read right after the refused press, because the running run will write over it.
            if (nestedStarts++ == 0) {
                buttons->startButton()->setEnabled(true);   // as after a late login success
                page.startRun();
                refusal = page.m_stateLabel->text();
            }
        }, Qt::QueuedConnection);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("1"));
        QVERIFY(RunWait::startAndSettle(page));
        // The same list as one undisturbed run gives: a second run beside the first would repeat
        // ids or change their order.
        QCOMPARE(appliedIds(), expected(0, 1, 1, 1, {}));
        // The refused press says why.
        QCOMPARE(refusal, QStringLiteral("<font color='red' size=4><B>申请正在进行中，结束后才能重新开始</B></font>"));
    }

    // Item addresses and the application address follow one rule, whether or not the
    // root ends with "/".
    void rootWithAndWithoutSlash_data()
    {
        QTest::addColumn<bool>("slash");
        QTest::newRow("root with /") << true;
        QTest::newRow("root without /") << false;
    }
    void rootWithAndWithoutSlash()
    {
        QFETCH(bool, slash);
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        QString root = site->rootUrl();
        // Makes sure there is a slash to take off: without it, chop(1) would cut into the address
        // itself and the second row would test something else.
        QVERIFY(root.endsWith(QLatin1Char('/')));
        if (!slash)
            root.chop(1);
        parts->set(SettingKey::RootUrl, root);
        // The session made in init() still has the root it was built with, so a new one is needed
        // to pick up the changed setting.
        QVERIFY(login());   // the session's own root for the application
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("1"));
        QVERIFY(RunWait::startAndSettle(page));

        const QStringList ids = expected(0, 1, 1, 1, {});
        QVERIFY(ids.size() >= 3);
        QCOMPARE(appliedIds(), ids);
        QCOMPARE(page.m_resultTable->shownRows(), ids.size());
        for (int r = 0; r < ids.size(); ++r) {
            QCOMPARE(page.m_resultTable->text(r, 6), QStringLiteral("申请成功"));
            // Both rows of the test expect the very same link, so a doubled or a missing slash
            // shows here as a difference.
            QCOMPARE(page.m_resultTable->text(r, 8), site->itemUrl(ids.at(r)));
        }
        QStringList itemPaths;
        for (const TrialSite::Request& r : site->requests()) {
            // A wrongly joined address would be asked for and answered with 404. The favicon is
            // let off because a web engine asks for it on its own.
            QVERIFY2(r.status != 404 || r.path == QLatin1String("/favicon.ico"), qPrintable(r.path));
            if (r.path.endsWith(QLatin1String(".html")) && !r.path.startsWith(QLatin1String("/list-")))
                itemPaths << r.path;
        }
        for (const QString& id : ids)
            QVERIFY2(itemPaths.contains(QLatin1Char('/') + id + QLatin1String(".html")), qPrintable(itemPaths.join(' ')));
        for (const TrialSite::Application& a : site->applications())
            QCOMPARE(a.account, site->accounts().first().name);
    }

    // Only the placeholders are filled: every other percent-escape reaches the site as written.
    void listTemplateEscapesReachTheSite_data()
    {
        QTest::addColumn<QString>("query");      // the template's query
        QTest::addColumn<int>("category");
        QTest::addColumn<QStringList>("sent");   // the queries of page 1 (the count too) and page 2
        // %1 stands for the sort order, %2 for the category and %3 for the sort kind. The traps
        // are escapes that begin like a placeholder: %20 and %2C hold "%2", %3D holds "%3" and %1F
        // holds "%1". Filling those in would turn "%1F" into "2F".
        QTest::newRow("escapes before the placeholders")
            << "kw=a%20b&ids=1%2C2&eq=%3D&us=%1F&type=1&order=%1&cate=%2&sort=%3&pg=1" << 5
            << QStringList{"kw=a%20b&ids=1%2C2&eq=%3D&us=%1F&type=1&order=2&cate=5&sort=3&pg=1",
                           "kw=a%20b&ids=1%2C2&eq=%3D&us=%1F&type=1&order=2&cate=5&sort=3&pg=2"};
        // Category 0 fills in as nothing, giving "cate=". A placeholder used twice is filled both
        // times, so "%20%1" becomes "%202", an escaped blank followed by the order 2.
        QTest::newRow("escapes right behind the placeholders")
            << "type=1&order=%1%2C&cate=%2&sort=%3%3D&kw=%20%1&pg=1" << 0
            << QStringList{"type=1&order=2%2C&cate=&sort=3%3D&kw=%202&pg=1",
                           "type=1&order=2%2C&cate=&sort=3%3D&kw=%202&pg=2"};
    }
    void listTemplateEscapesReachTheSite()
    {
        QFETCH(QString, query);
        QFETCH(int, category);
        QFETCH(QStringList, sent);
        RunChoices choices;
        choices.listTemplate = site->rootUrl() + QStringLiteral("list-1.html?") + query;
        choices.rootUrl = site->rootUrl();
        choices.categoryId = category;
        choices.sortKind = 3;
        choices.sortOrder = QStringLiteral("2");
        choices.pageLimit = true;
        choices.pageLimitText = QStringLiteral("2");
        choices.dryRun = true;
        // With one item a page the second page is sure to exist and the run has just two items to
        // read.
        site->setItemsPerPage(1);
        TrialRun run(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        QVERIFY(RunWait::startAndSettle(run));
        QCOMPARE(run.end(), RunEnd::Walked);
        QStringList queries;
        for (const TrialSite::Request& r : site->requests())
            if (r.path == QLatin1String("/list-1.html"))
                queries << r.query;
        // Two queries and no more: page 1 serves the count and its items with one request. The
        // last part of the query shows the page number moving from pg=1 to pg=2.
        QCOMPARE(queries, sent);
    }

    // What is cut from an item page reads the same whether the session's view showed it or
    // it was fetched again: character references decoded, once.
    void itemTextsDecodedOnBothPaths_data()
    {
        QTest::addColumn<bool>("viaView");
        QTest::newRow("from the session's view") << true;
        QTest::newRow("fetched again without the session") << false;
    }
    void itemTextsDecodedOnBothPaths()
    {
        QFETCH(bool, viaView);
        // Chosen so that each mistake leaves a trace: without decoding, "<c>" would come out as
        // "&lt;c&gt;", and decoding twice would turn the literal "&amp;" into a plain "&".
        const QString name = QStringLiteral("A & B <c> \"q\" 'x' &amp; 好");
        QString id;
        // The first listed item that has its marker, and so one the run can read on page 1. Once
        // an id is found the rest of the loop changes nothing.
        for (const TrialSite::Item& i : site->listed(0, 1, 1))
            if (id.isEmpty() && !i.missingMarker)
                id = i.id;
        QVERIFY(site->renameItem(id, name));
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        choices.pageLimit = true;
        choices.pageLimitText = QStringLiteral("1");
        choices.requireFilter = true;
        choices.dryRun = true;
        // The filters see the decoded name too: only the renamed item carries this keyword.
        TrialRun run(viaView ? parts->session() : nullptr, RunWait::parameters(choices, site->loginUrl(), [] {
                         LiveFilters live;
                         live.require = QStringLiteral("B <c> \"q\"");
                         return live;
                     }));
        QList<TrialItem> rows;
        connect(&run, &TrialRun::itemListed, this, [&](const TrialItem& item) { rows << item; });
        // A page the engine shows says nothing of the login: the session's own login was it.
        QSignalSpy loginsSaid(parts->session(), &WebSession::loggedIn);
        QVERIFY(RunWait::startAndSettle(run));
        QCOMPARE(loginsSaid.size(), 0);

        QCOMPARE(rows.size(), 1);
        const TrialSite::Item item = *site->item(id);
        QCOMPARE(rows.first().name, name);
        QCOMPARE(rows.first().value, item.value);
        QCOMPARE(rows.first().link, site->itemUrl(id));
        QCOMPARE(rows.first().thumbnail, site->thumbnailUrl(id));
        // The path taken: the view's load carries the session, the second fetch none.
        bool withSession = false;
        for (const TrialSite::Request& r : site->requests())
            if (r.path == QLatin1Char('/') + id + QLatin1String(".html"))
                withSession = withSession || r.cookieHeader.contains(TrialSite::kSessionCookie);
        QCOMPARE(withSession, viaView);

        // The window's table shows the same text.
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        // The row goes straight into the table, with no run on this page, so the test looks at the
        // display alone.
        page.listItem(rows.first());
        QCOMPARE(page.m_resultTable->text(0, 0), name);
    }

    // Start is offered exactly when no run is active and a session is logged in.
    void startFollowsTheRun_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("confirmed pause") << "pause";
        QTest::newRow("ends by itself") << "finish";
        QTest::newRow("no page count") << "nopager";
    }
    void startFollowsTheRun()
    {
        QFETCH(QString, end);
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        if (end == QLatin1String("nopager"))
            parts->set(SettingKey::ListUrl, site->rootUrl() + QStringLiteral("nothing-here?&pg=1"));
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        connect(buttons.get(), &RunControls::startRequested, &page, &TrialListPage::startRun);
        connect(buttons.get(), &RunControls::pauseRequested, &page, &TrialListPage::pauseRun);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("1"));

        // Read while the run waits for the site: never offered.
        QList<bool> startOffered;
        // Takes a sample each time the site has handled a request, which are moments when the run
        // is under way. The samples are judged after the run has settled.
        connect(site.get(), &TrialSite::requestHandled, &page, [&] { startOffered << buttons->startButton()->isEnabled(); });
        bool pausedWhileRunning = false;
        // Starts with the value that fails, so the test cannot pass when the pause handler was
        // never reached.
        bool offeredAfterPause = true;
        QString refusal;
        if (end == QLatin1String("pause")) {
            TrialSite::Fault slow;
            slow.latencyMs = 200;
            site->setFault(TrialSite::Route::Apply, slow);
            connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
                if (pausedWhileRunning)
                    return;
                QTimer::singleShot(0, [] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box)
                        box->button(QMessageBox::Yes)->click();
                });
                buttons->pauseButton()->click();
                // Both must hold at once: the pause has been agreed to, yet the run is still
                // active because its application has not been answered. Start has to stay off in
                // just this stretch.
                pausedWhileRunning = page.pauseAsked() && page.runActive();
                offeredAfterPause = buttons->startButton()->isEnabled();
                const int before = int(site->applications().size());
                buttons->startButton()->click();        // the real button: off, nothing happens
                // Calls the page directly, past the button that is off, so the page's own refusal
                // is tested too. Its text differs from the one for a plain running run, since a
                // pause is pending.
                page.startRun();      // a press that got through anyway
                refusal = page.m_stateLabel->text();
                QCOMPARE(int(site->applications().size()), before);
            }, Qt::QueuedConnection);
        }

        QVERIFY(buttons->startButton()->isEnabled());
        buttons->startButton()->click();
        QVERIFY(RunWait::settled(page));

        // An empty list of samples would satisfy the next check without having shown anything.
        QVERIFY(!startOffered.isEmpty());
        QVERIFY(!startOffered.contains(true));
        QVERIFY(!page.runWorking());
        QVERIFY(buttons->startButton()->isEnabled());
        if (end == QLatin1String("pause")) {
            QVERIFY(pausedWhileRunning);
            QVERIFY(!offeredAfterPause);
            QCOMPARE(refusal, QStringLiteral("<font color='red' size=4><B>正在暂停，当前商品完成后才能重新开始</B></font>"));
            QCOMPARE(site->applications().size(), 1);
            QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font color='red' size=4><B>商品申请已经暂停</B></font>"));
            QVERIFY(!buttons->pauseButton()->isEnabled());
        } else if (end == QLatin1String("finish")) {
            QCOMPARE(appliedIds(), expected(0, 1, 1, 1, {}));
        } else {
            QCOMPARE(messages.size(), 1);
        }

        // Once the run has returned, the button starts the next one.
        site->clearRecords();
        parts->set(SettingKey::ListUrl, site->listTemplate());
        // The pause handler is still connected and looks at this flag first. Set to true, it lets
        // the second run go through to its end, also on the rows where the first run was not
        // paused.
        pausedWhileRunning = true;   // no second pause
        buttons->startButton()->click();     // after a pause: the run goes on where it stopped
        QVERIFY(RunWait::settled(page));
        QVERIFY(!site->requests().isEmpty());
        QVERIFY(buttons->startButton()->isEnabled());

        // Without a logged-in session Start is not offered after a run.
        WebSession* const session = parts->session();
        // The session is only taken out of view here and put back two lines later through the
        // pointer kept above, so it has to stay alive meanwhile.
        parts->sessions.set(nullptr);
        QVERIFY(!buttons->startButton()->isEnabled());
        parts->sessions.set(session);
        QVERIFY(buttons->startButton()->isEnabled());
    }

    // Faults end as network failures: empty fields or status, and the run goes on.
    void faults_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("kind");
        // -1 asks for the rows of page 1, which came through before the fault, and 0 for none. Any
        // other value asks for every item of the walked pages.
        QTest::addColumn<int>("listed");       // rows of the run over the first two pages
        QTest::addColumn<QString>("status");   // of the listed rows
        QTest::newRow("list page 500") << int(TrialSite::Route::List) << "500" << -1 << "";
        // A page that misses its deadline is a network failure: nothing of it is harvested.
        QTest::newRow("list page stalls") << int(TrialSite::Route::List) << "stall" << -1 << "";
        QTest::newRow("list page endless") << int(TrialSite::Route::List) << "endless" << -1 << "";
        QTest::newRow("list page huge") << int(TrialSite::Route::List) << "huge" << -1 << "";
        QTest::newRow("item page endless") << int(TrialSite::Route::Item) << "endless" << 0 << "";
        QTest::newRow("item page huge") << int(TrialSite::Route::Item) << "huge" << 0 << "";
        // The session gives up on the first item page at its cap; the fetch without the session
        // reads it, and the next items load through the session as usual.
        QTest::newRow("first item page endless") << int(TrialSite::Route::Item) << "endless once" << 12 << "applied";
        QTest::newRow("item page stalls") << int(TrialSite::Route::Item) << "stall" << 0 << "";
        QTest::newRow("answer never comes") << int(TrialSite::Route::Apply) << "stall" << 12 << "";
        QTest::newRow("answer not JSON") << int(TrialSite::Route::Apply) << "nonjson" << 12 << "";
        QTest::newRow("answer empty") << int(TrialSite::Route::Apply) << "empty" << 12 << "";
        QTest::newRow("answer endless") << int(TrialSite::Route::Apply) << "endless" << 12 << "";
        QTest::newRow("answer huge") << int(TrialSite::Route::Apply) << "huge" << 12 << "";
        // The run logs in again and applies for the item once more.
        QTest::newRow("session expires") << int(TrialSite::Route::Apply) << "expire" << 12 << "renewed";
    }
    void faults()
    {
        QFETCH(int, route);
        QFETCH(QString, kind);
        QFETCH(int, listed);
        QFETCH(QString, status);
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        choices.pageLimit = true;
        // Two pages where a list page fails, one otherwise.
        const int pages = route == int(TrialSite::Route::List) ? 2 : 1;
        choices.pageLimitText = QString::number(pages);
        TrialRun run(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        QList<TrialItem> rows;
        connect(&run, &TrialRun::itemListed, this, [&](const TrialItem& item) { rows << item; });
        // Worked out before the run from the site's catalogue, not from its answers, so the fault
        // does not change it.
        const QStringList walked = expected(0, 1, 1, pages, {});

        TrialSite::Fault fault;
        if (kind == QLatin1String("500")) fault.httpStatus = 500;
        if (kind == QLatin1String("stall")) fault.neverComplete = true;
        if (kind == QLatin1String("nonjson")) fault.nonJson = true;
        if (kind == QLatin1String("empty")) fault.emptyBody = true;
        // Matches "endless once" as well: both kinds set the same fault, and what differs is that
        // the second is cleared after the first item page.
        if (kind.startsWith(QLatin1String("endless"))) fault.endless = true;
        if (kind == QLatin1String("huge")) fault.hugeBytes = TrialSite::kDefaultHugeBytes;
        if (route == int(TrialSite::Route::List)) {
            // Only the second list page fails: page 1, read once for the count and its items,
            // comes through.
            connect(site.get(), &TrialSite::requestHandled, this, [&](const TrialSite::Request& r) {
                // The fault is set once page 1 has been handled, so it meets the requests for page
                // 2 and each of their repeats. Set from the start, it would hit the page count and
                // the run would end with nothing listed.
                if (r.path.startsWith(QLatin1String("/list-")) && r.query.contains(QLatin1String("pg=1")))
                    site->setFault(TrialSite::Route::List, fault);
            });
        } else if (kind == QLatin1String("expire")) {
            site->setSessionExpiresAfter(3);
        } else if (kind == QLatin1String("endless once")) {
            site->setFault(TrialSite::Route(route), fault);
            // Clearing the fault as soon as the first item page is handled leaves it on for that
            // one request. The repeat without the session and the items after it then find a
            // healthy site.
            connect(site.get(), &TrialSite::requestHandled, this, [&](const TrialSite::Request& r) {
                if (r.path.endsWith(QLatin1String(".html")) && !r.path.startsWith(QLatin1String("/list-")))
                    site->clearFaults();
            });
        } else {
            site->setFault(TrialSite::Route(route), fault);
        }
        // Taken right before the start, so the growth measured covers the run and not what the
        // login and earlier tests used. The limit below is in KB: 64 x 1024 is 64 MB.
        const qint64 peak = SiteTest::startPeak();
        QVERIFY(RunWait::startAndSettle(run));
        QCOMPARE(run.state().phase, RunState::Phase::Ended);
        // Endless and huge answers are cut at their caps: the run stays within a few tens of MB.
        QVERIFY2(SiteTest::peakGrowthKb(peak) < 64 * 1024, qPrintable(QString::number(SiteTest::peakGrowthKb(peak))));
        if (kind == QLatin1String("endless once")) {
            const QString firstItem = QLatin1Char('/') + walked.first() + QStringLiteral(".html");
            int reads = 0;
            for (const TrialSite::Request& r : site->requests())
                reads += r.path == firstItem;
            // Once through the session, given up at the cap, and once without it. A single read
            // would mean the item was lost, and a third that the repeat failed too.
            QCOMPARE(reads, 2);
        }
        const int pageOne = int(expected(0, 1, 1, 1, {}).size());
        QCOMPARE(rows.size(), listed == -1 ? pageOne : (listed == 0 ? 0 : int(walked.size())));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).id, walked.at(i));
        for (int i = 0; i < rows.size(); ++i) {
            QString want = status;
            // Three cases end in plain success: an item sent again after the new login, an item
            // read at the second try, and the items of page 1 when page 2 is the one that fails.
            if (status == QLatin1String("renewed") || status == QLatin1String("applied") || listed < 0)
                want = QStringLiteral("申请成功");
            QCOMPARE(rows.at(i).status, want);
        }
        // Six applications or item pages without an answer: a wait after the third and every
        // later one (a silent skip would let a dead site end the run as walked). A list page
        // is asked again after a wait, three times in all, then lost.
        const bool noAnswer = (route == int(TrialSite::Route::Apply) && kind != QLatin1String("expire"))
            || (route == int(TrialSite::Route::Item) && listed == 0);
        const bool listLost = route == int(TrialSite::Route::List);
        // Six failures with a wait after the third, fourth, fifth and sixth make four waits, each
        // twice the one before: 2, 4, 8 and 16 seconds. Three tries for a list page have two waits
        // between them. The remaining kinds, a renewed login and a page read at the second try,
        // must cause no wait at all.
        const QList<int> waited = noAnswer ? QList<int>{2000, 4000, 8000, 16000} : listLost ? QList<int>{2000, 4000} : QList<int>();
        QCOMPARE(waits, waited);
        QCOMPARE(run.summary().lostPages, listLost ? 1 : 0);
    }
};

// The full application object is needed here, not the guiless one: these tests build widgets,
// answer a message box and load pages in a web engine.
QTEST_MAIN(TestRun)
#include "test_run.moc"
