#pragma once
#include "core/run/runscheduler.h"

#include <QObject>
#include <QString>

class LoginPanel;
class SessionSlot;
class Settings;
class TrialListPage;

// The window's daily run: when the schedule says so, logs in with the saved account unless a
// session already works, then starts a run as 开始申请 would. What can't start is said.
class ScheduledRuns : public QObject
{
    Q_OBJECT
public:
    ScheduledRuns(Settings& settings, SessionSlot& sessions, LoginPanel* login, TrialListPage* page,
                  QObject* parent = nullptr);

    RunScheduler* scheduler() { return &m_scheduler; }
    // The schedule as the settings hold it, its day recorded there; runActive tells whether a
    // run is under way.
    static ScheduleSource fromSettings(Settings& settings, std::function<bool()> runActive);
    static DailySchedule savedSchedule(const Settings& settings);
    // Whether the run now active was started by the schedule.
    bool runIsScheduled() const { return m_running; }

Q_SIGNALS:
    // "下次自动申请：明天 09:30", or empty when no daily run is set.
    void nextRunChanged(const QString& text);
    // A due run could not begin; why, in plain words.
    void couldNotStart(const QString& why);

private:
    void onDue();
    void startRun();

    SessionSlot& m_sessions;
    LoginPanel* m_login;
    TrialListPage* m_page;
    RunScheduler m_scheduler;
    bool m_waitingForLogin = false;
    bool m_running = false;
};
