#include "gui/shell/scheduledruns.h"
#include "core/base/globals.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/session/websession.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/triallistpage.h"

#include <QDebug>

DailySchedule ScheduledRuns::savedSchedule()
{
    return DailySchedule::fromSettings(ms_scheduleOn, ms_scheduleTime, ms_scheduleDays);
}

ScheduleSource ScheduledRuns::fromSettings(std::function<bool()> runActive)
{
    ScheduleSource source;
    source.schedule = &ScheduledRuns::savedSchedule;
    source.lastRun = [] { return ms_scheduleLastRun; };
    source.recordRun = [](const QDate& day) {
        ms_scheduleLastRun = day;
        auto settings = openSettingsFile();
        settings->setValue(QLatin1String(Keys::ScheduleLastRun), day);
        // Unsaved, the day still holds for this process: no second run today either way.
        SettingsFile::commitSave(*settings, nullptr);
    };
    source.runActive = std::move(runActive);
    return source;
}

ScheduledRuns::ScheduledRuns(LoginPanel* login, TrialListPage* page, QObject* parent)
    : QObject(parent)
    , m_login(login)
    , m_page(page)
    , m_scheduler(fromSettings([] { return ms_runActive; }))
{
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
    if (ms_webSession && ms_webSession->isLoggedIn()) {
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
