#include "gui/shell/scheduledruns.h"
#include "core/base/clock.h"
#include "core/net/sitereach.h"
#include "core/platform/sleepwatch.h"
#include "core/run/runpolicy.h"
#include "core/run/runreport.h"
#include "core/run/trialrun.h"
#include "core/session/sessionslot.h"
#include "core/session/websession.h"
#include "core/settings/settings.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/triallistpage.h"

#include <QDebug>

namespace {
// A login that failed this way may do better a little later (the network after a wake-up).
bool mayPass(WebSession::Failure why)
{
    switch (why) {
    case WebSession::Failure::Unreachable:
    case WebSession::Failure::LoadFailed:
    case WebSession::Failure::NoAnswer:
    case WebSession::Failure::ErrorPage:
        return true;
    default:
        return false;
    }
}
}

DailySchedule ScheduledRuns::savedSchedule(const Settings& settings)
{
    return DailySchedule::fromSettings(settings.integer(SettingKey::ScheduleOn), settings.text(SettingKey::ScheduleTime),
                                       settings.text(SettingKey::ScheduleDays), settings.text(SettingKey::ScheduleSince));
}

ScheduleSource ScheduledRuns::fromSettings(Settings& settings, std::function<bool()> runActive,
                                           std::function<void(const QString&)> refusedSave)
{
    ScheduleSource source;
    source.schedule = [&settings] { return savedSchedule(settings); };
    source.lastRun = [&settings] { return settings.date(SettingKey::ScheduleLastRun); };
    // Never a box here: the day holds for this session whatever the file did.
    source.recordRun = [&settings, refusedSave = std::move(refusedSave)](const QDate& day) {
        // Empty when it was taken: an earlier refusal is over.
        if (refusedSave)
            refusedSave(settings.setQuietly({{SettingKey::ScheduleLastRun, day}}));
        else
            settings.setQuietly({{SettingKey::ScheduleLastRun, day}});
    };
    source.runActive = std::move(runActive);
    source.reachable = [] { return SiteReach::networkMayBeThere(); };
    return source;
}

ScheduledRuns::ScheduledRuns(Settings& settings, SessionSlot& sessions, LoginPanel* login, TrialListPage* page,
                             QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_login(login)
    , m_page(page)
    // A run paused by hand holds nothing up: the due run says why it does not start instead.
    , m_scheduler(fromSettings(settings, [page] { return page->runWorking(); },
                               [this](const QString& text) { Q_EMIT saveRefused(text); }))
{
    connect(&settings, &Settings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::ScheduleOn || key == SettingKey::ScheduleTime || key == SettingKey::ScheduleDays
            || key == SettingKey::ScheduleSince)
            m_scheduler.scheduleChanged();
    });
    // The network coming back is a moment to try, as a wake-up is.
    if (SiteReach::followNetwork(this, [this] { m_scheduler.scheduleChanged(); }))
        qDebug() << "schedule: the network's reachability from" << SiteReach::backendName();
    m_sleep = new SleepWatch(this);
    connect(m_sleep, &SleepWatch::wokeUp, &m_scheduler, &RunScheduler::scheduleChanged);
    // Queued: the run goes on in the page's own loop, not inside the scheduler's check.
    connect(&m_scheduler, &RunScheduler::due, this, &ScheduledRuns::onDue, Qt::QueuedConnection);
    connect(&m_scheduler, &RunScheduler::nextRunChanged, this, &ScheduledRuns::nextRunChanged);
    connect(m_login, &LoginPanel::loggedIn, this, [this] {
        if (m_waitingForLogin) {
            m_waitingForLogin = false;
            m_waitingSince = QDateTime();
            startRun();
        }
    });
    connect(m_login, &LoginPanel::loginFailed, this, [this] {
        if (!m_waitingForLogin)
            return;
        m_waitingForLogin = false;
        m_waitingSince = QDateTime();
        const QString why = m_login->reason().trimmed();
        const QString login = why.isEmpty() ? QStringLiteral("登录失败") : QStringLiteral("登录失败：") + why;
        // Said first: what the person can do about it.
        const WebSession::Failure failure = m_login->lastFailure();
        const QString lead = mayPass(failure)                              ? RunReport::unreachableLead()
                             : failure == WebSession::Failure::NeedsPerson ? RunReport::logInLead()
                                                                           : QString();
        failed(lead.isEmpty() ? login : QStringLiteral("%1（%2）").arg(lead, login), mayPass(failure));
    });
    connect(&m_scheduler, &RunScheduler::checked, this, [this](const QDateTime& now) {
        if (!m_waitingForLogin || !m_waitingSince.isValid() || m_waitingSince.secsTo(now) < kPendingLoginWaitSecs)
            return;
        m_waitingForLogin = false;
        m_waitingSince = QDateTime();
        qDebug() << "schedule: the login under way did not end in time";
        failed(QStringLiteral("正在进行的登录没有完成"), true);
    });
}

