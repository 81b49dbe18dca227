/*
 * Works out whether a daily run is due and when the next one comes, from a time, a seven-bit day
 * mask and the date of the last run. The caller passes in the clock and lastRun, and nothing here
 * records a run: until lastRun becomes today's date, isDue stays true for the rest of the day.
 * nextRun asks isDue first, and nextRunText only puts its result into words.
 */
#include "core/run/dailyschedule.h"

#include <QStringList>

namespace {
constexpr int kAllDays = 0x7f;
}

DailySchedule DailySchedule::fromSettings(int enabled, const QString& time, const QString& days)
{
    DailySchedule s;
    // Any stored value other than 1, such as 2 or -1, leaves the schedule off.
    s.enabled = enabled == 1;
    const QTime parsed = QTime::fromString(time.trimmed(), QStringLiteral("H:mm"));
    if (parsed.isValid())
        s.time = parsed;
    // The default mask has all days set, so it is cleared before the digits are added: "135" sets
    // bits 0, 2 and 4, giving 0x15.
    s.days = 0;
    for (const QChar c : days) {
        // digitValue() is -1 for a character that is no digit, so separators fall out in the range
        // check; a repeated digit sets the same bit again.
        const int d = c.digitValue();
        if (d >= 1 && d <= 7)
            s.days |= 1 << (d - 1);
    }
    return s;
}

QString DailySchedule::timeText() const
{
    return time.toString(QStringLiteral("HH:mm"));
}

QString DailySchedule::daysText() const
{
    QString text;
    for (int d = 1; d <= 7; ++d) {
        if (days & (1 << (d - 1)))
            text += QChar(u'0' + d);
    }
    return text;
}

bool DailySchedule::runsOn(const QDate& day) const
{
    // The validity test must come first: dayOfWeek() is 0 for an invalid date, and the shift would
    // then be by -1.
    return day.isValid() && (days & kAllDays & (1 << (day.dayOfWeek() - 1)));
}

bool DailySchedule::isDue(const QDateTime& now, const QDate& lastRun) const
{
    const QDate today = now.date();
    return enabled && runsOn(today) && now.time() >= time && lastRun != today;
}

QDateTime DailySchedule::nextRun(const QDateTime& now, const QDate& lastRun) const
{
    if (!enabled || !(days & kAllDays))
        return QDateTime();
    if (isDue(now, lastRun))
        return now;
    const QDate today = now.date();
    // Goes up to 7, not 6: when today is the only chosen day and its run is done, the next one is
    // on the same weekday a week later.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = today.addDays(ahead);
        if (!runsOn(day) || day == lastRun)
            continue;
        if (ahead == 0 && now.time() >= time)
            continue;
        return QDateTime(day, time);
    }
    return QDateTime();
}

QString DailySchedule::nextRunText(const QDateTime& now, const QDate& lastRun) const
{
    const QDateTime next = nextRun(now, lastRun);
    if (!next.isValid())
        return QString();
    // Counts calendar days, not spans of 24 hours: from 23:00 on Monday to 09:30 on Tuesday is 1.
    const qint64 ahead = now.date().daysTo(next.date());
    static const QStringList weekdays = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                         QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                         QStringLiteral("周日")};
    QString day;
    // nextRun hands back now itself for a due run, so equality means the run is due.
    if (next == now)
        return QStringLiteral("下次自动申请：现在");
    if (ahead == 0)
        day = QStringLiteral("今天");
    else if (ahead == 1)
        day = QStringLiteral("明天");
    else
        day = (ahead == 7 ? QStringLiteral("下") : QString()) + weekdays.at(next.date().dayOfWeek() - 1);
    return QStringLiteral("下次自动申请：%1 %2").arg(day, timeText());
}
