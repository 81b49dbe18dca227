#include "core/run/runscheduler.h"
#include "core/base/clock.h"

#include <QDebug>
#include <QList>

RunScheduler::RunScheduler(ScheduleSource source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &RunScheduler::check);
}

RunScheduler::~RunScheduler() = default;

void RunScheduler::scheduleChanged()
{
    if (m_timer.isActive())
        check();
}

void RunScheduler::start()
{
    m_timer.start();
    check();
}

void RunScheduler::check()
{
    const DailySchedule schedule = m_source.schedule();
    const QDateTime now = AppClock::now();
    if (schedule.isDue(now, m_source.lastRun()) && !m_source.runActive()) {
        qDebug() << "schedule: the daily run is due" << schedule.timeText() << schedule.daysText();
        m_source.recordRun(now.date());
        Q_EMIT due();
    }
    const QString text = nextRunText();
    if (text != m_lastText) {
        m_lastText = text;
        Q_EMIT nextRunChanged(text);
    }
}

QString RunScheduler::nextRunText() const
{
    return m_source.schedule().nextRunText(AppClock::now(), m_source.lastRun());
}
