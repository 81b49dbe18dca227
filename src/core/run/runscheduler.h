#pragma once
#include "core/run/dailyschedule.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Where a scheduler reads its schedule and keeps the day of its last run, and how it learns
// that a run is under way and whether the network is there. Given by whoever owns the settings.
struct ScheduleSource
{
    std::function<DailySchedule()> schedule;
    std::function<QDate()> lastRun;
    std::function<void(const QDate&)> recordRun;
    std::function<bool()> runActive;
    std::function<bool()> reachable;   // empty: taken as reachable
};

// Starts the saved daily run: checks the schedule now and then on the program's clock and
// says when a run is due. One run at a time: a run due while another is active waits for it.
// A day counts as done only once its run reached the site (ran()); a run that could not
// begin is tried again after a growing wait until the day ends, each try once the network
// is reachable.
class RunScheduler : public QObject
{
    Q_OBJECT
public:
    // How often the schedule is looked at; a machine waking from sleep is noticed within this
    // (at once where the system says it woke).
    static constexpr int kCheckMs = 30000;

    explicit RunScheduler(ScheduleSource source, QObject* parent = nullptr);
    ~RunScheduler() override;

    // The wait before try n + 1 of a day's run, n tries made: 1, 2, 5, 10, then 15 minutes.
    static int retryMinutes(int tries);

    // Checks now, then every kCheckMs.
    void start();
    // One look at AppClock::now(): emits due() when the day's run (or its next try) is due.
    void check();
    // The saved schedule was changed, or the machine woke, or the network came: a started
    // scheduler looks again now, so "下次自动申请" follows at once.
    void scheduleChanged();

    // The run due() asked for reached the site's list pages: the day is done and recorded.
    void ran();
    // It could not begin. retry: a later try may do better (the site or the network was not
    // there); the next try's time is returned, invalid when none is left today.
    QDateTime couldNotStart(bool retry);
    // A run due() asked for has no verdict yet.
    bool trying() const { return m_trying; }
    // The tries of today's run so far.
    int tries() const { return m_tries; }

    // What the window and the tray show: "下次自动申请：明天 09:30", "下次自动申请：09:41 再试",
    // or empty when off.
    QString nextRunText() const;

Q_SIGNALS:
    void due();
    // Every look at the clock, after its verdict (for what waits by the program's clock too).
    void checked(const QDateTime& now);
    void nextRunChanged(const QString& text);

private:
    void resetDay();
    void followText();

    ScheduleSource m_source;
    QTimer m_timer;
    QString m_lastText;
    QDate m_day;           // the day whose run is being tried
    int m_tries = 0;
    QDateTime m_nextTry;   // valid: waiting to try again then
    bool m_trying = false;
    bool m_gaveUp = false;
    bool m_toldFuture = false;
};
