// Each option of miaolu-cli against its counterpart in the window: the window's trial list
// page runs in this process with its widgets set by hand, the program runs as a process with
// the options, both against the same stand-in site; they must list the same items, and the
// program must have applied for exactly those. Both start from the same saved choices: what
// the window saved is what the program takes where no option says otherwise.
#include "core/base/apppaths.h"
#include "support/appparts.h"
#include "core/base/messagerouting.h"
#include "core/session/websession.h"
#include "core/store/database.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/triallistpage.h"
#include "tests/support/runwait.h"
#include "tests/test_cli_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>
#include <QtTest>

using namespace CliTest;

class TestCliWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<TrialSite> site;
    // Collects what the window would have shown to the user. A row expects it to be empty, since a
    // message means that the run was refused or disturbed.
    QStringList messages;

    // Finds a group by its visible title, which must match the page's text exactly; null comes
    // back otherwise.
    static QGroupBox* group(QWidget& page, const QString& title)
    {
        for (QGroupBox* g : page.findChildren<QGroupBox*>())
            if (g->title() == title)
                return g;
        return nullptr;
    }

    // Sets the page's widgets as a person would, then starts the run from the start slot.
    // w: category, sort (1..4), asc, pages, copies, people, min and max, exclude, require.
    QList<QStringList> windowRun(const QVariantMap& w, WebSession* session)
    {
        // The window starts as the program's file left it, with this process's session.
        const QString windowFile = AppPaths::settingsFile();
        QFile::remove(windowFile);
        if (!QFile::copy(box->settingsFile(), windowFile))
            return {};
        AppParts parts(windowFile);
        parts.useSite(*site);
        parts.sessions.set(session);
        // The rows of the filters that are offered only when their switch is on.
        if (w.contains(QStringLiteral("exclude")))
            parts.set(SettingKey::ExcludeFilterOn, 1);
        if (w.contains(QStringLiteral("require")))
            parts.set(SettingKey::RequireFilterOn, 1);
        if (w.contains(QStringLiteral("min")))
            parts.set(SettingKey::PriceFilterOn, 1);
        TrialListPage page(parts.settings, parts.sessions, parts.phrases);
        const auto keepSession = qScopeGuard([&parts] { parts.sessions.set(nullptr); });

        if (w.contains(QStringLiteral("category")))
            group(page, QStringLiteral("分类"))->findChildren<QRadioButton*>().at(w.value(QStringLiteral("category")).toInt())->click();
        const int sort = w.value(QStringLiteral("sort"), 1).toInt();
        QGroupBox* sortGroup = group(page, QStringLiteral("排序方式"));
        if (w.contains(QStringLiteral("sort")))
            sortGroup->findChildren<QRadioButton*>().at(sort - 1)->click();
        if (w.value(QStringLiteral("asc")).toBool())
            sortGroup->findChildren<QComboBox*>().at(sort - 1)->setCurrentIndex(1);

        QGroupBox* filters = group(page, QStringLiteral("过滤申请"));
        const auto checks = filters->findChildren<QCheckBox*>();
        const auto edits = filters->findChildren<QLineEdit*>();
        const QStringList filterKeys = {QStringLiteral("pages"), QStringLiteral("copies"), QStringLiteral("people")};
        for (int i = 0; i < 3; ++i) {
            if (!w.contains(filterKeys.at(i)) || w.value(filterKeys.at(i)).isNull())
                continue;
            checks.at(i)->setChecked(true);
            edits.at(i)->setText(w.value(filterKeys.at(i)).toString());
        }

        QList<QLineEdit*> keywordEdits, priceEdits;
        for (QLineEdit* e : group(page, QStringLiteral("申请高级设置"))->findChildren<QLineEdit*>())
            (e->validator() ? priceEdits : keywordEdits) << e;
        if (w.contains(QStringLiteral("exclude")))
            keywordEdits.takeFirst()->setText(w.value(QStringLiteral("exclude")).toString());
        if (w.contains(QStringLiteral("require")))
            keywordEdits.takeFirst()->setText(w.value(QStringLiteral("require")).toString());
        if (w.contains(QStringLiteral("min"))) {
            priceEdits.at(0)->setText(w.value(QStringLiteral("min")).toString());
            priceEdits.at(1)->setText(w.value(QStringLiteral("max")).toString());
        }

        if (!RunWait::startAndSettle(page))
            return {};

        QList<QStringList> rows;
        ResultsTable* table = page.resultTable();
        // The CLI lists the items it applied for; the window hides the others on request.
        table->setShowUnapplied(false);
        for (int r = 0; r < table->shownRows(); ++r) {
            QStringList row;
            // The sums as the site wrote them, as the CLI prints them (the table shows two decimals).
            for (int c : {0, 2, 3, 4, 5, 7, 8})
                row << (c == ResultsTable::Value || c == ResultsTable::Refund
                            ? table->model()->index(r, c).data(Qt::ToolTipRole).toString()
                            : table->text(r, c));
            rows << row;
        }
        return rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        box = std::make_unique<Sandbox>();
        site = std::make_unique<TrialSite>();
        site->setItemCount(40);
        site->setItemsPerPage(6);
        QVERIFY(site->listen());
        // The window writes its own settings; the program's file is elsewhere.
        const QString windowFolder = box->path(QStringLiteral("window"));
        QDir().mkpath(windowFolder);
        QFile::copy(box->settingsFile(), windowFolder + QStringLiteral("/miaoluuto.xdv"));
        AppPaths::setAppFolderForTesting(windowFolder);
        // The window's database, apart from the program's.
        qputenv("APPDATA", box->path(QStringLiteral("window")).toUtf8());
        QVERIFY(Database::open());
        MessageRouting::setMessageSink([this](const QString&, const QString& text, QWidget*) { messages << text; });

        QVERIFY(site->writeSettingsFile(box->settingsFile(), *site->account(QStringLiteral("demo"))));
        // Keywords saved with their rows switched off (the sandbox's) filter nothing; an option
        // alone switches a filter on, with its own words.
        box->setSetting(QStringLiteral("show/keyword_pai_str"), QStringLiteral("手机"));
        box->setSetting(QStringLiteral("show/keyword_zhi_str"), QStringLiteral("LED"));
    }
    void cleanupTestCase()
    {
        MessageRouting::setMessageSink({});
        Database::handle().close();
        AppPaths::setAppFolderForTesting(QString());
        site.reset();
        box.reset();
    }

    void optionsMapLikeTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QVariantMap>("window");
        QTest::addColumn<bool>("filters");
        QTest::addColumn<QVariantMap>("saved");   // what the file holds besides, as the window saved it

        QTest::newRow("nothing chosen") << QStringList{} << QVariantMap{} << false << QVariantMap{};
        QTest::newRow("category, price kind ascending")
            << QStringList{"--category", "2", "--sort", "price", "--order", "asc"}
            << QVariantMap{{"category", 2}, {"sort", 2}, {"asc", true}} << false << QVariantMap{};
        QTest::newRow("copies kind, first two pages")
            << QStringList{"--sort", "copies", "--order", "desc", "--pages", "2"}
            << QVariantMap{{"sort", 3}, {"pages", 2}} << false << QVariantMap{};
        QTest::newRow("popular kind ascending, more than 20 copies")
            << QStringList{"--sort", "popular", "--order", "asc", "--min-copies", "20"}
            << QVariantMap{{"sort", 4}, {"asc", true}, {"copies", 20}} << true << QVariantMap{};
        QTest::newRow("online ascending, fewer than 1000 applicants")
            << QStringList{"--order", "asc", "--max-applicants", "1000"} << QVariantMap{{"asc", true}, {"people", 1000}} << true << QVariantMap{};
        QTest::newRow("value strictly between")
            << QStringList{"--price", "0-10000"} << QVariantMap{{"min", 0}, {"max", 10000}} << true << QVariantMap{};
        QTest::newRow("exclude keywords")
            << QStringList{"--exclude", "手机* *配件*led"} << QVariantMap{{"exclude", "手机* *配件*led"}} << true << QVariantMap{};
        QTest::newRow("require keywords")
            << QStringList{"--require", "iphone*T恤*USB"} << QVariantMap{{"require", "iphone*T恤*USB"}} << true << QVariantMap{};
        QTest::newRow("everything together, dry run")
            << QStringList{"--category", "0", "--sort", "price", "--pages", "5", "--min-copies", "10", "--max-applicants", "5000",
                           "--price", "10-1000", "--exclude", "配件", "--require", "手机*T恤*湿巾*台灯*套", "--dry-run"}
            << QVariantMap{{"sort", 2},    {"pages", 5},        {"copies", 10},   {"people", 5000},
                           {"min", 10},    {"max", 1000},       {"exclude", "配件"}, {"require", "手机*T恤*湿巾*台灯*套"}}
            << true << QVariantMap{};
        // Nothing given: the program takes what the window saved, and so does the window.
        QTest::newRow("the saved choices, no option")
            << QStringList{} << QVariantMap{}
            << true
            << QVariantMap{{"fenlei/id", 2},      {"paixu/type", 2},      {"paixu/order", "2"},
                           {"guolv/pages_on", 1}, {"guolv/pages", "3"},   {"guolv/copies_on", 1},
                           {"guolv/copies", "20"}};
        // An option replaces its own choice only: the other saved ones hold.
        QTest::newRow("an option over the saved choices")
            << QStringList{"--sort", "online", "--order", "desc"} << QVariantMap{{"sort", 1}}
            << true
            << QVariantMap{{"paixu/type", 4}, {"paixu/order", "2"}, {"guolv/people_on", 1}, {"guolv/people", "1000"},
                           {"guolv/pages_on", 1}, {"guolv/pages", "2"}};
    }

    void optionsMapLikeTheWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QVariantMap, window);
        QFETCH(bool, filters);
        QFETCH(QVariantMap, saved);
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            box->setSetting(it.key(), it.value());
        const auto unsave = qScopeGuard([&] {
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                QSettings(box->settingsFile(), QSettings::IniFormat).remove(it.key());
        });
        // The window logs in and applies for what it lists, each row from an empty history.
        QVERIFY(Database::clearTable(QStringLiteral("tbSucess")));
        site->resetSessions();
        auto session = std::make_unique<WebSession>(nullptr, SiteAddresses{site->loginUrl(), site->rootUrl()},
                                                    QStringLiteral("demo"), QStringLiteral("demo123"), QStringLiteral("tb_demo"));
        QVERIFY(QSignalSpy(session.get(), &WebSession::loggedIn).wait(30000));
        site->clearRecords();
        const QList<QStringList> expected = windowRun(window, session.get());
        session.reset();
        // What the run walked: the saved choices, and what was pressed in their place.
        QVariantMap walk = window;
        if (!window.contains(QStringLiteral("sort"))) {
            walk.insert(QStringLiteral("sort"), saved.value(QStringLiteral("paixu/type"), 1));
            walk.insert(QStringLiteral("asc"), saved.value(QStringLiteral("paixu/order")).toString() == QLatin1String("2"));
        }
        if (!window.contains(QStringLiteral("category")))
            walk.insert(QStringLiteral("category"), saved.value(QStringLiteral("fenlei/id"), 0));
        if (!window.contains(QStringLiteral("pages")) && saved.value(QStringLiteral("guolv/pages_on")).toInt() == 1)
            walk.insert(QStringLiteral("pages"), saved.value(QStringLiteral("guolv/pages")));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        QCOMPARE(site->applications().size(), expected.size());
        QVERIFY(!expected.isEmpty());
        // Every item of the walked pages, the ones without details left out.
        const int sort = walk.value(QStringLiteral("sort"), 1).toInt();
        const QList<TrialSite::Item> listed = site->listed(walk.value(QStringLiteral("category")).toInt(), sort,
                                                          walk.value(QStringLiteral("asc")).toBool() ? 2 : 1);
        const int walked = std::min<int>(listed.size(), walk.value(QStringLiteral("pages"), 1000).toInt() * site->itemsPerPage());
        int complete = 0;
        for (int i = 0; i < walked; ++i)
            complete += listed.at(i).missingMarker ? 0 : 1;
        if (filters)
            QVERIFY(expected.size() < complete);
        else
            QCOMPARE(expected.size(), complete);

        site->clearRecords();
        site->resetSessions();
        QProcessEnvironment env = box->environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        // The rows share one database: without --reapply the history of earlier rows would skip their items.
        const Result r = run(box->program(),
                             QStringList{"--config", box->settingsFile(), "--password-env", kPasswordVar, "--format", "json",
                                         "--reapply"} + arguments,
                             env);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY2(ok, r.out.constData());

        QList<QStringList> shown;
        for (const QStringList& row : rows)
            shown << QStringList{row.at(Name), row.at(Value), row.at(Refund), row.at(Copies), row.at(Applicants), row.at(User), row.at(Link)};
        QCOMPARE(shown, expected);
        const bool dryRun = arguments.contains(QStringLiteral("--dry-run"));
        QCOMPARE(appliedIds(*site), dryRun ? QStringList() : column(rows, Id));
        QCOMPARE(column(rows, Status), QStringList(rows.size(), dryRun ? QString() : QStringLiteral("申请成功")));
        for (const QStringList& row : rows)
            QCOMPARE(row.at(Link), site->itemUrl(row.at(Id)));
    }
};

// Needs a full application object, because the page is made of widgets.
QTEST_MAIN(TestCliWindow)
#include "test_cli_window.moc"
