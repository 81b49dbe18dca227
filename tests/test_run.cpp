// Whole application runs with the real engine against the stand-in site over loopback.
#include "app/clock.h"
#include "app/commonmiaolu.h"
#include "app/globals.h"
#include "app/netlimits.h"
#include "harvest/miaolupage.h"
#include "harvest/shenqingpage.h"
#include "harvest/phrases.h"
#include "harvest/trialrun.h"
#include "site/trialsite.h"
#include "tests/support/testenv.h"
#include "web/postweb.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {
using Keep = std::function<bool(const TrialSite::Item&)>;

int wholePrice(const QString& value, bool* empty)
{
    const QString whole = value.section(QLatin1Char('.'), 0, 0);
    *empty = whole.isEmpty();
    return whole.toInt();
}

bool nameHasAny(const QString& name, const QStringList& words)
{
    for (const QString& w : words)
        if (name.contains(w, Qt::CaseInsensitive))
            return true;
    return false;
}
}

class TestRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<ShenQingPage> buttons;
    QStringList messages;
    QList<int> waits;   // the run's pauses, recorded instead of spent

    bool login()
    {
        const TrialSite::Account a = site->accounts().first();
        ms_postWeb = new CPostWeb(nullptr, a.name, a.password);
        QSignalSpy ok(ms_postWeb, &CPostWeb::sigLoginSucess);
        if (!ok.wait(30000))
            return false;
        buttons->slotShowShenQingState();
        ms_lgUser = a.name;
        ms_tbUser = a.taobao;
        return true;
    }

    // The ids a run must apply for: the listing in its order, the first pages only,
    // items with every detail, and what the filter keeps.
    QStringList expected(int category, int sort, int dir, int pages, const Keep& keep) const
    {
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
        QStringList ids;
        for (const TrialSite::Application& a : site->applications())
            ids << a.id;
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetLimits::Limits quick;
        quick.pageFetchMs = 1000;
        quick.pixmapFetchMs = 1000;
        quick.applyReplyMs = 1000;
        quick.itemPageLoadMs = 1000;
        NetLimits::setForTesting(quick);
        AppClock::setWaitForTesting([this](int ms) { waits << ms; });
    }
    void cleanupTestCase()
    {
        AppClock::setWaitForTesting({});
    }
    void init()
    {
        env = std::make_unique<TestEnv>();
        site = std::make_unique<TrialSite>(7);
        site->setItemCount(40);
        site->setItemsPerPage(6);
        QVERIFY(site->listen());
        ms_loginUrl = site->loginUrl();
        ms_rootUrl = site->rootUrl();
        ms_zuixinUrl = site->listTemplate();
        g_daorun_huayu_list.clear();
        buttons = std::make_unique<ShenQingPage>();
        messages.clear();
        waits.clear();
        CommonMiaolu::setMessageSink([this](const QString&, const QString& text, QWidget*) { messages << text; });
        QVERIFY(login());
        site->clearRecords();
    }
    void cleanup()
    {
        CommonMiaolu::setMessageSink({});
        delete ms_postWeb;
        ms_postWeb = nullptr;
        buttons.reset();
        site.reset();
        env.reset();
    }

    void applicationRequest_data()
    {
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
        if (!phrase.isEmpty())
            g_daorun_huayu_list = QStringList{phrase};
        ms_tbUser = taobao;
        const QString id = site->catalogue().first().id;
        // The run draws the phrase and the session sends it as it is.
        QCOMPARE(TrialRun::replyState(ms_postWeb->applyItem(id, drawPhrase(g_daorun_huayu_list))), QStringLiteral("申请成功"));
        QCOMPARE(TrialRun::replyState(ms_postWeb->applyItem(id, drawPhrase(g_daorun_huayu_list))), QStringLiteral("已申请"));
        QCOMPARE(TrialRun::replyState(ms_postWeb->applyItem(QStringLiteral("404404"), drawPhrase(g_daorun_huayu_list))), QString());
        // The default phrase, once drawn, stays in the list.
        QCOMPARE(g_daorun_huayu_list, QStringList{phrase.isEmpty() ? QStringLiteral("在线等哦") : phrase});

        const TrialSite::Application a = site->applications().first();
        QCOMPARE(a.rawBody, "applyType=0&id=" + id.toUtf8() + "&leaveMessage=" + encodedPhrase + "&taobao="
                                + QByteArray('"' + taobao.toUtf8() + '"').toPercentEncoding());
        QCOMPARE(a.contentLength, qint64(a.rawBody.size()));
        QCOMPARE(a.contentType, QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(a.applyType, QStringLiteral("0"));
        QCOMPARE(a.id, id);
        QCOMPARE(a.leaveMessage, phrase.isEmpty() ? QStringLiteral("在线等哦") : phrase);
        QCOMPARE(a.taobao, QLatin1Char('"') + taobao + QLatin1Char('"'));
        QVERIFY(a.cookieHeader.contains(TrialSite::kSessionCookie));
        if (phrase.isEmpty())
            QCOMPARE(encodedPhrase.size(), 36);
    }

    void runAppliesExactlyWhatPasses_data()
    {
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
        ms_keywordPai = filter == QLatin1String("exclude");
        ms_keywordZhi = filter == QLatin1String("require");
        ms_keywordPrice = filter == QLatin1String("price");
        MiaoluPage page;
        page.m_fenleiId = category;
        page.m_paixu_type = sort;
        page.m_paixu_DescOrAsc = QString::number(dir);
        Keep keep;
        if (filter == QLatin1String("copies")) {
            page.m_keepCopiesCheck->setChecked(true);
            page.m_keepCopiesEdit->setText(QStringLiteral("19"));
            keep = [](const TrialSite::Item& i) { return i.copies.toInt() > 19; };
        } else if (filter == QLatin1String("people")) {
            page.m_keepPeopleCheck->setChecked(true);
            page.m_keepPeopleEdit->setText(QStringLiteral("1001"));
            keep = [](const TrialSite::Item& i) { return i.applicants.toInt() < 1001; };
        } else if (filter == QLatin1String("price")) {
            page.m_minPriceEdit->setText(QStringLiteral("0"));
            page.m_maxPriceEdit->setText(QStringLiteral("10000"));
            keep = [](const TrialSite::Item& i) {
                bool empty = false;
                const int p = wholePrice(i.value, &empty);
                return empty || (0 < p && p < 10000);
            };
        } else if (filter == QLatin1String("exclude")) {
            page.m_paichuEdit->setText(QStringLiteral("手机* *配件"));
            keep = [](const TrialSite::Item& i) { return !nameHasAny(i.name, {QStringLiteral("手机"), QStringLiteral("配件")}); };
        } else if (filter == QLatin1String("require")) {
            page.m_zhishenEdit->setText(QStringLiteral("nike*usb"));
            keep = [](const TrialSite::Item& i) { return nameHasAny(i.name, {QStringLiteral("nike"), QStringLiteral("usb")}); };
        }
        const QStringList ids = expected(category, sort, dir, -1, keep);
        QVERIFY(ids.size() >= 3);
        page.slotStartShenQing();

        QCOMPARE(appliedIds(), ids);
        QVERIFY(messages.isEmpty());
        QTableWidget* table = page.m_resultTable;
        QCOMPARE(table->rowCount(), ids.size());
        for (int r = 0; r < ids.size(); ++r) {
            const TrialSite::Item item = *site->item(ids.at(r));
            QCOMPARE(table->item(r, 0)->text(), item.name);
            QCOMPARE(table->item(r, 2)->text(), item.value);
            QCOMPARE(table->item(r, 4)->text(), item.copies);
            QCOMPARE(table->item(r, 6)->text(), QStringLiteral("申请成功"));
            QCOMPARE(table->item(r, 7)->text(), ms_lgUser);
            auto* thumb = qobject_cast<QLabel*>(table->cellWidget(r, 1));
            QVERIFY(thumb && !thumb->pixmap().isNull());
        }
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>"));
        QVERIFY(!ms_startButton->isEnabled());
        QVERIFY(ms_pauseButton->isEnabled());
        QVERIFY(!ms_runActive);
        // Every application carried the session and the bound Taobao account in quotes.
        for (const TrialSite::Application& a : site->applications()) {
            QCOMPARE(a.account, site->accounts().first().name);
            QCOMPARE(a.taobao, QLatin1Char('"') + ms_tbUser + QLatin1Char('"'));
            QCOMPARE(a.leaveMessage, QStringLiteral("在线等哦"));
        }
    }

    void pageLimit_data()
    {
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
        ms_keywordPai = ms_keywordZhi = ms_keywordPrice = 0;
        MiaoluPage page;
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(limit);
        page.slotStartShenQing();
        QCOMPARE(appliedIds(), expected(0, 1, 1, pages, {}));
        QCOMPARE(messages.size(), pages == 0 ? 1 : 0);
    }

    void noPagerEndsWithItsMessage()
    {
        ms_zuixinUrl = site->rootUrl() + QStringLiteral("nothing-here?&pg=1");
        MiaoluPage page;
        page.slotStartShenQing();
        QCOMPARE(messages, QStringList{QStringLiteral("<font size=5 color='red'><B>获取博信商品页数失败，请点暂停申请按钮之后重新开始申请。</B></font>")});
        QVERIFY(site->applications().isEmpty());
        QVERIFY(!ms_startButton->isEnabled());
        QVERIFY(ms_pauseButton->isEnabled());
    }

    void templateWithoutPageNumberRepeatsPageOne()
    {
        ms_keywordPai = ms_keywordZhi = ms_keywordPrice = 0;
        ms_zuixinUrl = site->listTemplate().remove(QStringLiteral("&pg=1"));
        MiaoluPage page;
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("2"));
        page.slotStartShenQing();
        const QStringList first = expected(0, 1, 1, 1, {});
        QCOMPARE(appliedIds(), first + first);
        QCOMPARE(page.m_resultTable->item(0, 6)->text(), QStringLiteral("申请成功"));
        QCOMPARE(page.m_resultTable->item(first.size(), 6)->text(), QStringLiteral("已申请"));
    }

    void pauseDuringAnApplicationReply()
    {
        ms_keywordPai = ms_keywordZhi = ms_keywordPrice = 0;
        TrialSite::Fault slow;
        slow.latencyMs = 400;
        site->setFault(TrialSite::Route::Apply, slow);
        MiaoluPage page;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&page] {
            if (ms_pauseRequested)
                return;
            QTimer::singleShot(0, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box)
                    box->button(QMessageBox::Yes)->click();
            });
            page.slotPauseShenQing();
        }, Qt::QueuedConnection);
        page.slotStartShenQing();
        QCOMPARE(site->applications().size(), 1);
        QCOMPARE(page.m_resultTable->rowCount(), 1);
        QCOMPARE(page.m_resultTable->item(0, 6)->text(), QStringLiteral("申请成功"));
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font color='red' size=4><B>商品申请已经暂停</B></font>"));
        QVERIFY(ms_startButton->isEnabled());
        QVERIFY(!ms_pauseButton->isEnabled());
        QVERIFY(!ms_pauseRequested);
    }

    void secondStartDuringARunIsRefused()
    {
        ms_keywordPai = ms_keywordZhi = ms_keywordPrice = 0;
        MiaoluPage page;
        int nestedStarts = 0;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            if (nestedStarts++ == 0) {
                ms_startButton->setEnabled(true);   // as after a late login success
                page.slotStartShenQing();
            }
        }, Qt::QueuedConnection);
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QStringLiteral("1"));
        page.slotStartShenQing();
        QCOMPARE(appliedIds(), expected(0, 1, 1, 1, {}));
    }

    // Faults end as network failures: empty fields or status, and the run goes on.
    void faults_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("listed");       // rows of the run over the first two pages
        QTest::addColumn<QString>("status");   // of the listed rows
        QTest::newRow("list page 500") << int(TrialSite::Route::List) << "500" << -1 << "";
        // What arrived of the stalled page before the limit is harvested: some of its items.
        QTest::newRow("list page stalls") << int(TrialSite::Route::List) << "stall" << -2 << "";
        QTest::newRow("item page stalls") << int(TrialSite::Route::Item) << "stall" << 0 << "";
        QTest::newRow("answer never comes") << int(TrialSite::Route::Apply) << "stall" << 12 << "";
        QTest::newRow("answer not JSON") << int(TrialSite::Route::Apply) << "nonjson" << 12 << "";
        QTest::newRow("answer empty") << int(TrialSite::Route::Apply) << "empty" << 12 << "";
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
        TrialRun run(choices, [] { return LiveFilters(); });
        QList<ShangPinInfo> rows;
        connect(&run, &TrialRun::itemListed, this, [&](const ShangPinInfo& item) { rows << item; });
        QSignalSpy finished(&run, &TrialRun::finished);
        const QStringList walked = expected(0, 1, 1, pages, {});

        TrialSite::Fault fault;
        if (kind == QLatin1String("500")) fault.httpStatus = 500;
        if (kind == QLatin1String("stall")) fault.neverComplete = true;
        if (kind == QLatin1String("nonjson")) fault.nonJson = true;
        if (kind == QLatin1String("empty")) fault.emptyBody = true;
        if (route == int(TrialSite::Route::List)) {
            // Only the second list page fails: the count and page 1 come through.
            int firstPageFetches = 0;
            connect(site.get(), &TrialSite::requestHandled, this, [&, firstPageFetches](const TrialSite::Request& r) mutable {
                if (r.path.startsWith(QLatin1String("/list-")) && r.query.contains(QLatin1String("pg=1")) && ++firstPageFetches == 2)
                    site->setFault(TrialSite::Route::List, fault);
            });
        } else if (kind == QLatin1String("expire")) {
            site->setSessionExpiresAfter(3);
        } else {
            site->setFault(TrialSite::Route(route), fault);
        }
        run.runShenQing();
        QCOMPARE(finished.size(), 1);
        const int pageOne = int(expected(0, 1, 1, 1, {}).size());
        if (listed == -2) {
            QVERIFY(rows.size() > pageOne && rows.size() < walked.size());
        } else {
            QCOMPARE(rows.size(), listed == -1 ? pageOne : (listed == 0 ? 0 : int(walked.size())));
        }
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).shangid, walked.at(i));
        for (int i = 0; i < rows.size(); ++i) {
            QString want = status;
            if (status == QLatin1String("renewed") || listed < 0)
                want = QStringLiteral("申请成功");
            QCOMPARE(rows.at(i).state, want);
        }
        // Six applications without an answer: a wait after the third and every later one.
        const bool noAnswer = route == int(TrialSite::Route::Apply) && kind != QLatin1String("expire");
        QCOMPARE(waits, noAnswer ? (QList<int>{2000, 4000, 8000, 16000}) : QList<int>());
    }
};

QTEST_MAIN(TestRun)
#include "test_run.moc"
