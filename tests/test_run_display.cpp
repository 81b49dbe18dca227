// What the window shows of a run: the progress it computes (RunProgress, no widget) and the
// results table's rows, statuses, sorting, following the end, copying and export.
#include "core/platform/openurl.h"
#include "core/run/runpolicy.h"
#include "core/run/runprogress.h"
#include "core/run/trialitem.h"
#include "gui/pages/resultstable.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

class TestRunDisplay : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    static TrialItem item(const QString& id, const QString& name, const QString& value = QStringLiteral("10"))
    {
        TrialItem i;
        i.id = id;
        i.name = name;
        i.value = value;
        i.refund = value;
        i.copies = QStringLiteral("5");
        i.applicants = QStringLiteral("7");
        i.link = QStringLiteral("http://127.0.0.1:1/") + id + QStringLiteral(".html");
        return i;
    }

private Q_SLOTS:
    void initTestCase() { env = std::make_unique<TestEnv>(); }

    // Pages done of the pages to walk and the items done on this page.
    void progressFollowsPagesAndItems()
    {
        qint64 now = 0;
        RunProgress p([&now] { return now; });
        p.start();
        QCOMPARE(p.fraction(), 0.0);
        p.setPageCount(4);
        p.pageStarted(1);
        p.itemStarted(1, 10);
        QCOMPARE(p.fraction(), 0.0);
        p.itemStarted(6, 10);
        QCOMPARE(p.fraction(), 0.125);   // half of the first of four pages
        p.pageStarted(2);
        p.itemStarted(1, 10);
        QCOMPARE(p.fraction(), 0.25);
        p.pageStarted(3);
        p.itemStarted(11, 10);   // more parts than the page promised: never past the page
        QVERIFY(p.fraction() <= 0.75);
        p.finish();
        QCOMPARE(p.fraction(), 1.0);
        QVERIFY(!p.remainingMs());
    }

    // The time left: the items still to walk, each at the pace of the items read so far.
    // Skipped items cost nothing and are no pace; time held (the question, a pause) is no
    // time of the run; a few items read before there is an estimate at all.
    void estimateAtThePaceOfReadItems()
    {
        qint64 now = 0;
        RunProgress p([&now] { return now; });
        p.start();
        p.setPageCount(4);
        p.pageStarted(1);
        // The first five of the page applied for before: skipped at once.
        for (int i = 1; i <= 5; ++i) {
            p.itemStarted(i, 10);
            p.itemSkipped();
        }
        // Then each item takes a second.
        p.itemStarted(6, 10);
        now += 1000;
        p.itemStarted(7, 10);
        now += 1000;
        QVERIFY(!p.remainingMs());   // two read: not yet
        p.questionOpen(true);
        now += 30000;                // the question stays open half a minute
        p.questionOpen(false);
        p.itemStarted(8, 10);
        now += 1000;
        p.paused(true);
        now += 600000;               // paused ten minutes
        p.paused(false);
        p.itemStarted(9, 10);
        // Three read in three seconds; 9 and 10 and three pages of ten to go.
        QCOMPARE(*p.remainingMs(), qint64(32 * 1000));
        QVERIFY(p.line().endsWith(QStringLiteral(" · 约剩32秒")));
        // Between two list pages the next page counts as many as the last.
        now += 1000;
        p.itemStarted(10, 10);
        now += 1000;
        p.pageStarted(2);
        QCOMPARE(*p.remainingMs(), qint64(5000 / 5 * 30));
        // Held, the estimate stands still.
        p.paused(true);
        const qint64 held = *p.remainingMs();
        now += 100000;
        QCOMPARE(*p.remainingMs(), held);
        p.end();
        QVERIFY(!p.remainingMs());
    }

    // The mean of the applications, each from its item's start to its answer; the time the
    // pause question stays open counts to none.
    void averageLeavesOutThePauseQuestion()
    {
        qint64 now = 0;
        RunProgress p([&now] { return now; });
        p.start();
        QVERIFY(!p.averageApplicationMs());
        p.pageStarted(1);
        p.itemStarted(1, 3);
        now += 100;
        p.itemListed();
        p.itemStarted(2, 3);   // filtered: never listed, not counted
        now += 5000;
        p.itemStarted(3, 3);
        now += 100;
        p.questionOpen(true);
        now += 60000;   // the question stays open a minute
        p.questionOpen(false);
        now += 200;
        p.itemListed();
        QCOMPARE(*p.averageApplicationMs(), qint64(200));
        // A fresh start forgets the earlier run.
        p.start();
        QVERIFY(!p.averageApplicationMs());
        QCOMPARE(p.itemsMet(), 0);
    }

    void progressLine_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<int>("lostPages");
        QTest::addColumn<QString>("line");
        QTest::newRow("counts") << 0 << 0 << "第3/18页 · 第45件 · 成功42 已申请1 拒绝0 失败0 过滤2 跳过0";
        QTest::newRow("unreadable") << 2 << 0 << "第3/18页 · 第45件 · 成功42 已申请1 拒绝0 失败0 过滤2 跳过0 无法读取2";
        QTest::newRow("lost pages") << 0 << 1 << "第3/18页 · 第45件 · 成功42 已申请1 拒绝0 失败0 过滤2 跳过0 未读列表页1 未读商品页0";
    }
    void progressLine()
    {
        QFETCH(int, unreadable);
        QFETCH(int, lostPages);
        qint64 now = 0;
        RunProgress p([&now] { return now; });
        p.start();
        p.setPageCount(18);
        p.pageStarted(3);
        for (int i = 1; i <= 45; ++i)
            p.itemStarted(i, 50);
        p.pageStarted(3);
        RunSummary s;
        s.applied = 42;
        s.already = 1;
        s.filtered = 2;
        s.unreadable = unreadable;
        s.lostPages = lostPages;
        p.setSummary(s);
        QFETCH(QString, line);
        // The estimate follows once the run has any time behind it.
        QCOMPARE(p.line(), line);
        now = 60000;
        p.itemStarted(46, 50);
        QVERIFY(p.line().contains(QStringLiteral(" · 约剩")));
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none") << qint64(0) << "0秒" << 0;
        QTest::newRow("part of a second") << qint64(1) << "1秒" << 1;
        QTest::newRow("twelve") << qint64(11500) << "12秒" << 12;
        QTest::newRow("whole minutes") << qint64(120000) << "2分钟" << 120;
        QTest::newRow("minutes and seconds") << qint64(200000) << "3分20秒" << 200;
        QTest::newRow("hours") << qint64(3900000) << "1小时5分" << 3900;
        QTest::newRow("past") << qint64(-500) << "0秒" << 0;
    }
    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(RunProgress::duration(ms), text);
        QCOMPARE(RunProgress::secondsLeft(ms), seconds);
    }

    // Every outcome says itself in the status column; what was not applied for is greyed.
    void statuses_data()
    {
        QTest::addColumn<int>("how");   // 0 listed, 1 dropped, 2 lost
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("greyed");
        using A = TrialItem::Answer;
        QTest::newRow("applied") << 0 << int(A::Applied) << "申请成功" << "申请成功" << false;
        QTest::newRow("already") << 0 << int(A::Already) << "已申请" << "已申请" << false;
        QTest::newRow("refused in the site's words") << 0 << int(A::Refused) << "该商品仅限新用户" << "该商品仅限新用户" << false;
        QTest::newRow("no answer") << 0 << int(A::Failed) << "no answer" << "失败：网站无响应" << false;
        QTest::newRow("HTTP error") << 0 << int(A::Failed) << "HTTP 500" << "失败：HTTP 500" << false;
        QTest::newRow("not JSON") << 0 << int(A::Failed) << "not JSON" << "失败：网站的回答无法读取" << false;
        QTest::newRow("copies") << 1 << 0 << "保留份数低于设置的数量19,因此采集下一个" << "过滤：份数不超过19" << true;
        QTest::newRow("applicants") << 1 << 0 << "人数低于设置的数量300,因此采集下一个" << "过滤：申请人数不少于300" << true;
        QTest::newRow("price") << 1 << 0 << "价格不再此区间 因此退出12000" << "过滤：价格12000不在区间内" << true;
        QTest::newRow("excluded word") << 1 << 0 << "paichu_ 手机壳 12::30" << "过滤：含排除的关键字" << true;
        QTest::newRow("required word") << 1 << 0 << "zhi_ 手机壳 12::30" << "过滤：不含要求的关键字" << true;
        QTest::newRow("unreadable") << 1 << 0 << "shangpin_info_has_empty_soquit" << "未申请：商品信息不全" << true;
        QTest::newRow("lost page") << 2 << 0 << "HTTP 502" << "未读取：HTTP 502" << true;
    }
    void statuses()
    {
        QFETCH(int, how);
        QFETCH(int, answer);
        QFETCH(QString, detail);
        ResultsTable table;
        TrialItem i = item(QStringLiteral("7"), QStringLiteral("商品\x01七"));
        if (how == 0) {
            i.answer = TrialItem::Answer(answer);
            if (i.answer == TrialItem::Answer::Failed)
                i.failure = detail;
            else
                i.status = detail;
            table.addListed(i, QStringLiteral("用户"));
        } else if (how == 1) {
            table.addDropped(i, QStringLiteral("用户"), detail);
        } else {
            table.addLost(i, QStringLiteral("用户"), detail);
        }
        QCOMPARE(table.shownRows(), 1);
        QTEST(table.text(0, ResultsTable::Status), "status");
        QCOMPARE(table.text(0, ResultsTable::Name), QStringLiteral("商品七"));   // no control characters
        const QVariant colour = table.model()->index(0, ResultsTable::Name).data(Qt::ForegroundRole);
        QFETCH(bool, greyed);
        QCOMPARE(colour.isValid(), greyed);
        // "显示未申请的商品" hides exactly the rows not applied for.
        table.setShowUnapplied(false);
        QCOMPARE(table.shownRows(), greyed ? 0 : 1);
        table.setShowUnapplied(true);
        QCOMPARE(table.shownRows(), 1);
    }

    // New rows pull the view along only while the user looks at the end.
    void followsTheEndOnlyAtTheEnd()
    {
        ResultsTable table;
        table.resize(600, 200);
        table.show();
        for (int n = 0; n < 30; ++n)
            table.addListed(item(QString::number(n), QStringLiteral("商品%1").arg(n)), QStringLiteral("u"));
        QScrollBar* bar = table.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(2);   // the user scrolled up
        table.addListed(item(QStringLiteral("x"), QStringLiteral("新")), QStringLiteral("u"));
        QCOMPARE(bar->value(), 2);
        bar->setValue(bar->maximum());   // and back to the end
        table.addListed(item(QStringLiteral("y"), QStringLiteral("更新")), QStringLiteral("u"));
        QCOMPARE(bar->value(), bar->maximum());

        // The row numbers keep room for the largest as the rows pass a hundred.
        for (int n = 32; n < 120; ++n)
            table.addListed(item(QString::number(n), QStringLiteral("商品%1").arg(n)), QStringLiteral("u"));
        QHeaderView* numbers = table.verticalHeader();
        auto widest = [&table, numbers] {
            int width = 0;
            for (int r = 0; r < table.shownRows(); ++r)
                width = qMax(width, numbers->fontMetrics().horizontalAdvance(
                                        numbers->model()->headerData(r, Qt::Vertical).toString()));
            return width;
        };
        QTRY_VERIFY(numbers->width() > widest());
        QVERIFY(widest() >= numbers->fontMetrics().horizontalAdvance(QStringLiteral("120")));
        // Sorted, a short number may come last; the widest still fits.
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            table.sortByColumn(ResultsTable::Name, order);
            table.addListed(item(QStringLiteral("z%1").arg(int(order)), QStringLiteral("商品")), QStringLiteral("u"));
            QTRY_VERIFY(numbers->width() > widest());
        }
        // Never narrower than Qt's own measure of the same rows.
        QHeaderView stock(Qt::Vertical);
        stock.setModel(numbers->model());
        QVERIFY2(numbers->sizeHint().width() >= stock.sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(numbers->sizeHint().width()).arg(stock.sizeHint().width())));
    }

    // A click on a header sorts, numbers as numbers; a third click brings the run's order back.
    // The status column takes the room the others leave; every header has room for its text
    // and the sort mark; a narrow table scrolls sideways rather than cut the status.
    void columnsGiveTheStatusTheRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("maximised") << 1400;
        QTest::newRow("the start size") << 560;
    }
    void columnsGiveTheStatusTheRoom()
    {
        QFETCH(int, width);
        ResultsTable table;
        table.resize(width, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.sortByColumn(ResultsTable::Value, Qt::AscendingOrder);
        QHeaderView* header = table.horizontalHeader();
        for (int c = 0; c < ResultsTable::ColumnCount; ++c)
            QVERIFY2(table.columnWidth(c) >= table.headerWidth(c), qPrintable(QString::number(c)));
        const int status = table.columnWidth(ResultsTable::Status);
        if (width > 1000) {
            QCOMPARE(header->length(), table.viewport()->width());
            QVERIFY(status > table.columnWidth(ResultsTable::Link));
            QVERIFY(status > table.viewport()->width() / 4);
        } else {
            QVERIFY(header->length() > table.viewport()->width());
            QVERIFY(status >= 160);
        }
    }

    // Sums in one form, two decimals; the site's text stays in the tool tip and the export.
    void moneyInOneForm_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no leading zero") << ".40" << "0.40";
        QTest::newRow("whole") << "920" << "920.00";
        QTest::newRow("two decimals") << "866.50" << "866.50";
        QTest::newRow("one decimal") << "25.5" << "25.50";
        QTest::newRow("not a plain number") << "约100" << "约100";
        QTest::newRow("empty") << "" << "";
    }
    void moneyInOneForm()
    {
        QFETCH(QString, site);
        QFETCH(QString, shown);
        ResultsTable table;
        TrialItem item;
        item.id = QStringLiteral("1");
        item.name = QStringLiteral("甲");
        item.value = site;
        item.refund = site;
        item.answer = TrialItem::Answer::Applied;
        item.status = QStringLiteral("申请成功");
        table.addListed(item, QStringLiteral("u"));
        for (int column : {int(ResultsTable::Value), int(ResultsTable::Refund)}) {
            QCOMPARE(table.text(0, column), shown);
            QCOMPARE(table.model()->index(0, column).data(Qt::ToolTipRole).toString(), site);
        }
        const QStringList fields = table.csvRows().first();
        QCOMPARE(fields.at(3), site);
        QCOMPARE(fields.at(4), site);
    }

    void sortsByHeader()
    {
        ResultsTable table;
        table.show();
        const QStringList values = {QStringLiteral("9"), QStringLiteral("100"), QStringLiteral("25.5")};
        for (int n = 0; n < values.size(); ++n)
            table.addListed(item(QString::number(n), QStringLiteral("商品%1").arg(n), values.at(n)), QStringLiteral("u"));
        QHeaderView* header = table.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(ResultsTable::Value) + 5, header->height() / 2);
        auto column = [&table] {
            QStringList shown;
            // As the site wrote them (shown with two decimals).
            for (int r = 0; r < table.shownRows(); ++r)
                shown << table.model()->index(r, ResultsTable::Value).data(Qt::ToolTipRole).toString();
            return shown;
        };
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(column(), (QStringList{QStringLiteral("9"), QStringLiteral("25.5"), QStringLiteral("100")}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(column(), (QStringList{QStringLiteral("100"), QStringLiteral("25.5"), QStringLiteral("9")}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(column(), values);
        // A sorted table's link and export follow the rows as shown.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(table.linkAt(0), QStringLiteral("http://127.0.0.1:1/0.html"));
        QCOMPARE(table.csvRows().first().at(0), QStringLiteral("0"));
    }

    // Ctrl+C and 复制 copy the selected rows as tab-separated lines; Enter opens the link.
    void copiesAndOpensTheSelection()
    {
        ResultsTable table;
        table.show();
        table.addListed(item(QStringLiteral("1"), QStringLiteral("甲")), QStringLiteral("u"));
        table.addListed(item(QStringLiteral("2"), QStringLiteral("乙")), QStringLiteral("u"));
        table.selectRow(1);
        QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("乙\t10.00\t10.00\t5\t7\t\tu\thttp://127.0.0.1:1/2.html"));
        QList<QUrl> opened;
        ExternalUrl::setOpenerForTesting([&opened](const QUrl& url) { opened << url; return true; });
        QTest::keyClick(&table, Qt::Key_Return);
        ExternalUrl::setOpenerForTesting({});
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:1/2.html"))});
    }

    void exportNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("without suffix") << "/tmp/结果" << "/tmp/结果.csv";
        QTest::newRow("with suffix") << "/tmp/a.csv" << "/tmp/a.csv";
        QTest::newRow("upper case") << "/tmp/a.CSV" << "/tmp/a.CSV";
        QTest::newRow("another suffix") << "/tmp/a.txt" << "/tmp/a.txt.csv";
        QTest::newRow("dot in a folder") << "/tmp/v1.2/a" << "/tmp/v1.2/a.csv";
    }
    void exportNames()
    {
        QFETCH(QString, typed);
        QTEST(ResultsTable::withCsvSuffix(typed), "saved");
    }

    // The export asks for a file in the desktop's documents folder, else in the home folder:
    // never in the folder the program was started from.
    void exportSuggestsTodayInDocuments_data()
    {
        QTest::addColumn<bool>("documentsExist");
        QTest::newRow("a documents folder") << true;
        QTest::newRow("none") << false;
    }
    void exportSuggestsTodayInDocuments()
    {
        QFETCH(bool, documentsExist);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        qputenv("HOME", home.path().toLocal8Bit());
        // The desktop's documents folder (in test mode Qt reads no user-dirs.dirs: ~/Documents).
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(documents.startsWith(home.path()));
        if (documentsExist)
            QVERIFY(QDir().mkpath(documents));
        const QString suggested = ResultsTable::suggestedExportFile(QDate(2026, 3, 9));
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("妙鹿申请-2026-03-09.csv"));
        QCOMPARE(QFileInfo(suggested).absolutePath(), documentsExist ? documents : home.path());
        QVERIFY(QFileInfo(QFileInfo(suggested).absolutePath()).isDir());
    }
};

QTEST_MAIN(TestRunDisplay)
#include "test_run_display.moc"
