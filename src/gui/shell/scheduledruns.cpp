#include "gui/shell/scheduledruns.h"
#include "core/session/sessionslot.h"
#include "core/settings/settings.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/triallistpage.h"

#include <QDebug>

DailySchedule ScheduledRuns::savedSchedule(const Settings& settings)
{
    return DailySchedule::fromSettings(settings.integer(SettingKey::ScheduleOn), settings.text(SettingKey::ScheduleTime),
                                       settings.text(SettingKey::ScheduleDays));
}

ScheduleSource ScheduledRuns::fromSettings(Settings& settings, std::function<bool()> runActive)
{
    ScheduleSource source;
    source.schedule = [&settings] { return savedSchedule(settings); };
    source.lastRun = [&settings] { return settings.date(SettingKey::ScheduleLastRun); };
    // Unsaved, the day still holds for this process: no second run today either way.
    source.recordRun = [&settings](const QDate& day) { settings.set(SettingKey::ScheduleLastRun, day); };
    source.runActive = std::move(runActive);
    return source;
}

ScheduledRuns::ScheduledRuns(Settings& settings, SessionSlot& sessions, LoginPanel* login, TrialListPage* page,
                             QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_login(login)
    , m_page(page)
    , m_scheduler(fromSettings(settings, [page] { return page->runActive(); }))
{
    connect(&settings, &Settings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::ScheduleOn || key == SettingKey::ScheduleTime || key == SettingKey::ScheduleDays)
            m_scheduler.scheduleChanged();
    });
    // Queued: the run goes on in the page's own loop, not inside the scheduler's check.
    connect(&m_scheduler, &RunScheduler::due, this, &ScheduledRuns::onDue, Qt::QueuedConnection);
    connect(&m_scheduler, &RunScheduler::nextRunChanged, this, &ScheduledRuns::nextRunChanged);
    connect(m_login, &LoginPanel::loggedIn, this, [this] {
        if (m_waitingForLogin) {
            m_waitingForLogin = false;
            startRun();
        }
    });
    // Queued: whoever announces the end asks runIsScheduled() first.
    connect(m_page, &TrialListPage::runFinished, this, [this] { m_running = false; }, Qt::QueuedConnection);
    connect(m_login, &LoginPanel::loginFailed, this, [this] {
        if (m_waitingForLogin) {
            m_waitingForLogin = false;
            const QString why = m_login->reason().trimmed();
            Q_EMIT couldNotStart(why.isEmpty() ? QStringLiteral("登录失败") : QStringLiteral("登录失败：") + why);
        }
    });
}

void ScheduledRuns::onDue()
{
    if (m_waitingForLogin)
        return;
    if (m_sessions.loggedIn()) {
        startRun();
        return;
    }
    m_waitingForLogin = true;
    if (m_login->loginPending()) {
        // A kept session being taken up, or a login typed a moment ago: its outcome decides.
        qDebug() << "schedule: waiting for the login under way";
        return;
    }
    qDebug() << "schedule: logging in with the saved account first";
    if (!m_login->loginWithSavedAccount()) {
        m_waitingForLogin = false;
        Q_EMIT couldNotStart(QStringLiteral("没有保存的账号和密码"));
    }
}

void ScheduledRuns::startRun()
{
    if (m_page->runActive()) {
        // Pressed by hand meanwhile: today's run is that one.
        qDebug() << "schedule: a run is already active";
        return;
    }
    // Said to the user where they are, not as a box behind the desktop.
    if (const QString why = m_page->startRefusal(); !why.isEmpty()) {
        qDebug() << "schedule: the saved choices can't start a run";
        Q_EMIT couldNotStart(why);
        return;
    }
    m_page->startRun();
    m_running = m_page->runActive();
}
