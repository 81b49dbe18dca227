#include "support/appparts.h"
#include "core/base/messagerouting.h"
#include "tests/support/runwait.h"
#include "core/platform/openurl.h"
#include "core/run/trialrun.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/triallistpage.h"
#include "site/trialsite.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

class TestTrialListPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<AppParts> parts;
    std::unique_ptr<RunControls> buttons;

    void setSwitches(int pai, int zhi, int price, int enumAll)
    {
        parts->set(SettingKey::ExcludeFilterOn, int(pai));
        parts->set(SettingKey::RequireFilterOn, int(zhi));
        parts->set(SettingKey::PriceFilterOn, int(price));
        parts->set(SettingKey::ShowMoreOptions, int(enumAll));
    }
    QVariant stored(const char* key) const
    {
        // Read afresh each time: Qt's own reader keeps a file in memory while its size and
        // time stay the same, which two saves in one millisecond leave so.
        return openSettingsFileAt(env->settingsFile())->value(QLatin1String(key));
    }
    // Answers the next question box with the given button.
    static void answerQuestion(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("<font size=5 color=red><B>是否暂停软件申请操作？</B></font>"));
            box->button(button)->click();
        });
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        parts = std::make_unique<AppParts>(env->settingsFile());
        buttons = std::make_unique<RunControls>(parts->sessions);
        setSwitches(1, 1, 1, 1);
        parts->set(SettingKey::ExcludeWords, QString());
        parts->set(SettingKey::RequireWords, QString());
    }
    void cleanup()
    {
        buttons.reset();
        parts.reset();
        env.reset();
    }

    // A stop with the site's long words takes the lines it needs at the column's width: the
    // state box grows, the choices under it scroll.
    void longStateShownWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 700;
        QTest::newRow("wide") << 1400;
    }
    void longStateShownWhole()
    {
        QFETCH(int, width);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        page.resize(width, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const int twoLines = page.m_stateLabel->height();
        page.setState(TrialListPage::stateText(
            QStringLiteral("申请已停止：<br>本账号今日申请次数已用完，请明天再来申请，或者联系网站客服了解详细情况，谢谢您的支持")));
        QLabel* label = page.m_stateLabel;
        QTRY_VERIFY(label->heightForWidth(label->width()) > twoLines);
        QTRY_COMPARE(label->height(), label->heightForWidth(label->width()));
        // Back to a short one: two lines' room again.
        page.setState(TrialListPage::stateText(QStringLiteral("商品正在申请中")));
        QTRY_COMPARE(label->height(), twoLines);
    }

    // The wheel over a combo box of the scrolling column scrolls the column: the sort order
    // changes only with the box's focus.
    void wheelScrollsTheColumnNotTheChoice()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        page.resize(900, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QComboBox* combo = page.m_onlineCombo;
        QVERIFY(combo->isEnabled());
        QScrollArea* column = nullptr;
        for (QWidget* w = combo; w && !column; w = w->parentWidget())
            column = qobject_cast<QScrollArea*>(w);
        QVERIFY(column);
        QScrollBar* bar = column->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const QString order = stored("paixu/order").toString();
        const int index = combo->currentIndex();
        auto wheel = [combo](int delta) {
            const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
            QWheelEvent event(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(combo, &event);
        };
        bar->setValue(bar->maximum());
        wheel(120);   // up: the column scrolls up
        QCOMPARE(combo->currentIndex(), index);
        QVERIFY(bar->value() < bar->maximum());
        QCOMPARE(stored("paixu/order").toString(), order);
        QVERIFY(!combo->hasFocus());
        // With the focus, the wheel is the box's.
        combo->setFocus();
        QTRY_VERIFY(combo->hasFocus());
        wheel(index == 0 ? -120 : 120);
        QVERIFY(combo->currentIndex() != index);
    }

    void rowsFollowTheSwitches_data()
    {
        QTest::addColumn<int>("pai");
        QTest::addColumn<int>("zhi");
        QTest::addColumn<int>("price");
        QTest::addColumn<int>("enumAll");
        QTest::newRow("all off") << 0 << 0 << 0 << 0;
        QTest::newRow("all on") << 1 << 1 << 1 << 1;
        QTest::newRow("exclude only") << 1 << 0 << 0 << 0;
        QTest::newRow("require and price") << 0 << 1 << 1 << 0;
        QTest::newRow("options only") << 0 << 0 << 0 << 1;
        QTest::newRow("2 is not on") << 2 << 2 << 2 << 2;
    }
    void rowsFollowTheSwitches()
    {
        QFETCH(int, pai);
        QFETCH(int, zhi);
        QFETCH(int, price);
        QFETCH(int, enumAll);
        setSwitches(pai, zhi, price, enumAll);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QCOMPARE(page.m_excludeEdit != nullptr, pai == 1);
        QCOMPARE(page.m_requireEdit != nullptr, zhi == 1);
        QCOMPARE(page.m_minPriceEdit != nullptr, price == 1);
        QCOMPARE(page.m_maxPriceEdit != nullptr, price == 1);
        QCOMPARE(page.m_autoDetectCheck != nullptr, enumAll == 1);
        auto* advanced = page.findChildren<QGroupBox*>().first();
        QCOMPARE(advanced->title(), QStringLiteral("申请高级设置"));
        QCOMPARE(advanced->findChildren<QLineEdit*>().size(), (pai == 1) + (zhi == 1) + 2 * (price == 1));
        // The run never sees a filter whose row is not built.
        const LiveFilters live = page.liveFilters();
        QVERIFY(live.exclude.isEmpty() && live.require.isEmpty());
        QCOMPARE(page.runChoices().excludeFilter, pai == 1);
    }

    void keywordFieldsWriteEveryChange()
    {
        parts->set(SettingKey::ExcludeWords, QStringLiteral("手机*配件"));
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QCOMPARE(page.m_excludeEdit->text(), QStringLiteral("手机*配件"));
        QCOMPARE(stored(Keys::ExcludeWords).toString(), QString());

        QStringList seen;
        for (QChar c : QStringLiteral("a*b")) {
            QTest::keyClicks(page.m_requireEdit, QString(c));
            seen << stored(Keys::RequireWords).toString();
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("a*"), QStringLiteral("a*b")}));
        QCOMPARE(parts->settings.text(SettingKey::RequireWords), QStringLiteral("a*b"));  // what the file holds
        QTest::keyClicks(page.m_excludeEdit, QStringLiteral(" "));
        QCOMPARE(stored(Keys::ExcludeWords).toString(), QStringLiteral("手机*配件 "));  // as typed, not trimmed
    }

    void categoryClicks()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        auto radios = page.findChildren<QRadioButton*>();
        auto byText = [&](const QString& text) {
            for (auto* r : radios)
                if (r->text() == text)
                    return r;
            return static_cast<QRadioButton*>(nullptr);
        };
        QVERIFY(byText(QStringLiteral("全部宝贝"))->isChecked());
        QTest::mouseClick(byText(QStringLiteral("文化误乐")), Qt::LeftButton);
        QCOMPARE(parts->settings.integer(SettingKey::CategoryId), 9);
        QCOMPARE(stored(Keys::CategoryId).toInt(), 9);
        QTest::mouseClick(byText(QStringLiteral("全部宝贝")), Qt::LeftButton);
        QCOMPARE(parts->settings.integer(SettingKey::CategoryId), 0);
        QCOMPARE(stored(Keys::CategoryId).toInt(), 0);
    }

    // The order the run uses is the one the chosen kind's box shows, and both come back.
    void sortOrderIsTheChosenKindsBox()
    {
        {
            TrialListPage page(parts->settings, parts->sessions, parts->phrases);
            QCOMPARE(page.runChoices().sortKind, 1);
            QCOMPARE(page.runChoices().sortOrder, QStringLiteral("1"));
            QVERIFY(page.m_onlineCombo->isEnabled());
            QVERIFY(!page.m_priceCombo->isEnabled() && !page.m_copiesCombo->isEnabled() && !page.m_popularCombo->isEnabled());
            page.m_priceCombo->setCurrentIndex(1);   // a row not chosen: its box changes nothing yet
            QCOMPARE(page.runChoices().sortOrder, QStringLiteral("1"));
            auto sortRadios = page.m_popularCombo->parentWidget()->findChildren<QRadioButton*>();
            QCOMPARE(sortRadios.size(), 4);
            sortRadios.at(3)->click();   // a radio without text is hit only on its indicator
            QCOMPARE(page.runChoices().sortKind, 4);
            QCOMPARE(page.m_popularCombo->currentText(), QStringLiteral("人气从高到低"));
            QCOMPARE(page.runChoices().sortOrder, QStringLiteral("1"));
            QVERIFY(page.m_popularCombo->isEnabled() && !page.m_priceCombo->isEnabled());
            sortRadios.at(1)->click();
            QCOMPARE(page.m_priceCombo->currentText(), QStringLiteral("价格从低到高"));
            QCOMPARE(page.runChoices().sortKind, 2);
            QCOMPARE(page.runChoices().sortOrder, QStringLiteral("2"));
        }
        QCOMPARE(stored(Keys::SortKind).toInt(), 2);
        QCOMPARE(stored(Keys::SortOrder).toString(), QStringLiteral("2"));
        // The next start shows the row and the box as they were left.
        parts->settings.reload();
        TrialListPage again(parts->settings, parts->sessions, parts->phrases);
        QVERIFY(again.m_priceCombo->isEnabled() && !again.m_onlineCombo->isEnabled());
        QCOMPARE(again.m_priceCombo->currentText(), QStringLiteral("价格从低到高"));
        QCOMPARE(again.runChoices().sortKind, 2);
        QCOMPARE(again.runChoices().sortOrder, QStringLiteral("2"));
    }

    void optionsExcludeEachOther()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_autoDetectCheck->setChecked(true);
        page.m_onlyNewestCheck->setChecked(true);
        QVERIFY(!page.m_autoDetectCheck->isChecked());
        page.m_onlyNewestCheck->setChecked(false);
        QVERIFY(!page.m_autoDetectCheck->isChecked() && !page.m_onlyNewestCheck->isChecked());
    }

    void pauseQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void pauseQuestion()
    {
        QFETCH(bool, yes);
        // A run that waits for a slow first list page.
        QVERIFY(Database::open());
        TrialSite site;
        TrialSite::Fault slow;
        slow.latencyMs = 3000;
        site.setFault(TrialSite::Route::List, slow);
        QVERIFY(site.listen());
        parts->set(SettingKey::ListUrl, site.listTemplate());
        parts->set(SettingKey::RootUrl, site.rootUrl());
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.startRun();
        const auto endRun = qScopeGuard([&page] { page.run()->abandon(); });
        QCOMPARE(page.run()->state().phase, RunState::Phase::ReadingList);
        QVERIFY(buttons->pauseButton()->isEnabled());
        const QString before = page.m_stateLabel->text();
        answerQuestion(yes ? QMessageBox::Yes : QMessageBox::No);
        page.pauseRun();
        QCOMPARE(page.pauseAsked(), yes);
        QCOMPARE(page.run()->pauseAsked(), yes);
        QCOMPARE(page.run()->state().phase, yes ? RunState::Phase::Pausing : RunState::Phase::ReadingList);
        // No session is logged in here: Start is not offered, whatever the answer.
        QVERIFY(!buttons->startButton()->isEnabled());
        QCOMPARE(buttons->pauseButton()->isEnabled(), !yes);
        // The run is paused once its current item is done; until then the state says so.
        QCOMPARE(page.m_stateLabel->text(), yes ? QStringLiteral("<font color='red' size=4><B>正在暂停，当前商品完成后暂停</B></font>") : before);
    }

    // The right-hand column scrolls on a low window; a control the keyboard reaches in it is
    // brought into view, whichever way Tab came.
    void keyboardFocusScrollsTheColumn()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.resize(900, 260);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto* area = page.findChild<QScrollArea*>();
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QList<QWidget*> stops;
        for (QWidget* w : area->widget()->findChildren<QWidget*>())
            if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                stops << w;
        std::sort(stops.begin(), stops.end(), [area](QWidget* a, QWidget* b) {
            return a->mapTo(area->widget(), QPoint()).y() < b->mapTo(area->widget(), QPoint()).y();
        });
        QVERIFY(stops.size() > 2);
        QWidget* first = stops.first();
        QWidget* last = stops.last();
        auto shown = [area](QWidget* w) {
            const QRect at(w->mapTo(area->viewport(), QPoint()), w->size());
            return area->viewport()->rect().contains(at);
        };
        bar->setValue(0);
        last->setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(shown(last));
        bar->setValue(bar->maximum());
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(shown(first));
    }

    void badPriceRangeStartsNothing_data()
    {
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::newRow("equal") << "100" << "100";
        QTest::newRow("reversed") << "200" << "100";
        QTest::newRow("both empty") << "" << "";
    }
    void badPriceRangeStartsNothing()
    {
        QFETCH(QString, low);
        QFETCH(QString, high);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_minPriceEdit->setText(low);
        page.m_maxPriceEdit->setText(high);
        QStringList messages;
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { messages << text; });
        buttons->startButton()->setEnabled(true);
        page.startRun();
        MessageRouting::setMessageSink({});
        QCOMPARE(messages, QStringList{QStringLiteral("<font color='red' size=5><B>价格区间不正确，确保后一个价格大于前一个</B></font>")});
        QVERIFY(buttons->startButton()->isEnabled());
        QVERIFY(!page.runActive());
    }

    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("value");
        QTest::newRow("1000 ms") << qint64(1000) << "1000毫秒";
        // The limit is above 1000, not from 1000: 1000 stays in milliseconds, while 1001 becomes
        // 1.001 seconds, shown with two decimals as 1.00.
        QTest::newRow("1001 ms") << qint64(1001) << "1.00秒";
        QTest::newRow("2500 ms") << qint64(2500) << "2.50秒";
        QTest::newRow("0 ms") << qint64(0) << "0毫秒";
    }
    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, value);
        QCOMPARE(TrialListPage::timeText(ms),
                 QStringLiteral("<font color='black'><b>平均一件商品申请时长:</b></font><font color='green'><b>%1</b></font>").arg(value));
    }

    void doubleClickOpensOnlyTheLinkColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("link column") << 8 << "http://127.0.0.1:1/go/1" << true;
        QTest::newRow("name column") << 0 << "http://127.0.0.1:1/go/1" << false;
        QTest::newRow("not a web link") << 8 << "file:///etc/passwd" << false;
        QTest::newRow("script link") << 8 << "javascript:alert(1)" << false;
    }
    void doubleClickOpensOnlyTheLinkColumn()
    {
        QFETCH(int, column);
        QFETCH(QString, link);
        QFETCH(bool, opened);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.resize(1000, 500);
        page.show();
        TrialItem item;
        item.name = QStringLiteral("商品");
        item.link = link;
        page.listItem(item);
        QCOMPARE(page.m_resultTable->shownRows(), 1);
        QCOMPARE(page.m_resultTable->model()->index(0, 6).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        // An address that is no web link is not even shown.
        QCOMPARE(page.m_resultTable->text(0, 8), opened || column != 8 ? link : QString());
        QList<QUrl> seen;
        ExternalUrl::setOpenerForTesting([&](const QUrl& url) { seen << url; return true; });
        const QModelIndex at = page.m_resultTable->model()->index(0, column);
        page.m_resultTable->scrollTo(at);
        const QRect cell = page.m_resultTable->visualRect(at);
        QTest::mouseClick(page.m_resultTable->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(page.m_resultTable->viewport(), Qt::LeftButton, {}, cell.center());
        ExternalUrl::setOpenerForTesting({});
        QCOMPARE(seen.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(seen.first(), QUrl(link));
    }

    // A thumbnail address that is no web address is neither shown nor fetched, even when
    // it names a real picture on this machine.
    void thumbnailOnlyFromTheWeb()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(file));
        const QString address = QUrl::fromLocalFile(file).toString();
        QVERIFY(RunWait::picture(address).isNull());
        QVERIFY(RunWait::page(address).isEmpty());
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        TrialItem item;
        item.name = QStringLiteral("商品");
        item.thumbnail = address;
        page.listItem(item);
        QVERIFY(page.m_resultTable->text(0, 1).isEmpty());
        QVERIFY(page.thumbnailAt(0).isNull());
        QVERIFY(!page.thumbnailsPending());   // nothing was asked of the file
    }
};

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestTrialListPage)
#include "test_triallistpage.moc"