ScheduledRuns::~ScheduledRuns() = default;

void ScheduledRuns::failed(const QString& why, bool retry)
{
    const int tries = m_scheduler.tries();
    const QDateTime next = m_scheduler.couldNotStart(retry);
    qDebug() << "schedule: the daily run could not begin" << why << "next try" << next;
    // The first failure of the day and the last are said; the tries between show in the line.
    if (tries <= 1 || !next.isValid())
        Q_EMIT couldNotStart(why, next);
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
        // A kept session being taken up, or a login typed a moment ago: its outcome decides,
        // within a limit.
        qDebug() << "schedule: waiting for the login under way";
        m_waitingSince = AppClock::now();
        return;
    }
    qDebug() << "schedule: logging in with the saved account first";
    if (!m_login->loginWithSavedAccount()) {
        m_waitingForLogin = false;
        failed(QStringLiteral("没有保存的账号和密码"), false);
    }
}

void ScheduledRuns::startRun()
{
    if (m_page->runPaused()) {
        // The person paused it: theirs to go on with or end, not the schedule's.
        qDebug() << "schedule: a paused run is there";
        failed(QStringLiteral("有一次暂停的申请，请按“开始申请”继续"), true);
        return;
    }
    if (m_page->runActive()) {
        // Pressed by hand meanwhile: today's run is that one.
        qDebug() << "schedule: a run is already active";
        m_scheduler.ran();
        return;
    }
    // Said to the user where they are, not as a box behind the desktop.
    if (const QString why = m_page->startRefusal(); !why.isEmpty()) {
        qDebug() << "schedule: the saved choices can't start a run";
        failed(why, false);
        return;
    }
    m_page->startRun();
    TrialRun* run = m_page->run();
    m_running = m_page->runActive();
    if (!m_running || !run) {
        failed(QStringLiteral("申请没有开始"), false);
        return;
    }
    m_reachedList = false;
    disconnect(m_reached);
    disconnect(m_ended);
    // The day is done once the site's list pages answered.
    m_reached = connect(run, &TrialRun::pageCountKnown, this, [this] {
        disconnect(m_reached);
        m_reachedList = true;
        m_scheduler.ran();
    });
    // Queued: whoever announces the end asks runIsScheduled() first.
    m_ended = connect(run, &TrialRun::ended, this, &ScheduledRuns::onRunEnded, Qt::QueuedConnection);
}

bool ScheduledRuns::saysEndItself(RunEnd end) const
{
    if (!m_running || m_reachedList)
        return false;
    switch (end) {
    case RunEnd::SiteFailing:
    case RunEnd::NoPageCount:
    case RunEnd::PersonNeeded:
    case RunEnd::SessionLost:
    case RunEnd::StoreFailed:
        return true;
    default:
        return false;
    }
}

void ScheduledRuns::onRunEnded(RunEnd end)
{
    disconnect(m_reached);
    disconnect(m_ended);
    m_running = false;
    if (m_reachedList)
        return;
    switch (end) {
    case RunEnd::SiteFailing:
    case RunEnd::NoPageCount:
        // The site did not answer, or a page in its place (a network's sign-in page).
        failed(RunReport::unreachableLead(), true);
        return;
    case RunEnd::PersonNeeded:
    case RunEnd::SessionLost:
        failed(RunReport::logInLead(), false);
        return;
    case RunEnd::StoreFailed:
        failed(QStringLiteral("数据文件无法使用"), false);
        return;
    case RunEnd::Abandoned:
    case RunEnd::None:
        m_scheduler.couldNotStart(false);
        return;
    default:
        // The site answered for the account (the day's limit, a refusal): the day is done.
        m_scheduler.ran();
        return;
    }
}
