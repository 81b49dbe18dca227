/*
 * Starts the daily run when it is due and tries again later the same day if it could not start. A
 * timer calls check(), which emits due(); the receiver must answer with ran() or couldNotStart(),
 * since m_trying blocks further tries until then. The day's state (m_day, m_tries, m_nextTry,
 * m_gaveUp) is cleared after a run or on a new day.
 */
#include "core/run/runscheduler.h"
#include "core/base/clock.h"

#include <QDebug>

RunScheduler::RunScheduler(ScheduleSource source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &RunScheduler::check);
}

RunScheduler::~RunScheduler() = default;

int RunScheduler::retryMinutes(int tries)
{
    static constexpr int kWaits[] = {1, 2, 5, 10};
    // After tries 1 to 4 the wait is 1, 2, 5 and 10 minutes; any other count gives 15.
    return tries >= 1 && tries <= int(std::size(kWaits)) ? kWaits[tries - 1] : 15;
}

void RunScheduler::start()
{
    m_timer.start();
    check();
}

void RunScheduler::scheduleChanged()
{
    // Before start() a change needs no action, as start() checks at once.
    if (m_timer.isActive())
        check();
}

void RunScheduler::resetDay()
{
    m_day = QDate();
    m_tries = 0;
    m_nextTry = QDateTime();
    m_gaveUp = false;
}

void RunScheduler::check()
{
    const DailySchedule schedule = m_source.schedule();
    const QDateTime now = AppClock::now();
    const QDate today = now.date();
    const QDate last = m_source.lastRun();
    // check() repeats with the timer, so the flag keeps this message to one.
    if (last.isValid() && last > today && !m_toldFuture) {
        m_toldFuture = true;
        qDebug() << "schedule: the last run is recorded on" << last << "after today" << today
                 << "(the clock went back): today counts as run";
    }
    // A new day starts afresh, unless its run is under way across midnight.
    if (m_day.isValid() && m_day != today && !m_trying)
        resetDay();
    const bool mayTry = !m_trying && !m_gaveUp && (!m_nextTry.isValid() || now >= m_nextTry);
    if (mayTry && schedule.isDue(now, last) && !m_source.runActive()) {
        // The reachable callback is optional. Without a network no try is used up, and the next
        // check asks again.
        if (m_source.reachable && !m_source.reachable()) {
            qDebug() << "schedule: the daily run waits for the network";
        } else {
            qDebug() << "schedule: the daily run is due" << schedule.timeText() << schedule.daysText() << "try" << m_tries + 1;
            // The state is set before the signal, because a directly connected slot may call ran()
            // or couldNotStart() before Q_EMIT returns.
            m_day = today;
            ++m_tries;
            m_nextTry = QDateTime();
            m_trying = true;
            Q_EMIT due();
        }
    }
    followText();
    Q_EMIT checked(now);
}

void RunScheduler::ran()
{
    // A run due on the 4th that ends after midnight is recorded for the 4th. Read before
    // resetDay() clears it.
    const QDate day = m_day.isValid() ? m_day : AppClock::today();
    m_trying = false;
    m_source.recordRun(day);
    resetDay();
    followText();
}

QDateTime RunScheduler::couldNotStart(bool retry)
{
    m_trying = false;
    const QDateTime now = AppClock::now();
    const QDateTime next = now.addSecs(60 * retryMinutes(m_tries));
    // A retry must fall on the day the run was due: ten minutes from 23:55 is the next day, so the
    // scheduler gives up instead.
    if (retry && next.date() == (m_day.isValid() ? m_day : now.date())) {
        m_nextTry = next;
    } else {
        // Nothing more today: the next day starts afresh.
        m_nextTry = QDateTime();
        m_gaveUp = true;
    }
    followText();
    return m_nextTry;
}

QString RunScheduler::nextRunText() const
{
    const DailySchedule schedule = m_source.schedule();
    const QDateTime now = AppClock::now();
    if (!schedule.enabled || schedule.nextRun(now, QDate()).isNull())
        return QString();
    if (m_trying)
        return QStringLiteral("下次自动申请：现在");
    if (m_nextTry.isValid() && m_nextTry.date() == now.date())
        return QStringLiteral("下次自动申请：%1 再试").arg(m_nextTry.time().toString(QStringLiteral("HH:mm")));
    // Given up today: the next is on a later day.
    const QDate last = m_gaveUp && m_day.isValid() ? qMax(m_day, m_source.lastRun()) : m_source.lastRun();
    return schedule.nextRunText(now, last);
}

void RunScheduler::followText()
{
    const QString text = nextRunText();
    if (text != m_lastText) {
        // Stored before the signal, so a slot that leads back here does not announce the same text
        // twice.
        m_lastText = text;
        Q_EMIT nextRunChanged(text);
    }
}
