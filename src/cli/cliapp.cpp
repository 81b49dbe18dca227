/*
 * Runs one walk over the trial site from the command line and turns its result into printed rows,
 * progress lines and an exit status. runCli() parses the options, fetches the password, starts Qt
 * and hands over to CliApp::exec(), which checks settings and database and goes on through login()
 * to walk(). Rows go to standard output and progress to standard error, both through writeTo().
 * The waiting steps spin local event loops, so onSignal() can run in the middle of these methods.
 * The flags m_interrupted, m_printed, m_announced and m_summaryPrinted are shared between them, so
 * an interrupted end neither prints nor announces twice.
 */
#include "cli/cliapp.h"
#include "cli/cliformat.h"
#include "cli/clisignals.h"
#include "core/base/apppaths.h"
#include "core/base/logging.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/base/processexit.h"
#include "core/net/netlimits.h"
#include "core/net/sitereach.h"
#include "core/net/webnotifier.h"
#include "core/platform/desktopnotice.h"
#include "core/platform/keyring.h"
#include "core/platform/passwordvault.h"
#include "core/run/phrases.h"
#include "core/run/runreport.h"
#include "core/run/savedchoices.h"
#include "core/run/trialrun.h"
#include "core/session/keptsession.h"
#include "core/session/websession.h"
#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "core/settings/userfolders.h"
#include "core/store/database.h"

#include <QGuiApplication>
#include <QDebug>
#include <QEventLoop>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace Cli {

namespace {
// Standard output closed at the start is a place for nothing (its descriptor is the null
// device now). Standard error that failed once is given up: its lines are worth no retries,
// and never a reason to stop the run.
bool g_outputClosed = false;
bool g_errorLost = false;

// Everything the program writes goes through here, so no text from the site can put an
// escape sequence or a stray carriage return on the user's terminal.
// False when the stream refused the text (a full disk, a pipe no one reads, closed).
bool writeTo(std::FILE* stream, const QString& text)
{
    // errno is set by hand because no system call is made here, and a caller that reports the
    // failure reads it.
    if (stream == stdout && g_outputClosed) {
        errno = EBADF;
        return false;
    }
    if (stream == stderr && g_errorLost)
        return false;
    const QByteArray bytes = terminalSafe(text).toUtf8();
    // A short write counts as a failure. The flush stands first in the next condition, so it runs
    // even after a short write, and an error that shows up only when the buffer reaches the
    // descriptor is noticed too.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    const bool ok = std::fflush(stream) == 0 && written;
    if (!ok && stream == stderr)
        g_errorLost = true;
    return ok;
}

void progress(const QString& line)
{
    writeTo(stderr, line + QLatin1Char('\n'));
}

QString programError(const QString& line)
{
    return QStringLiteral("miaolu-cli: ") + line;
}

// The session must go before the application object.
struct SessionScope
{
    std::unique_ptr<WebSession> session;
};
}

