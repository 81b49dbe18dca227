#include "core/run/dailyschedule.h"

#include <QStringList>

namespace {
constexpr int kAllDays = 0x7f;
}

DailySchedule DailySchedule::fromSettings(int enabled, const QString& time, const QString& days, const QString& since)
{
    DailySchedule s;
    s.since = QDateTime::fromString(since.trimmed(), Qt::ISODate);
    s.enabled = enabled == 1;
    const QTime parsed = QTime::fromString(time.trimmed(), QStringLiteral("H:mm"));
    if (parsed.isValid())
        s.time = parsed;
    s.days = 0;
    for (const QChar c : days) {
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

QString DailySchedule::sinceText() const
{
    return since.isValid() ? since.toString(Qt::ISODate) : QString();
}

bool DailySchedule::runsOn(const QDate& day) const
{
    // The validity test must come first: dayOfWeek() is 0 for an invalid date, and the shift would
    // then be by -1.
    return day.isValid() && (days & kAllDays & (1 << (day.dayOfWeek() - 1)));
}

QDateTime DailySchedule::dueAt(const QDate& day) const
{
    QDateTime at(day, time);
    // A local time the clock skips is no moment at all: the first one after the gap is.
    for (int minutes = 1; !at.isValid() && minutes <= 24 * 60; ++minutes)
        at = QDateTime(day, time.addSecs(60 * minutes));
    return at;
}

bool DailySchedule::isDue(const QDateTime& now, const QDate& lastRun) const
{
    const QDate today = now.date();
    if (!enabled || !runsOn(today) || now < dueAt(today))
        return false;
    if (since.isValid() && dueAt(today) < since)
        return false;
    return !lastRun.isValid() || lastRun < today;
}

QDateTime DailySchedule::nextRun(const QDateTime& now, const QDate& lastRun) const
{
    if (!enabled || !(days & kAllDays))
        return QDateTime();
    if (isDue(now, lastRun))
        return now;
    const QDate today = now.date();
    // A record dated after today (the clock was set back) holds until that day has passed.
    const qint64 recordAhead = lastRun.isValid() ? qBound(qint64(0), today.daysTo(lastRun), qint64(366)) : 0;
    for (qint64 ahead = 0; ahead <= 7 + recordAhead; ++ahead) {
        const QDate day = today.addDays(ahead);
        if (!runsOn(day) || (lastRun.isValid() && day <= lastRun))
            continue;
        const QDateTime at = dueAt(day);
        if ((ahead == 0 && now >= at) || (since.isValid() && at < since))
            continue;
        return at;
    }
    return QDateTime();
}

QString DailySchedule::nextRunText(const QDateTime& now, const QDate& lastRun) const
{
    const QDateTime next = nextRun(now, lastRun);
    if (!next.isValid())
        return QString();
    const qint64 ahead = now.date().daysTo(next.date());
    static const QStringList weekdays = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                         QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                         QStringLiteral("周日")};
    QString day;
    if (next == now)
        return QStringLiteral("下次自动申请：现在");
    if (ahead == 0)
        day = QStringLiteral("今天");
    else if (ahead == 1)
        day = QStringLiteral("明天");
    else if (ahead <= 7)
        day = (ahead == 7 ? QStringLiteral("下") : QString()) + weekdays.at(next.date().dayOfWeek() - 1);
    else
        day = QStringLiteral("%1月%2日").arg(next.date().month()).arg(next.date().day());
    return QStringLiteral("下次自动申请：%1 %2").arg(day, next.time().toString(QStringLiteral("HH:mm")));
}
