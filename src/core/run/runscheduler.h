#pragma once
#include "core/run/dailyschedule.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Where a scheduler reads its schedule and keeps the day of its last run, and how it learns
// that a run is under way. Given by whoever owns the settings.
struct ScheduleSource
{
    std::function<DailySchedule()> schedule;
    std::function<QDate()> lastRun;
    std::function<void(const QDate&)> recordRun;
    std::function<bool()> runActive;
};

// Starts the saved daily run: checks the schedule now and then on the program's clock and
// says when a run is due. One run at a time: a run due while another is active waits for it.
class RunScheduler : public QObject
{
    Q_OBJECT
public:
    // How often the schedule is looked at; a machine waking from sleep is noticed within this.
    static constexpr int kCheckMs = 30000;

    explicit RunScheduler(ScheduleSource source, QObject* parent = nullptr);
    ~RunScheduler() override;

    // The saved schedule was changed: a started scheduler looks again now, so
    // "下次自动申请" follows at once.
    void scheduleChanged();

    // Checks now, then every kCheckMs.
    void start();
    // One look at AppClock::now(). A due run with none active is recorded as today's
    // (recordRun, so a restart the same day does not run it again) before due() is emitted.
    void check();
    // What the window and the tray show: "下次自动申请：明天 09:30", or empty when off.
    QString nextRunText() const;

Q_SIGNALS:
    void due();
    void nextRunChanged(const QString& text);

private:
    ScheduleSource m_source;
    QTimer m_timer;
    QString m_lastText;
};
