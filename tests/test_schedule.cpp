// The daily run: the schedule's decisions on a moved clock, and the scheduler that starts
// the run once a day, late rather than never, never beside another run.
#include "core/base/clock.h"
#include "core/settings/settings.h"
#include "core/run/dailyschedule.h"
#include "core/run/runscheduler.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "gui/shell/scheduledruns.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// 2026-12-16 is a Wednesday.
const QDate kWednesday(2026, 12, 16);

QDateTime at(const QDate& day, int h, int m)
{
    return QDateTime(day, QTime(h, m));
}
}

class TestSchedule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        AppClock::setNowForTesting({});
    }

    void decisions_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("lastRun");
        QTest::addColumn<bool>("due");
        QTest::addColumn<QDateTime>("next");
        QTest::addColumn<QString>("text");
        const QDate tuesday = kWednesday.addDays(-1);
        const QDate thursday = kWednesday.addDays(1);
        QTest::newRow("later today") << true << "1234567" << at(kWednesday, 8, 0) << tuesday << false
                                     << at(kWednesday, 9, 30) << "下次自动申请：今天 09:30";
        QTest::newRow("due at the minute") << true << "1234567" << at(kWednesday, 9, 30) << tuesday << true
                                           << at(kWednesday, 9, 30) << "下次自动申请：现在";
        QTest::newRow("missed while asleep, same day") << true << "1234567" << at(kWednesday, 22, 15) << tuesday << true
                                                       << at(kWednesday, 22, 15) << "下次自动申请：现在";
        QTest::newRow("already ran today") << true << "1234567" << at(kWednesday, 10, 0) << kWednesday << false
                                           << at(thursday, 9, 30) << "下次自动申请：明天 09:30";
        QTest::newRow("ran today, before the time") << true << "1234567" << at(kWednesday, 8, 0) << kWednesday << false
                                                    << at(thursday, 9, 30) << "下次自动申请：明天 09:30";
        QTest::newRow("never ran") << true << "1234567" << at(kWednesday, 9, 31) << QDate() << true
                                   << at(kWednesday, 9, 31) << "下次自动申请：现在";
        QTest::newRow("not on this weekday") << true << "12" << at(kWednesday, 10, 0) << QDate() << false
                                             << at(kWednesday.addDays(5), 9, 30) << "下次自动申请：周一 09:30";
        QTest::newRow("weekdays, Friday evening") << true << "12345" << at(kWednesday.addDays(2), 20, 0)
                                                  << kWednesday.addDays(2) << false << at(kWednesday.addDays(5), 9, 30)
                                                  << "下次自动申请：周一 09:30";
        QTest::newRow("only today's weekday, done") << true << "3" << at(kWednesday, 12, 0) << kWednesday << false
                                                    << at(kWednesday.addDays(7), 9, 30) << "下次自动申请：下周三 09:30";
        QTest::newRow("a missed day is not made up") << true << "3" << at(thursday, 12, 0) << tuesday << false
                                                     << at(kWednesday.addDays(7), 9, 30) << "下次自动申请：周三 09:30";
        QTest::newRow("off") << false << "1234567" << at(kWednesday, 10, 0) << QDate() << false << QDateTime() << "";
        QTest::newRow("no day chosen") << true << "" << at(kWednesday, 10, 0) << QDate() << false << QDateTime() << "";
    }
    void decisions()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, days);
        QFETCH(QDateTime, now);
        QFETCH(QDate, lastRun);
        const DailySchedule s = DailySchedule::fromSettings(enabled ? 1 : 0, QStringLiteral("09:30"), days);
        QTEST(s.isDue(now, lastRun), "due");
        QTEST(s.nextRun(now, lastRun), "next");
        QTEST(s.nextRunText(now, lastRun), "text");
    }

    void storedForms_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("timeText");
        QTest::addColumn<QString>("daysText");
        QTest::newRow("as saved") << "07:05" << "135" << "07:05" << "135";
        QTest::newRow("one-digit hour") << "7:05" << "531" << "07:05" << "135";
        QTest::newRow("bad time keeps the default") << "25:99" << "1234567" << "09:30" << "1234567";
        QTest::newRow("stray characters ignored") << " 18:00 " << "1,2,9,x7" << "18:00" << "127";
    }
    void storedForms()
    {
        QFETCH(QString, time);
        QFETCH(QString, days);
        const DailySchedule s = DailySchedule::fromSettings(1, time, days);
        QTEST(s.timeText(), "timeText");
        QTEST(s.daysText(), "daysText");
    }

    // Once a day, recorded in the settings so a restart the same day does not run again;
    // a due run waits while another is active.
    void schedulerRunsOnceADay()
    {
        TestEnv env;
        env.writeSettings("[schedule]\nenabled=1\ntime=09:30\ndays=1234567\n");
        Settings settings(env.settingsFile());
        QDateTime now = at(kWednesday, 9, 0);
        AppClock::setNowForTesting([&] { return now; });

        bool runActive = false;
        RunScheduler scheduler(ScheduledRuns::fromSettings(settings, [&runActive] { return runActive; }));
        QSignalSpy due(&scheduler, &RunScheduler::due);
        QSignalSpy text(&scheduler, &RunScheduler::nextRunChanged);
        scheduler.check();
        QCOMPARE(due.size(), 0);
        QCOMPARE(text.size(), 1);
        QCOMPARE(text.last().first().toString(), QStringLiteral("下次自动申请：今天 09:30"));

        now = at(kWednesday, 9, 45);
        runActive = true;   // a run the user pressed is still going
        scheduler.check();
        QCOMPARE(due.size(), 0);
        runActive = false;
        scheduler.check();
        QCOMPARE(due.size(), 1);
        QCOMPARE(text.last().first().toString(), QStringLiteral("下次自动申请：明天 09:30"));
        scheduler.check();
        QCOMPARE(due.size(), 1);

        // The program starts again the same day: the day is in the file.
        QCOMPARE(openSettingsFileAt(env.settingsFile())->value(QLatin1String(Keys::ScheduleLastRun)).toDate(), kWednesday);
        Settings again(env.settingsFile());
        RunScheduler restarted(ScheduledRuns::fromSettings(again, [] { return false; }));
        QSignalSpy dueAgain(&restarted, &RunScheduler::due);
        restarted.check();
        QCOMPARE(dueAgain.size(), 0);

        now = at(kWednesday.addDays(1), 9, 30);
        restarted.check();
        QCOMPARE(dueAgain.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSchedule)
#include "test_schedule.moc"
