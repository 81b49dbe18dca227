#pragma once
#include "core/run/runscheduler.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>

class LoginPanel;
class SessionSlot;
class Settings;
class SleepWatch;
class TrialListPage;
enum class RunEnd;

// The window's daily run: when the schedule says so, logs in with the saved account unless a
// session already works, then starts a run as 开始申请 would. The day counts once the run has
// reached the site's list pages; one that could not begin because the site or the network was
// not there is tried again later that day. Nothing on its way waits for a person: what can't
// start, and a save of the day the file refused, is said without a box.
class ScheduledRuns : public QObject
{
    Q_OBJECT
public:
    // How long a due run waits behind a login someone started by hand before it says so, on
    // the program's clock.
    static constexpr int kPendingLoginWaitSecs = 3 * 60;

    ScheduledRuns(Settings& settings, SessionSlot& sessions, LoginPanel* login, TrialListPage* page,
                  QObject* parent = nullptr);
    ~ScheduledRuns() override;

    RunScheduler* scheduler() { return &m_scheduler; }
    // The schedule as the settings hold it, its day recorded there (quietly: a refused save
    // holds for this session and is told through refusedSave); runActive tells whether a run
    // is under way.
    static ScheduleSource fromSettings(Settings& settings, std::function<bool()> runActive,
                                       std::function<void(const QString&)> refusedSave = {});
    static DailySchedule savedSchedule(const Settings& settings);
    // Whether the run now active was started by the schedule.
    bool runIsScheduled() const { return m_running; }

Q_SIGNALS:
    // "下次自动申请：明天 09:30", or empty when no daily run is set.
    void nextRunChanged(const QString& text);
    // Today's run could not begin; why, in plain words, and when it is tried again (invalid:
    // not today). Said at the first failure of a day and when the day is given up.
    void couldNotStart(const QString& why, const QDateTime& nextTry);
    // The settings file did not take the day's record (the window's message text).
    void saveRefused(const QString& text);

private:
    void onDue();
    void startRun();
    void onRunEnded(RunEnd end);
    void failed(const QString& why, bool retry);

    SessionSlot& m_sessions;
    LoginPanel* m_login;
    TrialListPage* m_page;
    RunScheduler m_scheduler;
    SleepWatch* m_sleep = nullptr;
    QDateTime m_waitingSince;   // for a login under way that someone else started
    QMetaObject::Connection m_reached;
    QMetaObject::Connection m_ended;
    bool m_waitingForLogin = false;
    bool m_running = false;
    bool m_reachedList = false;
};
