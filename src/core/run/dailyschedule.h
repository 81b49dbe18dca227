#pragma once
// The run the window program starts by itself once a day: at a time, on chosen days of the
// week, once per day, and late rather than never (like a persistent timer).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

struct DailySchedule
{
    bool enabled = false;
    QTime time = QTime(9, 30);
    int days = 0x7f;   // bit d-1 set: runs on Qt's day of the week d (1 Monday ... 7 Sunday)
    // When the schedule was switched on: a due time before it is not made up (invalid: any).
    QDateTime since;

    // From the stored forms: "HH:mm" (a bad time reads as 09:30) and digits 1-7 (none: no day).
    static DailySchedule fromSettings(int enabled, const QString& time, const QString& days,
                                      const QString& since = QString());
    QString timeText() const;   // "09:30"
    QString daysText() const;   // "12345"
    QString sinceText() const;  // ISO date and time, empty when none
    bool runsOn(const QDate& day) const;
    // The day's due moment: its time, or the first moment after it where a clock change
    // skips it (02:30 on the day clocks go forward is 03:00).
    QDateTime dueAt(const QDate& day) const;

    // Whether a run starts now: on a chosen day, at or after the time, the day later than
    // the last run's (a record dated after today, from a clock set back, counts as today),
    // and not before the schedule was switched on. A time missed while the machine slept or
    // the program was closed is made up for at the next chance of the same day, never on a
    // later one.
    bool isDue(const QDateTime& now, const QDate& lastRun) const;
    // When the next run starts (now, when one is due); invalid when none ever will.
    QDateTime nextRun(const QDateTime& now, const QDate& lastRun) const;
    // "下次自动申请：明天 09:30"; empty when the schedule is off or has no day.
    QString nextRunText(const QDateTime& now, const QDate& lastRun) const;
};
