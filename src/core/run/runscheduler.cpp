/*
 * Watches the saved daily schedule and announces when its run is due. A timer leads to check(),
 * which compares the settings with the program's clock, records the day and emits due(); the run
 * itself is started by whoever listens. The last run's day is kept in ms_scheduleLastRun, shared
 * by all schedulers of the process, and an edit of the schedule reaches the started ones through a
 * common list.
 */
#include "core/run/runscheduler.h"
#include "core/base/clock.h"
#include "core/base/globals.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"

#include <QDebug>
#include <QList>

namespace {
// The schedulers alive in the process; all of the GUI thread.
QList<RunScheduler*>& schedulers()
{
    static QList<RunScheduler*> list;
    return list;
}
}

RunScheduler::RunScheduler(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &RunScheduler::check);
    schedulers().append(this);
}

RunScheduler::~RunScheduler()
{
    schedulers().removeOne(this);
}

void RunScheduler::scheduleEdited()
{
    // Walks a copy, because check() emits signals and a slot that creates a scheduler would change
    // the list under the loop. One not yet started is passed over.
    for (RunScheduler* scheduler : QList<RunScheduler*>(schedulers()))
        if (scheduler->m_timer.isActive())
            scheduler->check();
}

DailySchedule RunScheduler::saved()
{
    return DailySchedule::fromSettings(ms_scheduleOn, ms_scheduleTime, ms_scheduleDays);
}

void RunScheduler::start()
{
    m_timer.start();
    check();
}

void RunScheduler::check()
{
    const DailySchedule schedule = saved();
    const QDateTime now = AppClock::now();
    // While a run is active nothing is recorded, so a later check can still find the day's run
    // due.
    if (schedule.isDue(now, ms_scheduleLastRun) && !ms_runActive) {
        qDebug() << "schedule: the daily run is due" << schedule.timeText() << schedule.daysText();
        recordRun(now.date());
        Q_EMIT due();
    }
    // Asked for after recordRun(), so the text already counts today's run as done.
    const QString text = nextRunText();
    if (text != m_lastText) {
        m_lastText = text;
        Q_EMIT nextRunChanged(text);
    }
}

QString RunScheduler::nextRunText() const
{
    return saved().nextRunText(AppClock::now(), ms_scheduleLastRun);
}

void RunScheduler::recordRun(const QDate& day)
{
    ms_scheduleLastRun = day;
    auto settings = openSettingsFile();
    settings->setValue(QLatin1String(Keys::ScheduleLastRun), day);
    // Unsaved, the day still holds for this process: no second run today either way.
    SettingsFile::commitSave(*settings, nullptr);
}
