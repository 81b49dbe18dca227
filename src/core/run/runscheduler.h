#pragma once
#include "core/run/dailyschedule.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Starts the saved daily run: checks the schedule now and then on the program's clock and
// says when a run is due. One run at a time: a run due while another is active waits for it.
class RunScheduler : public QObject
{
    Q_OBJECT
public:
    // How often the schedule is looked at; a machine waking from sleep is noticed within this.
    static constexpr int kCheckMs = 30000;

    explicit RunScheduler(QObject* parent = nullptr);
    ~RunScheduler() override;

    // The saved schedule was changed: every scheduler of the process looks again now, so
    // "下次自动申请" follows at once.
    static void scheduleEdited();

    // The schedule as saved in the settings.
    static DailySchedule saved();
    // Checks now, then every kCheckMs.
    void start();
    // One look at AppClock::now(). A due run with none active is recorded as today's
    // (the settings' "schedule/lastrun", so a restart the same day does not run it again)
    // before due() is emitted.
    void check();
    // What the window and the tray show: "下次自动申请：明天 09:30", or empty when off.
    QString nextRunText() const;

Q_SIGNALS:
    void due();
    void nextRunChanged(const QString& text);

private:
    void recordRun(const QDate& day);

    QTimer m_timer;
    QString m_lastText;
};
