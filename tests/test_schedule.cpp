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
#include <QScopeGuard>
#include <QtTest>

namespace {
// 2026-12-16 is a Wednesday.
const QDate kWednesday(2026, 12, 16);

// Local time, with the seconds at zero, so expected times can be compared exactly.
QDateTime at(const QDate& day, int h, int m)
{
    return QDateTime(day, QTime(h, m));
}
}

// Time moves by hand here: the decisions get "now" as an argument, and the scheduler tests replace
// the clock behind AppClock and call check() themselves, so nothing waits for a timer.
class TestSchedule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each row. The clock the scheduler tests install refers to a local
    // variable of theirs, so it has to be gone before the next test asks for the time.
    void cleanup()
    {
        AppClock::setNowForTesting({});
    }

    // The time is 09:30 in all rows, set in decisions(). lastRun is the day of the last recorded
    // run, invalid when there was none. Where due is true, next equals now and the text says 现在;
    // where it is false, next lies ahead or is invalid.
    void decisions_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("lastRun");
        QTest::addColumn<bool>("due");
        QTest::addColumn<QDateTime>("next");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("since");   // switched on then (invalid: long ago)
        const QDate tuesday = kWednesday.addDays(-1);
        const QDate thursday = kWednesday.addDays(1);
        QTest::newRow("later today") << true << "1234567" << at(kWednesday, 8, 0) << tuesday << false
                                     << at(kWednesday, 9, 30) << "下次自动申请：今天 09:30" << QDateTime();
        // The minute itself counts: 09:30 is due, not just 09:31.
        QTest::newRow("due at the minute") << true << "1234567" << at(kWednesday, 9, 30) << tuesday << true
                                           << at(kWednesday, 9, 30) << "下次自动申请：现在" << QDateTime();
        // A missed time stays due for the rest of its day, and the next run is then now, not the
        // 09:30 that has passed.
        QTest::newRow("missed while asleep, same day") << true << "1234567" << at(kWednesday, 22, 15) << tuesday << true
                                                       << at(kWednesday, 22, 15) << "下次自动申请：现在" << QDateTime();
        QTest::newRow("already ran today") << true << "1234567" << at(kWednesday, 10, 0) << kWednesday << false
                                           << at(thursday, 9, 30) << "下次自动申请：明天 09:30" << QDateTime();
        // A recorded run uses up the whole day, even when it took place before 09:30, so the next
        // one is tomorrow.
        QTest::newRow("ran today, before the time") << true << "1234567" << at(kWednesday, 8, 0) << kWednesday << false
                                                    << at(thursday, 9, 30) << "下次自动申请：明天 09:30" << QDateTime();
        QTest::newRow("never ran") << true << "1234567" << at(kWednesday, 9, 31) << QDate() << true
                                   << at(kWednesday, 9, 31) << "下次自动申请：现在" << QDateTime();
        // The digits are weekdays as in QDate::dayOfWeek(), 1 for Monday to 7 for Sunday. "12"
        // leaves out Wednesday the 16th, and the next Monday is the 21st, five days on.
        QTest::newRow("not on this weekday") << true << "12" << at(kWednesday, 10, 0) << QDate() << false
                                             << at(kWednesday.addDays(5), 9, 30) << "下次自动申请：周一 09:30" << QDateTime();
        QTest::newRow("weekdays, Friday evening") << true << "12345" << at(kWednesday.addDays(2), 20, 0)
                                                  << kWednesday.addDays(2) << false << at(kWednesday.addDays(5), 9, 30)
                                                  << "下次自动申请：周一 09:30" << QDateTime();
        // Seven days ahead is the same weekday as today, so the text says 下周三; a plain 周三 would
        // read as today. In the next row the same date is six days ahead of Thursday, and 周三 is
        // enough.
        QTest::newRow("only today's weekday, done") << true << "3" << at(kWednesday, 12, 0) << kWednesday << false
                                                    << at(kWednesday.addDays(7), 9, 30) << "下次自动申请：下周三 09:30" << QDateTime();
        // Wednesday had no run, but the schedule does not catch up on Thursday: a due run lapses
        // with its day.
        QTest::newRow("a missed day is not made up") << true << "3" << at(thursday, 12, 0) << tuesday << false
                                                     << at(kWednesday.addDays(7), 9, 30) << "下次自动申请：周三 09:30" << QDateTime();
        // Switched off, or with no weekday chosen as in the next row, there is no next run: the
        // time is invalid and the text empty.
        QTest::newRow("off") << false << "1234567" << at(kWednesday, 10, 0) << QDate() << false << QDateTime() << "" << QDateTime();
        QTest::newRow("no day chosen") << true << "" << at(kWednesday, 10, 0) << QDate() << false << QDateTime() << "" << QDateTime();
        // The clock set back a day after today's run: no second run on the same real day.
        QTest::newRow("the record is dated tomorrow") << true << "1234567" << at(kWednesday, 10, 0) << thursday << false
                                                      << at(thursday.addDays(1), 9, 30) << "下次自动申请：周五 09:30" << QDateTime();
        // Switched on after today's time: the first run is the next due time.
        QTest::newRow("switched on after the time") << true << "1234567" << at(kWednesday, 10, 5) << QDate() << false
                                                    << at(thursday, 9, 30) << "下次自动申请：明天 09:30" << at(kWednesday, 10, 0);
        // Switched on at 08:00, so today's 09:30 was still ahead and counts. In the row above it
        // was switched on at 10:00, and the schedule waits for tomorrow although no run is
        // recorded.
        QTest::newRow("switched on before the time") << true << "1234567" << at(kWednesday, 9, 31) << QDate() << true
                                                     << at(kWednesday, 9, 31) << "下次自动申请：现在" << at(kWednesday, 8, 0);
    }

    void decisions()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, days);
        QFETCH(QDateTime, now);
        QFETCH(QDate, lastRun);
        QFETCH(QDateTime, since);
        // The switch-on time is handed over as ISO text; an invalid one becomes an empty string,
        // which sets no lower bound.
        const DailySchedule s = DailySchedule::fromSettings(enabled ? 1 : 0, QStringLiteral("09:30"), days,
                                                            since.isValid() ? since.toString(Qt::ISODate) : QString());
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
        // The hour is padded to two digits and the days are put in order, so 531 comes out as 135.
        QTest::newRow("one-digit hour") << "7:05" << "531" << "07:05" << "135";
        // 25:99 is no time, so 09:30 takes its place; the days next to it are still used.
        QTest::newRow("bad time keeps the default") << "25:99" << "1234567" << "09:30" << "1234567";
        // Of "1,2,9,x7" the commas, the x and the 9, which is no weekday, are dropped and 127
        // remains. The blanks around the time are trimmed.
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
        // The clock reads the variable by reference, so an assignment to now moves the time for
        // Settings and scheduler alike. Nothing happens until check() is called.
        AppClock::setNowForTesting([&] { return now; });

        bool runActive = false;
        // The active-run question is a callback: runActive is read anew when the scheduler asks,
        // so changing the variable is enough.
        RunScheduler scheduler(ScheduledRuns::fromSettings(settings, [&runActive] { return runActive; }));
        // The spy counts from here on, so due.size() below is a running total, not the number
        // since the last check().
        QSignalSpy due(&scheduler, &RunScheduler::due);
        QSignalSpy text(&scheduler, &RunScheduler::nextRunChanged);
        scheduler.check();
        QCOMPARE(due.size(), 0);
        // The first check announces the next run even though nothing is due.
        QCOMPARE(text.size(), 1);
        QCOMPARE(text.last().first().toString(), QStringLiteral("下次自动申请：今天 09:30"));

        now = at(kWednesday, 9, 45);
        runActive = true;   // a run the user pressed is still going
        scheduler.check();
        QCOMPARE(due.size(), 0);
        runActive = false;
        // The run held back at 09:45 was not lost: the first check after the other run has ended
        // reports it.
        scheduler.check();
        QCOMPARE(due.size(), 1);
        QCOMPARE(text.last().first().toString(), QStringLiteral("下次自动申请：现在"));
        scheduler.check();
        QCOMPARE(due.size(), 1);   // one try at a time
        // Not recorded before the run reached the site.
        QVERIFY(!openSettingsFileAt(env.settingsFile())->value(QLatin1String(Keys::ScheduleLastRun)).isValid());
        // ran() closes the try and records the day, and only then does the text move on to
        // tomorrow. Up to this call a restart would still find the day unused.
        scheduler.ran();
        QCOMPARE(text.last().first().toString(), QStringLiteral("下次自动申请：明天 09:30"));
        scheduler.check();
        QCOMPARE(due.size(), 1);

        // The program starts again the same day: the day is in the file.
        QCOMPARE(openSettingsFileAt(env.settingsFile())->value(QLatin1String(Keys::ScheduleLastRun)).toDate(), kWednesday);
        Settings again(env.settingsFile());
        // A second Settings and a second scheduler on the same file play the restarted program;
        // what they know of today's run can come from the file alone.
        RunScheduler restarted(ScheduledRuns::fromSettings(again, [] { return false; }));
        QSignalSpy dueAgain(&restarted, &RunScheduler::due);
        restarted.check();
        QCOMPARE(dueAgain.size(), 0);

        now = at(kWednesday.addDays(1), 9, 30);
        restarted.check();
        QCOMPARE(dueAgain.size(), 1);
    }

    // A run that could not begin is tried again after 1, 2, 5, 10, then every 15 minutes, each
    // try once the network is there, until the day ends; one that ran ends the day's tries.
    void triesAgainUntilTheDayEnds_data()
    {
        QTest::addColumn<QList<int>>("failures");   // after each try: 0 ran, 1 may pass later, 2 won't
        QTest::addColumn<QList<int>>("waits");      // minutes to the next try, -1 none today
        QTest::newRow("the site is back at the third try") << QList<int>{1, 1, 0} << QList<int>{1, 2, -1};
        // Six failures wait 1+2+5+10+15+15 = 48 minutes in all, from 09:30 to 10:18, so the end of
        // the day does not cut any of them short.
        QTest::newRow("the waits grow, then stay") << QList<int>{1, 1, 1, 1, 1, 1} << QList<int>{1, 2, 5, 10, 15, 15};
        // 2 reaches couldNotStart() as false: no further try today, and the returned time is
        // invalid.
        QTest::newRow("a refusal is not tried again") << QList<int>{2} << QList<int>{-1};
    }
    void triesAgainUntilTheDayEnds()
    {
        QFETCH(QList<int>, failures);
        QFETCH(QList<int>, waits);
        TestEnv env;
        env.writeSettings("[schedule]\nenabled=1\ntime=09:30\ndays=1234567\n");
        Settings settings(env.settingsFile());
        QDateTime now = at(kWednesday, 9, 30);
        AppClock::setNowForTesting([&] { return now; });
        bool reachable = true;
        ScheduleSource source = ScheduledRuns::fromSettings(settings, [] { return false; });
        // Replaces the source's network question by a flag the test can flip, before the scheduler
        // is built from the source.
        source.reachable = [&reachable] { return reachable; };
        RunScheduler scheduler(source);
        QSignalSpy due(&scheduler, &RunScheduler::due);
        for (int i = 0; i < failures.size(); ++i) {
            scheduler.check();
            QCOMPARE(due.size(), i + 1);
            if (failures.at(i) == 0) {
                scheduler.ran();
                QCOMPARE(settings.date(SettingKey::ScheduleLastRun), kWednesday);
                break;
            }
            const QDateTime next = scheduler.couldNotStart(failures.at(i) == 1);
            // An invalid time stands for -1 in the table; otherwise the wait is counted from now,
            // the moment of the failure.
            QCOMPARE(next.isValid() ? int(now.secsTo(next) / 60) : -1, waits.at(i));
            if (!next.isValid())
                break;
            QCOMPARE(scheduler.nextRunText(), QStringLiteral("下次自动申请：%1 再试").arg(next.time().toString(QStringLiteral("HH:mm"))));
            // Not before its time, and not while the network is away.
            now = next.addSecs(-1);
            scheduler.check();
            QCOMPARE(due.size(), i + 1);
            now = next;
            reachable = false;
            // The time has come but the network is away: nothing is reported, and the try is
            // postponed, not used up.
            scheduler.check();
            QCOMPARE(due.size(), i + 1);
            // The check() at the top of the next turn makes the try at this same moment, so the
            // network is the one thing that has changed.
            reachable = true;
        }
        // Only a run that ran uses the day.
        QCOMPARE(settings.date(SettingKey::ScheduleLastRun).isValid(), failures.contains(0));
    }

    // The last tries of a day end with it; the next day starts afresh.
    void triesEndWithTheDay()
    {
        TestEnv env;
        env.writeSettings("[schedule]\nenabled=1\ntime=23:50\ndays=1234567\n");
        Settings settings(env.settingsFile());
        QDateTime now = at(kWednesday, 23, 50);
        AppClock::setNowForTesting([&] { return now; });
        RunScheduler scheduler(ScheduledRuns::fromSettings(settings, [] { return false; }));
        QSignalSpy due(&scheduler, &RunScheduler::due);
        scheduler.check();
        now = at(kWednesday, 23, 58);
        // The wait starts at the failure, not at the scheduled time: 23:58 plus one minute is
        // 23:59, still today.
        QCOMPARE(scheduler.couldNotStart(true), at(kWednesday, 23, 59));
        now = at(kWednesday, 23, 59);
        scheduler.check();
        QCOMPARE(due.size(), 2);
        QVERIFY(!scheduler.couldNotStart(true).isValid());   // 00:01 is tomorrow
        // With no try left today the text returns to the regular time of the next day.
        QCOMPARE(scheduler.nextRunText(), QStringLiteral("下次自动申请：明天 23:50"));
        now = at(kWednesday.addDays(1), 23, 50);
        // No run was recorded and the last try failed, yet the new day is due at its ordinary
        // time.
        scheduler.check();
        QCOMPARE(due.size(), 3);
    }

    // 02:30 on the day the clocks go forward does not exist: the run is at 03:00, and says so.
    void daylightSavingGap()
    {
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // TZ belongs to the whole process. The guard puts it back even when a failed QCOMPARE
        // leaves the function early, and unsets it if it held nothing before.
        const auto restore = qScopeGuard([zone] {
            if (zone.isEmpty())
                qunsetenv("TZ");
            else
                qputenv("TZ", zone);
        });
        const QDate forward(2026, 3, 29);   // a Sunday: 02:00 becomes 03:00
        const DailySchedule s = DailySchedule::fromSettings(1, QStringLiteral("02:30"), QStringLiteral("1234567"));
        // Makes sure the zone took effect: the missing 02:30 may come out invalid or shifted, but
        // not as an ordinary 02:30.
        QVERIFY(!QDateTime(forward, QTime(2, 30)).isValid() || QDateTime(forward, QTime(2, 30)).time() != QTime(2, 30));
        // The run moves to the first minute that exists after the gap, 03:00, and not by a full
        // hour to 03:30.
        QCOMPARE(s.dueAt(forward).time(), QTime(3, 0));
        const QDateTime evening(forward.addDays(-1), QTime(20, 0));
        // The evening's own date is passed as the last run, so that day is done and the text
        // speaks of the day of the change.
        QCOMPARE(s.nextRunText(evening, evening.date()), QStringLiteral("下次自动申请：明天 03:00"));
        // 01:59 is the last minute before the gap and still too early; 03:01 in the next check is
        // just two minutes later in real time.
        QVERIFY(!s.isDue(QDateTime(forward, QTime(1, 59)), QDate()));
        QVERIFY(s.isDue(QDateTime(forward, QTime(3, 1)), QDate()));
    }
};

QTEST_GUILESS_MAIN(TestSchedule)
#include "test_schedule.moc"