// Turns the session's signals into one return value by spinning a local loop until the login
// succeeds, fails, is interrupted or passes limitMs. A null relay means that signals don't end the
// wait. The loop is the context object of the connections, so they end with it and can't touch the
// local variables later.
LoginOutcome waitForLogin(WebSession& session, int limitMs, SignalRelay* relay)
{
    std::optional<LoginOutcome> outcome;
    QEventLoop loop;
    auto decide = [&](LoginOutcome o) {
        // The first outcome wins. A timeout or a signal delivered after the login was decided, but
        // before exec() returned, changes nothing.
        if (!outcome)
            outcome = o;
        loop.quit();
    };
    QObject::connect(&session, &WebSession::loggedIn, &loop, [&] { decide(LoginOutcome::LoggedIn); });
    QObject::connect(&session, &WebSession::loginFailed, &loop, [&] {
        // The session reports its own timeout as a failed login. It is split off here, so both
        // time limits, the session's and the one below, give the same outcome.
        decide(session.loginTimedOut() ? LoginOutcome::TimedOut : LoginOutcome::Failed);
    });
    if (relay)
        QObject::connect(relay, &SignalRelay::signalled, &loop, [&] { decide(LoginOutcome::Interrupted); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { decide(LoginOutcome::TimedOut); });
    limit.start(limitMs);
    loop.exec();
    return *outcome;
}

// Gives the words after the item's name in a progress line. A dry run is answered first, because
// nothing was sent and item.answer has nothing to tell.
QString itemOutcome(const TrialItem& item, bool dryRun)
{
    if (dryRun)
        return QStringLiteral("listed, not applied (dry run)");
    switch (item.answer) {
    // The site's own words are quoted: standard error speaks English around them.
    case TrialItem::Answer::Applied:
        return QStringLiteral("applied");
    case TrialItem::Answer::Already:
        return QStringLiteral("applied before");
    case TrialItem::Answer::Refused:
        return QStringLiteral("refused: \"%1\"").arg(withoutControls(item.status));
    // Both cases leave the switch for the shared "failed" text below, which falls back to a fixed
    // sentence when the item carries no failure text.
    case TrialItem::Answer::NotSent:
    case TrialItem::Answer::Failed:
        break;
    }
    // The reason the window shows, in its English form.
    return QStringLiteral("failed: ") + (item.failure.isEmpty() ? QStringLiteral("the site's answer carried no status")
                                                               : withoutControls(item.failure));
}

// Translates a filter's reason into an English line that names the option behind it. The reasons
// are matched by their exact text or beginning, so a changed wording in the run must be changed
// here too; an unknown one still gets the general text at the end.
QString dropOutcome(const QString& reason)
{
    if (reason == QLatin1String("shangpin_info_has_empty_soquit"))
        return QStringLiteral("dropped: details missing on the item page");
    if (reason.startsWith(QLatin1String("paichu_")))
        return QStringLiteral("dropped: an excluded keyword (--exclude)");
    if (reason.startsWith(QLatin1String("zhi_")))
        return QStringLiteral("dropped: no required keyword (--require)");
    // The filters' reasons are the run's log lines; the number is what the filter held.
    static const QRegularExpression number(QStringLiteral("(-?\\d+)"));
    // Takes the first whole number in the reason, with its sign. A reason "保留份数低于5" gives n = "5"
    // and the line "dropped: 5 copies or fewer (--min-copies)". Without a digit n is empty.
    const QString n = number.match(reason).captured(1);
    if (reason.startsWith(QStringLiteral("保留份数低于")))
        return QStringLiteral("dropped: %1 copies or fewer (--min-copies)").arg(n);
    if (reason.startsWith(QStringLiteral("人数低于")))
        return QStringLiteral("dropped: %1 applicants or more (--max-applicants)").arg(n);
    if (reason.startsWith(QStringLiteral("价格不再此区间")))
        return QStringLiteral("dropped: its price %1 is outside --price").arg(n);
    return QStringLiteral("dropped by a filter");
}

CliApp::CliApp(Options options, std::optional<QString> password, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_password(std::move(password))
{
    // A box's text is the window's (Chinese): here each case prints its own English line, and
    // the box goes to the log only.
    MessageRouting::setMessageSink([](const QString&, const QString& text, QWidget*) { qDebug() << "message" << plainText(text); });
    // The relay is connected before takePending() is called, so that a signal from the start-up
    // time finds onSignal() listening and sets m_interrupted, which exec() looks at first.
    m_relay = std::make_unique<SignalRelay>();
    connect(m_relay.get(), &SignalRelay::signalled, this, &CliApp::onSignal);
    // A signal that came while the program started is taken now.
    m_relay->takePending();
}

CliApp::~CliApp()
{
    // The sink belongs to the whole program and not to this object, so the one set in the
    // constructor is taken out again here.
    MessageRouting::setMessageSink({});
}

// Prepares the run step by step and returns the exit status. The order matters: the settings file
// is checked before it is loaded, the key file is repaired before a saved password is read, and
// the site must be known before the kept session can be compared with it. Failures up to the
// password check return directly, without a summary or a notification.
int CliApp::exec()
{
    if (m_interrupted)
        return endInterrupted();
    // A relative path from the options is made absolute against the working directory, so the
    // messages name the full path. The folder of kept sessions is derived from this path as well,
    // so each settings folder leads to its own.
    const QString settingsFile = m_options.configFile.isEmpty() ? AppPaths::settingsFile()
                                                                : QFileInfo(m_options.configFile).absoluteFilePath();
    if (!QFileInfo(settingsFile).isFile()) {
        qDebug() << "配置文件不存在";
        progress(programError(QStringLiteral("no settings file at %1").arg(settingsFile)));
        return ExitSetup;
    }
    if (const QString reason = SettingsFile::unreadableReason(settingsFile); !reason.isEmpty()) {
        qDebug() << "配置文件无法读取" << settingsFile << reason;
        progress(programError(QStringLiteral("settings file %1 can't be read (%2)").arg(settingsFile, reason)));
        return ExitSetup;
    }
    PasswordVault::repairKeyFile();
    if (const auto remade = PasswordVault::takeRemadeKeyFile())
        progress(programError(QStringLiteral("the password key file %1 was empty or cut short (a crash before it reached the disk): "
                                             "made anew; what the old key sealed can't be read any more")
                                  .arg(*remade)));
    m_settings = std::make_unique<Settings>(settingsFile);
    m_keptFolder = KeptSession::folderFor(QFileInfo(settingsFile).absolutePath());
    // The address from the options is laid over the saved one before hasSite() is asked, so a
    // settings file without an address is enough when the options give one.
    if (m_options.site) {
        for (const Settings::Change& change : m_settings->siteChanges(*m_options.site))
            m_settings->setForSession(change.first, change.second);
    }
    if (!m_settings->hasSite()) {
        qDebug() << "no site address";
        progress(programError(QStringLiteral("no site address: \"%1\" is not set in %2; give --site URL for this run, "
                                             "or save 网站地址 in the window's 功能设置")
                                  .arg(QLatin1String(Keys::RootUrl), settingsFile)));
        return ExitSetup;
    }

    // The same database folder as the window program, opened the same way.
    if (!Database::open(m_options.lockWaitMs.value_or(Database::kLockWaitMs))) {
        qDebug() << "数据文件缺少";
        // The database's error may span several lines; its line breaks become spaces, so the
        // message stays one line for whoever reads the output line by line.
        progress(programError(QStringLiteral("the database %1 can't be used (%2); nothing was started")
                                  .arg(Database::lastFile(), QString(Database::lastError()).replace(QLatin1Char('\n'), QLatin1Char(' ')))));
        return ExitSetup;
    }
    // A run killed mid-application left its place: said here too, a scheduler's journal keeps it.
    for (const History::LeftPlace& left : Database::leftPlaces())
        progress(QStringLiteral("a run of %1 ended on %2 without the answer to item %3 (its process is gone): "
                                "counted for that day; not recorded, so it is sent again and the site's answer settles it")
                     .arg(left.account, left.day.toString(QStringLiteral("yyyy-MM-dd")), left.itemId));
    // Failing to clear old results is logged and the run goes on, unlike a database that can't be
    // opened.
    if (!Database::purgeResults())
        qDebug() << "earlier days' rows stay:" << Database::lastError();

    // As the login panel reads its fields: trimmed, and both required.
    const QString user = m_options.user.value_or(m_settings->text(SettingKey::LoginUser)).trimmed();
    // Asked before the general check for an empty password, so the user learns that a saved
    // password exists but can't be read, and why. A password given for this run skips the whole
    // block, whatever state the saved one is in.
    if (!user.isEmpty() && !m_password && m_settings->savedPasswordUnreadable()) {
        // Another user could have put that key there: it opens nothing of ours.
        if (const auto refused = m_settings->refusedKey()) {
            // A refused key ends with ExitSetup, since the key file is what needs attention. The
            // other unreadable cases end with ExitUsage, because giving a password in the options
            // solves them.
            progress(programError(QStringLiteral("the password key %1 is not used: %2").arg(refused->path, refused->english)));
            return ExitSetup;
        }
        if (PasswordVault::store() == PasswordVault::Store::Unreachable)
            progress(programError(QStringLiteral("no saved password can be read: its key is in the desktop's keyring, which this "
                                                 "session can't use; give --password-env or --password-file")));
        else
            progress(programError(QStringLiteral("no saved password can be read; give --password-env")));
        return ExitUsage;
    }
    // A password given for the run wins even when it is empty: the saved one is read only when
    // none was given at all. Both are trimmed, so one made of spaces counts as missing.
    const QString password = m_password.value_or(m_settings->text(SettingKey::LoginPassword)).trimmed();
    // A kept session of the account needs no password until the site ends it.
    const bool keptOnly = password.isEmpty() && !user.isEmpty() && hasKeptSession(user);
    // The user name is required in both ways of logging in, because the kept session is looked up
    // by it. The message names the user first when both are missing.
    if (user.isEmpty() || (password.isEmpty() && !keptOnly)) {
        progress(programError(user.isEmpty() ? QStringLiteral("no --user and no saved \"main/lguser\"")
                                     : QStringLiteral("no --password-env and no saved \"main/lgpasswd\"")));
        return ExitUsage;
    }
    // A list given in the options replaces the saved one as a whole, also when it is empty; the
    // two are not merged.
    m_phrases.setPhrases(m_options.phrases ? *m_options.phrases : m_settings->list(SettingKey::Phrases));
    if (m_interrupted)
        return endInterrupted();
    if (m_options.waitNetworkSecs.value_or(0) > 0) {
        // An empty result means that the site took a connection and the login can begin. A status
        // ends the run here: an interruption prints the empty listing and the summary, while an
        // unreachable site is only announced.
        if (const std::optional<int> status = waitForSite(*m_options.waitNetworkSecs)) {
            qDebug() << "cli_exit" << *status;
            if (*status == ExitInterrupted)
                return endInterrupted();
            announceEnd();
            return *status;
        }
    }

    const int status = login(user, password);
    qDebug() << "cli_exit" << status;
    // Does nothing when login() already printed a summary, because printSummary() announces the
    // end itself.
    announceEnd();   // an end without a summary: the login failed
    return status;
}

// Waits until the site takes a connection, for at most limitSecs. Returns nothing when it did,
// else the status to end with: ExitLogin after the time ran out, ExitInterrupted after a signal.
std::optional<int> CliApp::waitForSite(int limitSecs)
{
    const QUrl site(m_settings->loginUrl());
    const QString backend = SiteReach::backendName();
    qDebug() << "network reachability backend:" << (backend.isEmpty() ? QStringLiteral("none, tries on a timer") : backend);
    SiteReach reach;
    std::optional<int> status;
    bool reached = false;
    QEventLoop loop;
    connect(&reach, &SiteReach::waiting, &loop, [&](const QString& why) {
        progress(QStringLiteral("waiting up to %1 s for %2 to take a connection (%3)").arg(limitSecs).arg(site.host(), why));
    });
    connect(&reach, &SiteReach::reached, &loop, [&](int tries) {
        reached = true;
        // Success at the first try stays silent. The line is for someone who may have read that
        // the program was waiting.
        if (tries > 1)
            progress(QStringLiteral("%1 takes connections now").arg(site.host()));
        loop.quit();
    });
    connect(&reach, &SiteReach::gaveUp, &loop, [&](const QString& why, int) {
        // The reason and the lead are left in members for announceEnd(), which exec() calls once
        // this status comes back.
        m_endReason = QStringLiteral("等待%1秒后仍无法连接网站").arg(limitSecs);
        m_lead = RunReport::unreachableLead();
        progress(QStringLiteral("login failed: %1 took no connection within %2 s (%3)").arg(site.host()).arg(limitSecs).arg(why));
        status = ExitLogin;
        loop.quit();
    });
    connect(m_relay.get(), &SignalRelay::signalled, &loop, [&] {
        status = ExitInterrupted;
        loop.quit();
    });
    reach.start(site, limitSecs * 1000);
    loop.exec();
    // A connection that was made outweighs a signal that came before the loop returned. That
    // signal is not forgotten: onSignal() has set m_interrupted, and login() looks at it before
    // the walk.
    return reached ? std::nullopt : status;
}

// Ends a run that was stopped before the login. The listing is still printed in the asked format,
// with no rows, and a summary of zeros follows, so a script reading the output finds the same
// parts as after a real run. The reason must be set before printSummary(), which passes it on to
// the notification.
int CliApp::endInterrupted()
{
    progress(QStringLiteral("interrupted before the run began"));
    m_endReason = QStringLiteral("商品申请已经暂停");
    printListed();
    if (!m_summary)
        m_summary = RunSummary();
    printSummary();
    return ExitInterrupted;
}

// Gets a logged-in session and walks with it. The kept session is tried first; the password is
// used when there is none or when the site no longer takes it. An empty outcome marks that the
// password login is still to be done. Refusals are counted across runs, so repeated ones end in
// personNeeded() instead of another post.
int CliApp::login(const QString& user, const QString& password)
{
    progress(QStringLiteral("logging in: %1 @ %2").arg(user, m_settings->loginUrl()));
    SessionScope scope;
    const QString taobao = m_options.taobao.value_or(m_settings->text(SettingKey::TaobaoUser)).trimmed();
    const SiteAddresses site{m_settings->loginUrl(), m_settings->rootUrl()};
    // The ending shared by both login attempts: the empty listing, a summary of zeros and the
    // status for an interruption. The reason is set first because printSummary() announces it.
    auto interrupted = [this] {
        m_endReason = QStringLiteral("商品申请已经暂停");
        progress(QStringLiteral("interrupted while logging in"));
        printListed();
        m_summary = RunSummary();
        printSummary();
        return int(ExitInterrupted);
    };

    std::optional<LoginOutcome> outcome;
    // The session kept from an earlier login of the account, while the site still takes it:
    // no login form, and no browser engine when its pages need none.
    std::optional<KeptSession> kept = KeptSession::load(m_keptFolder, user);
    // A loaded record alone is not enough, since it also carries the count of failed logins.
    // hasKeptSession() checks that it holds cookies and belongs to the site in use.
    if (kept && hasKeptSession(user)) {
        progress(QStringLiteral("taking up the session kept since %1").arg(kept->savedAt.toString(Qt::ISODate)));
        scope.session.reset(WebSession::resume(nullptr, site, user, password, taobao, kept->cookies));
        outcome = waitForLogin(*scope.session, NetLimits::kCliLoginWaitMs, m_relay.get());
        qDebug() << "cli_kept_session" << int(*outcome) << int(scope.session->failure());
        if (*outcome == LoginOutcome::Interrupted)
            return interrupted();
        if (*outcome == LoginOutcome::Failed && scope.session->failure() == WebSession::Failure::Unreachable) {
            // The site did not answer: the kept session may live on, and a password would
            // meet the same silence.
            m_endReason = QStringLiteral("登录失败：无法连接网站");
            m_lead = RunReport::unreachableLead();
            progress(QStringLiteral("login failed: the site can't be reached (%1); the kept session stays")
                         .arg(scope.session->failureDetail()));
            return ExitLogin;
        }
        // Failures that arrive here lead on to the password. The record is deleted only when the
        // site said that the session expired; after a check that ended otherwise, such as a
        // timeout, it may still be good.
        if (*outcome != LoginOutcome::LoggedIn) {
            if (scope.session->failure() == WebSession::Failure::Expired) {
                KeptSession::forget(m_keptFolder, user);
                progress(QStringLiteral("the kept session has expired: logging in with the password"));
            } else {
                progress(QStringLiteral("the kept session could not be checked: logging in with the password"));
            }
            // Both are cleared together: the old session must be gone before a new one takes its
            // place, and the empty outcome is what lets the password login below run.
            scope.session.reset();
            outcome.reset();
        }
        kept.reset();
    }

    // Reached when exec() let the run start without a password because of the kept session, and
    // that session then failed. Nothing is left to log in with, so a person has to.
    if (!outcome && password.isEmpty()) {
        progress(QStringLiteral("no password to log in with once the kept session ended"));
        return personNeeded();
    }
    if (!outcome) {
        // A password the site refused 3 times in a row is not posted a 4th time unattended.
        if (const auto record = KeptSession::load(m_keptFolder, user);
            record && record->failedLogins >= KeptSession::kFailedLoginsForPerson) {
            qDebug() << "cli_login refused" << record->failedLogins << "times in a row";
            return personNeeded();
        }
        scope.session = std::make_unique<WebSession>(nullptr, site, user, password, taobao);
        outcome = waitForLogin(*scope.session, NetLimits::kCliLoginWaitMs, m_relay.get());
    }
    qDebug() << "cli_login" << int(*outcome);
    const WebSession::Failure why = scope.session->failure();
    switch (*outcome) {
    case LoginOutcome::Interrupted:
        return interrupted();
    case LoginOutcome::Failed:
        m_endReason = QStringLiteral("登录失败");
        if (why == WebSession::Failure::Unreachable) {
            m_endReason = QStringLiteral("登录失败：无法连接网站");
            m_lead = RunReport::unreachableLead();
            progress(QStringLiteral("login failed: the site can't be reached (%1)").arg(scope.session->failureDetail()));
            return ExitLogin;
        }
        // A login that needs a person stops at once, a rejected password only when the count
        // reaches the limit. With the limit of 3 named above, returned counts of 1 and 2 go on to
        // the plain failure and ExitLogin, and 3 ends with ExitPerson. Unreachable sites were
        // handled before this, so they don't add to the count.
        if (why == WebSession::Failure::NeedsPerson || why == WebSession::Failure::Rejected) {
            const int inARow = KeptSession::countFailedLogin(m_keptFolder, user, m_settings->loginUrl());
            if (why == WebSession::Failure::NeedsPerson || inARow >= KeptSession::kFailedLoginsForPerson)
                return personNeeded();
        }
        progress(scope.session->failureDetail().isEmpty()
                     ? QStringLiteral("login failed: the site did not show the logged-in page")
                     : QStringLiteral("login failed: the site did not show the logged-in page (%1)").arg(scope.session->failureDetail()));
        return ExitLogin;
    case LoginOutcome::TimedOut:
        m_endReason = QStringLiteral("登录失败：网站没有回应");
        m_lead = RunReport::unreachableLead();
        progress(QStringLiteral("login failed: no answer within %1 s").arg(NetLimits::kCliLoginWaitMs / 1000));
        return ExitLogin;
    case LoginOutcome::LoggedIn:
        break;
    }
    // The run takes its account from the session.
    // Kept for the next run, renewed while the site renews it, forgotten when it ends.
    auto* keeper = new SessionKeeper(scope.session.get(), m_keptFolder);
    // Failing to keep the session costs the next run a login, not this run its result, so it is
    // reported and nothing more. The lastSaveFailed() check covers a save that failed while the
    // keeper was being built, before the connection existed to hear of it.
    auto notKept = [](const QString& why) { progress(QStringLiteral("the session can't be kept for the next run: %1").arg(why)); };
    connect(keeper, &SessionKeeper::saveFailed, this, notKept);
    if (keeper->lastSaveFailed())
        notKept(keeper->lastFailure());
    progress(QStringLiteral("logged in: %1").arg(user));
    // A signal can arrive after the login was decided and before the walk has a run to pause. The
    // new session is still written out, so the next run can take it up.
    if (m_interrupted) {
        m_endReason = QStringLiteral("商品申请已经暂停");
        keeper->flush();
        printListed();
        m_summary = RunSummary();
        printSummary();
        return ExitInterrupted;
    }
    // The keeper is looked up again afterwards, with a check for null, instead of using the
    // pointer from before: the session may have ended during the walk, and then there is nothing
    // to write.
    const int status = walk(scope.session.get());
    if (SessionKeeper* still = SessionKeeper::of(scope.session.get()))
        still->flush();
    return status;
}

// True when the record could log in now: it exists, holds cookies and was made for the site in the
// settings. The site is compared in the form siteOf() gives, so both sides are reduced in the same
// way.
bool CliApp::hasKeptSession(const QString& user) const
{
    const auto kept = KeptSession::load(m_keptFolder, user);
    return kept && !kept->cookies.isEmpty() && kept->site == KeptSession::siteOf(m_settings->loginUrl());
}

// The common ending for a login that can't be done unattended. Sets the reason and the lead for
// the later notification, tells the desktop at once and returns ExitPerson. The web notification
// is not sent here; announceEnd() still does that.
int CliApp::personNeeded()
{
    m_endReason = QStringLiteral("网站要求由人完成登录，请打开妙鹿登录一次");
    m_lead = RunReport::logInLead();
    progress(Messages::personNeededLine());
    // Whoever runs it from a timer may not read the log: the desktop says it too, when there
    // is one; it stays on screen until the person has seen it.
    if (tellDesktop(Messages::personNeededTitle(), Messages::personNeededNotice(), DesktopNotice::Urgency::Critical)) {
        qDebug() << "person_needed notice shown";
        m_desktopTold = true;   // the end's notice would say less, a second time
    }
    return ExitPerson;
}

// Runs the walk over the list pages and returns the exit status. The connected slots gather rows,
// counts and the summary while a local loop runs; afterwards the rows are printed, the way the run
// ended is turned into a status, and the summary closes the output.
int CliApp::walk(WebSession* session)
{
    const Options& o = m_options;
    RunParameters p;
    p.choices = runChoicesFor(o, savedRunChoices(*m_settings));
    p.loginUrl = m_settings->loginUrl();
    p.history = Database::forRun();
    p.lockWaitMs = Database::lockWaitMs();
    p.phrase = [this] { return m_phrases.next(); };
    // The window's filters may change during a run; here the provider hands out the same copy,
    // taken at the start, each time it is asked.
    const LiveFilters live = liveFiltersFor(m_options, savedLiveFilters(*m_settings));
    p.live = [live] { return live; };
    const RunChoices& chosen = p.choices;
    TrialRun run(session, std::move(p));
    // Lets onSignal() pause the run. The run lives on this method's stack, so the pointer must be
    // cleared before the method returns.
    m_run = &run;
    // From here on there is a summary to print, even if a signal stops the program before the run
    // reports its first change.
    m_summary = RunSummary();
    m_runBegan = true;
    // Kept up to date during the walk, because a second signal prints m_summary from within
    // onSignal() and never returns to this method.
    connect(&run, &TrialRun::summaryChanged, this, [this](const RunSummary& s) { m_summary = s; });
    // A skipped item takes a number on its page but adds no row and raises neither the dropped nor
    // the failed count.
    connect(&run, &TrialRun::itemSkipped, this, [this](const TrialItem& item, TrialRun::Skip why) {
        ++m_item;
        const QString reason = why == TrialRun::Skip::MetBefore        ? QStringLiteral("met before in this run")
                               : why == TrialRun::Skip::SentByAnotherRun ? QStringLiteral("another run is applying for it now")
                                                                         : QStringLiteral("applied for in an earlier run");
        progress(QStringLiteral("page %1/%2 item %3  %4  skipped: %5")
                     .arg(m_page)
                     .arg(m_pageCount)
                     .arg(m_item)
                     .arg(item.pageUrl, reason));
    });
    connect(&run, &TrialRun::listPageLost, this, [this](int page, const QString& why) {
        progress(QStringLiteral("page %1/%2  lost: the list page did not come (%3)").arg(page).arg(m_pageCount).arg(why));
    });
    connect(&run, &TrialRun::itemLost, this, [this](const TrialItem& item, const QString& why) {
        ++m_item;
        progress(QStringLiteral("page %1/%2 item %3  %4  lost: the item page did not come (%5)")
                     .arg(m_page)
                     .arg(m_pageCount)
                     .arg(m_item)
                     .arg(item.pageUrl, why));
    });
    connect(&run, &TrialRun::stateChanged, this, [&run](const RunState& state) {
        using Phase = RunState::Phase;
        using Wait = RunState::Wait;
        // Three states are worth a line: a new login, a back-off and a request to slow down. Other
        // states pass silently. The division by 1000.0 keeps fractions, so 1500 ms reads as 1.5 s.
        if (state.phase == Phase::LoggingInAgain) {
            progress(QStringLiteral("the session expired: logging in again as %1").arg(run.account()));
        } else if (state.phase == Phase::Waiting && state.wait == Wait::BackOff) {
            progress(QStringLiteral("%1 pages or applications in a row without an answer (%2): waiting %3 s")
                         .arg(state.failures)
                         .arg(withoutControls(state.words))
                         .arg(state.ms / 1000.0));
        } else if (state.phase == Phase::Waiting && state.wait == Wait::SlowDown) {
            progress(QStringLiteral("the site asks to slow down (%1): waiting %2 s").arg(withoutControls(state.words)).arg(state.ms / 1000.0));
        }
    });
    connect(&run, &TrialRun::runStarted, this, [chosen](const QString& curUser) {
        progress(QStringLiteral("applying as %1: category %2 (%3), sort %4 %5%6")
                     .arg(curUser)
                     .arg(chosen.categoryId)
                     .arg(categoryName(chosen.categoryId))
                     .arg(sortKindName(chosen.sortKind), chosen.sortOrder == QLatin1String("2") ? QStringLiteral("asc") : QStringLiteral("desc"),
                          chosen.dryRun ? QStringLiteral(", dry run") : QString()));
    });
    connect(&run, &TrialRun::pageCountKnown, this, [this](int count) {
        m_pageCount = count;
        progress(QStringLiteral("list pages: %1").arg(count));
    });
    connect(&run, &TrialRun::pageStarted, this, [this](int page) {
        // The item number starts again only when the page changes. If the same page is announced
        // twice, for example 3 and then 3 again, the counting goes on and no number appears twice.
        if (page != m_page)
            m_item = 0;
        m_page = page;
    });
    connect(&run, &TrialRun::itemListed, this, [this, &run](const TrialItem& item, const QElapsedTimer&) {
        ++m_item;
        // A failed item gets a row too, so the counts overlap: ten items reported here, two of
        // them failed, end as "10 listed, 0 dropped, 2 failed".
        m_rows << fieldsOf(item, run.account());
        if (item.answer == TrialItem::Answer::Failed)
            ++m_failed;
        progress(QStringLiteral("page %1/%2 item %3  %4  %5")
                     .arg(m_page)
                     .arg(m_pageCount)
                     .arg(m_item)
                     .arg(withoutControls(item.name), itemOutcome(item, m_options.dryRun)));
    });
    connect(&run, &TrialRun::itemDropped, this, [this](const TrialItem& item, const QString& reason) {
        ++m_item;
        ++m_dropped;
        // A dropped item gets no row on standard output; this line is its only trace there. Its
        // name can be empty when the details were missing, and then the page address stands in for
        // it.
        progress(QStringLiteral("page %1/%2 item %3  %4  %5")
                     .arg(m_page)
                     .arg(m_pageCount)
                     .arg(m_item)
                     .arg(withoutControls(item.name.isEmpty() ? item.pageUrl : item.name), withoutControls(dropOutcome(reason))));
    });

    // The run answers in slots: this loop is the program's until it ends or pauses (a signal).
    QEventLoop loop;
    // Connected before start(), since the run may end while start() is still working.
    connect(&run, &TrialRun::ended, &loop, &QEventLoop::quit);
    connect(&run, &TrialRun::stateChanged, &loop, [&loop](const RunState& state) {
        if (state.phase == RunState::Phase::Paused)
            loop.quit();
    });
    run.start();
    // The loop is entered only when the run is still going. A quit() sent before exec() has no
    // effect, so waiting for a run that ended or paused inside start() would never come back.
    if (run.isActive() && run.state().phase != RunState::Phase::Paused)
        loop.exec();
    // Cleared before the output begins: a signal during the printing or the notification must not
    // try to pause a run that is over.
    m_run = nullptr;
    m_summary = run.summary();
    const bool paused = run.state().phase == RunState::Phase::Paused;

    const QString counts = QStringLiteral("%1 listed, %2 dropped, %3 failed").arg(m_rows.size()).arg(m_dropped).arg(m_failed);
    // The rows go out before the end is judged, so whatever status follows, the items listed so
    // far have been written.
    printListed();
    const QString words = run.endWords();
    // An end the run did not reach by itself leads with what a person needs.
    const RunReport::Stop stop = RunReport::stopOf(run.end(), *m_summary, words);
    m_endReason = stop.words;
    m_lead = stop.lead;
    const int status = [&] {
        // Asked before the run's own end, so a signal decides the status even when the run
        // finished at the same moment. The lead is cleared because the user stopped the run and
        // has nothing to act on.
        if (paused || m_interrupted) {
            m_endReason = QStringLiteral("商品申请已经暂停");
            m_lead.clear();
            progress(QStringLiteral("paused: stopped after page %1 of %2: %3").arg(m_page).arg(m_pageCount).arg(counts));
            return int(ExitInterrupted);
        }
        switch (run.end()) {
        // Reaching the daily limit counts as success: the status is the same as after a full walk,
        // and only the words differ.
        case RunEnd::DailyLimit:
            m_endReason = plainText(Messages::dailyLimitReached());
            progress(QStringLiteral("today's limit of applications is reached: %1").arg(counts));
            return int(ExitWalked);
        case RunEnd::SessionLost:
            progress(QStringLiteral("session expired and logging in again failed"));
            return int(ExitLogin);
        case RunEnd::PersonNeeded:
            // The kept session is removed first, so the next run doesn't take up a session with
            // which the site already asked for a person.
            KeptSession::forget(m_keptFolder, run.account());
            return personNeeded();
        case RunEnd::PagesChanged:
            progress(QStringLiteral("the site's pages could not be read (%1 items in a row); the site may have changed")
                         .arg(RunPolicy::kUnreadableInARow));
            return int(ExitPagesChanged);
        case RunEnd::SiteFailing:
            progress(QStringLiteral("the site kept failing (%1)").arg(withoutControls(words)));
            return int(ExitSiteFailing);
        case RunEnd::SlowedDown:
            progress(QStringLiteral("the site kept asking to slow down (%1); the run stopped").arg(withoutControls(words)));
            return int(ExitSiteFailing);
        case RunEnd::AccountRefused:
            progress(QStringLiteral("the site refused the account: %1").arg(withoutControls(words)));
            return int(ExitRefused);
        case RunEnd::StoreFailed:
            progress(programError(QStringLiteral("the history could not be written, the run stopped: %1").arg(words)));
            return int(ExitSetup);
        case RunEnd::NoPageCount:
            // With words the page did not come: the site said it is not there (HTTP 404).
            progress(words.isEmpty()
                         ? QStringLiteral("no page count: the first list page came without its pager (an empty listing, or the site changed)")
                         : QStringLiteral("no page count: the first list page did not come (%1)").arg(withoutControls(words)));
            return int(ExitNoPageCount);
        case RunEnd::PagesLost:
            // The reason from stopOf() is replaced by one with the numbers of lost pages and
            // items. The status differs from a full walk, so a script can tell that the listing
            // has gaps.
            m_endReason = plainText(Messages::pagesLost(m_summary->lostPages, m_summary->lostItems));
            progress(QStringLiteral("walked every page, but some could not be read (list pages: %1, item pages: %2): %3")
                         .arg(m_summary->lostPages)
                         .arg(m_summary->lostItems)
                         .arg(counts));
            return int(ExitPagesLost);
        case RunEnd::Walked:
        case RunEnd::Abandoned:
        case RunEnd::None:
            break;
        }
        m_endReason = QStringLiteral("采集完所有商品");
        // Any words the run left are added in brackets. With 18 pages and counts of "40 listed, 3
        // dropped, 0 failed" the line reads "all list pages walked (18): 40 listed, 3 dropped, 0
        // failed".
        progress(QStringLiteral("all list pages walked (%1): %2%3")
                     .arg(m_pageCount)
                     .arg(counts, words.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(words)));
        return int(ExitWalked);
    }();
    // Comes after the status is known, because the notification sent from within it needs the
    // reason and the lead set above.
    printSummary();
    return status;
}

// Tells the desktop and the notification address how the program ended, at most once. It can be
// reached twice, from printSummary() and again from exec(), and the second call returns at once.
void CliApp::announceEnd()
{
    if (m_announced)
        return;
    // Set before anything is waited for. The loops below still deliver signals, and a second one
    // calls printSummary() from onSignal(); with the flag already set, that call doesn't start
    // another notification.
    m_announced = true;
    const Notice notice = RunReport::notice(m_summary.value_or(RunSummary()), m_endReason, m_lead, m_runBegan);
    // Quietly nothing without a desktop session.
    if (!m_desktopTold)
        tellDesktop(notice.title, notice.text, DesktopNotice::Urgency::Normal);
    // The settings don't exist yet when a signal ended the run before they were loaded, hence the
    // check. An address given in the options wins over the saved one, and an empty one there turns
    // the web notification off for this run.
    const QString url = m_options.notifyUrl.value_or(m_settings ? m_settings->text(SettingKey::NotifyUrl) : QString()).trimmed();
    if (url.isEmpty())
        return;
    if (m_options.notifyWaitMs) {
        // The current limits are copied and only the notification's time is changed, so the other
        // limits stay as they are. This must be done before the notifier is used.
        NetLimits::Limits limits = NetLimits::current();
        limits.notifyMs = *m_options.notifyWaitMs;
        NetLimits::setForTesting(limits);
    }
    // The run's status is decided: a service that fails or stalls changes nothing of it.
    QString failed;
    {
        WebNotifier notifier;
        QEventLoop loop;
        // An empty detail means success, which is what the check after the block relies on.
        connect(&notifier, &WebNotifier::done, &loop, [&](const QString& detail) {
            failed = detail;
            loop.quit();
        });
        notifier.send(url, notice);
        loop.exec();
    }
    if (failed.isEmpty())
        progress(QStringLiteral("notified %1").arg(WebNotifier::shownAs(url)));
    else
        progress(QStringLiteral("the notification to %1 failed: %2").arg(WebNotifier::shownAs(url), failed));
}

// Shows a desktop notice and waits for the answer. Returns true only when the notifier took it; a
// refusal goes to the log and not to the user, since a machine without a desktop is a normal place
// to run.
bool CliApp::tellDesktop(const QString& title, const QString& text, DesktopNotice::Urgency urgency)
{
    // Waited for, bounded: a notifier the bus starts on demand needs a moment.
    DesktopNotice notice;
    bool shown = false;
    QEventLoop loop;
    connect(&notice, &DesktopNotice::done, &loop, [&](bool taken, const QString& detail) {
        shown = taken;
        if (!taken)
            qDebug().noquote() << "desktop notification not shown:" << detail;
        loop.quit();
    });
    notice.send(title, text, urgency);
    loop.exec();
    return shown;
}

// Prints the closing line once, and nothing when no summary exists, as after a failed login.
// m_summaryPrinted is set only after the announcement: if a second signal comes while that waits,
// onSignal() can still print the summary before it ends the process.
void CliApp::printSummary()
{
    if (!m_summary || m_summaryPrinted)
        return;
    // Told before the summary, which stays the last line.
    announceEnd();
    m_summaryPrinted = true;
    progress(m_summary->line());
}

// Handles the signals the relay passes on. The first one asks for an orderly end and returns, so
// the code it interrupted goes on and finds m_interrupted set. Any later one prints what there is
// and ends the process from here.
void CliApp::onSignal(int count)
{
    m_interrupted = true;
    // There is a run only during walk(). Before and after it the flag alone does the work, and the
    // waiting loops of the login listen to the relay themselves.
    if (m_run)
        m_run->requestPause();
    if (count == 1) {
        progress(QStringLiteral("interrupted: the current item finishes, then the listed items are printed "
                                "(a second signal stops at once)"));
        return;
    }
    progress(QStringLiteral("interrupted again: stopping at once"));
    m_announced = true;   // no waiting on a push service either
    // Both calls are harmless if the normal ending had already begun: what was printed is not
    // printed again. During the walk they put out the rows and counts gathered so far.
    printListed();
    printSummary();
    ProcessExit::endProcess(ExitInterrupted);
}

// Writes the gathered rows to standard output once, in the asked format. The flag is set before
// writing, so a failed attempt is not repeated, which could leave half a listing followed by a
// whole one.
void CliApp::printListed()
{
    if (m_printed)
        return;
    m_printed = true;
    if (!writeTo(stdout, formatRows(m_options.format, m_rows))) {
        // Copied at once, because the calls that build the message could overwrite errno.
        const int error = errno;
        const QString why = g_outputClosed ? QStringLiteral("it was closed when the program started")
                                           : QString::fromLocal8Bit(std::strerror(error));
        progress(programError(QStringLiteral("the listed items could not be written to standard output (%1)").arg(why)));
        m_outputLost = true;
    }
}

// Takes the program from its raw arguments to the exit status. Options and password are dealt with
// before Qt starts, so help, version and usage errors need neither a display nor the log. The
// closed flags are stored first, because writeTo() looks at them for each line.
int runCli(int argc, char** argv, ClosedStreams closed)
{
    g_outputClosed = closed.output;
    g_errorLost = closed.error;
    // First of all: a signal from here on ends the program as cleanly as one during the run.
    installSignalHandlers();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParseResult parsed = parseOptions(arguments);
    if (!parsed.ok()) {
        progress(programError(parsed.error));
        return ExitUsage;
    }
    if (parsed.options.help) {
        writeTo(stdout, helpText());
        return ExitWalked;
    }
    if (parsed.options.version) {
        writeTo(stdout, versionText());
        return ExitWalked;
    }
    std::optional<QString> password;
    if (parsed.options.passwordEnv) {
        const QByteArray name = parsed.options.passwordEnv->toLocal8Bit();
        // A variable that is set but empty passes this check. It then counts as a given, empty
        // password, so the saved one is not used and exec() needs a kept session to go on.
        if (!qEnvironmentVariableIsSet(name.constData())) {
            progress(programError(QStringLiteral("--password-env: %1 is not set").arg(*parsed.options.passwordEnv)));
            return ExitUsage;
        }
        password = qEnvironmentVariable(name.constData());
        // Unsetting only drops the pointer: the value would stay readable in the process's
        // original environment block (/proc/<pid>/environ) for the whole run. Wipe it first.
        if (char* value = std::getenv(name.constData())) {
            for (volatile char* p = value; *p; ++p)
                *p = '\0';
        }
        // The browser engine's helper processes inherit the environment; the password stays here.
        qunsetenv(name.constData());
    }
    if (parsed.options.passwordFile) {
        QString fromFile;
        bool interrupted = false;
        const int waitMs = parsed.options.passwordWaitMs.value_or(kPasswordWaitMs);
        // Reading the file may wait, up to waitMs, and a signal can end that wait. An interruption
        // also comes back as a problem text, so the flag tells the two apart: a real problem is a
        // usage error, an interruption gets the usual empty listing and summary.
        if (const QString problem = readPasswordFile(*parsed.options.passwordFile, &fromFile, waitMs, &interrupted);
            !problem.isEmpty()) {
            progress(programError(problem));
            if (!interrupted)
                return ExitUsage;
            // Nothing was listed; say so in the asked form, with the counts.
            writeTo(stdout, formatRows(parsed.options.format, {}));
            progress(RunSummary().line());
            return ExitInterrupted;
        }
        password = fromFile;
    }

    // Without an X11 or Wayland display Qt's usual platform plugin can't start, so the offscreen
    // one is chosen, unless the user named a platform. It must be set before QGuiApplication is
    // built, which reads it then.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Only the program name: the toolkit must not read its own options out of the user's values.
    int qtArgc = 1;
    // The list ends with a null pointer, like a real argv. Qt keeps references to both the count
    // and the array, so they are locals that outlive app.
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    // Closing a last window would otherwise end the event loops this program waits in.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    UserFolders::prepare();
    installLogHandler();
    qDebug() << "cli_start" << formatName(parsed.options.format) << parsed.options.dryRun;
    // Before the settings are read: they may hold sealed values. Nothing else is under way yet,
    // so the program waits for the keyring's answer here.
    bool keyKnown = false;
    QEventLoop keyring;
    // The answer may come before open() returns. Then keyKnown is already true and the loop is not
    // entered, since the quit() it got before exec() would be lost and the wait would never end.
    Keyring::open(Keyring::kHeadlessWaitMs, [&] {
        keyKnown = true;
        keyring.quit();
    });
    if (!keyKnown)
        keyring.exec();

    // Declared after app, so it is destroyed first: its relay and settings go while the
    // application object still exists.
    CliApp cli(parsed.options, password);
    const int status = cli.exec();
    // A run that went well but whose results were lost has not done what was asked.
    return status == ExitWalked && cli.outputLost() ? int(ExitOutput) : status;
}

}
