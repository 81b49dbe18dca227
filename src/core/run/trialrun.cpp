#include "core/run/trialrun.h"
#include "core/base/clock.h"
#include "core/net/netlimits.h"
#include "core/net/sitecall.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>
#include <utility>

namespace {
const char kUnreadable[] = "shangpin_info_has_empty_soquit";
constexpr int kBusyRetryMs = 50;   // how often a busy history file is tried again

// Whether any "*"-separated keyword of the field occurs in the name (blank parts never match).
bool containsKeyword(const QString& name, const QString& field)
{
    const QStringList parts = field.trimmed().split(QLatin1Char('*'), Qt::KeepEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        if (!part.isEmpty() && name.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The site gave nothing to go by: no whole answer, or a server's or gateway's error.
bool noAnswer(const SiteAnswer& a)
{
    return !a.whole() || a.httpStatus >= 500 || a.httpStatus == 408 || a.httpStatus == 429;
}

using Phase = RunState::Phase;
using Wait = RunState::Wait;
using Kind = ApplicationVerdict::Kind;
}

bool RunState::awaitsSite() const
{
    const Phase p = phase == Phase::Pausing ? finishing : phase;
    return p == Phase::ReadingList || p == Phase::ReadingItem || p == Phase::Applying || p == Phase::CheckingSession
        || p == Phase::LoggingInAgain;
}

TrialRun::TrialRun(WebSession* session, RunParameters parameters, QObject* parent)
    : QObject(parent)
    , m_p(std::move(parameters))
    , m_historyDb(m_p.history, true)
    , m_session(std::make_unique<WebSession::Hold>(session))
    , m_account(session ? session->account() : QString())
    , m_ledger(m_p.choices.backoffFirstMs, m_p.choices.backoffMaxMs)
    , m_pacer(m_p.choices.delayMs)
{
    m_wait.setSingleShot(true);
    // A wait is a promise of at least this long (the delay between applications): a coarse
    // timer may fire a few percent early.
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        if (Step step = std::exchange(m_afterWait, {}))
            go(std::move(step));
    });
}

TrialRun::~TrialRun()
{
    if (m_abandon)
        std::exchange(m_abandon, {})();
    // Gone with an application out (the window closed meanwhile): settled now, not at the
    // next start.
    settleLeftSlot();
}

WebSession* TrialRun::session() const
{
    return m_session ? m_session->get() : nullptr;
}

void TrialRun::setState(Phase phase, int ms)
{
    RunState s;
    s.phase = phase;
    s.ms = ms;
    m_state = s;
    Q_EMIT stateChanged(m_state);
}

void TrialRun::go(Step step)
{
    if (m_state.phase == Phase::Ended)
        return;
    if (m_pauseAsked) {
        qDebug() << "停止所有操作11";
        m_next = std::move(step);
        setState(Phase::Paused);
        return;
    }
    step();
}

void TrialRun::waitThen(Wait why, int ms, Step step, const QString& words, int failures)
{
    if (m_state.phase == Phase::Ended)
        return;
    if (ms <= 0) {
        go(std::move(step));
        return;
    }
    if (m_pauseAsked) {
        // Resumed later, the rest of the wait is still owed to the site.
        m_next = [this, why, ms, step = std::move(step), words, failures]() mutable {
            waitThen(why, ms, std::move(step), words, failures);
        };
        setState(Phase::Paused);
        return;
    }
    RunState s;
    s.phase = Phase::Waiting;
    s.wait = why;
    s.ms = ms;
    s.words = words;
    s.failures = failures;
    m_state = s;
    m_afterWait = std::move(step);
    m_waitClock.start();
    Q_EMIT stateChanged(m_state);
    // Told first, then spent: tests take the time of a wait over (AppClock); another
    // program's lock is real time.
    const int spent = why == Wait::Database ? ms : AppClock::spend(ms);
    if (m_state.phase == Phase::Waiting)
        m_wait.start(qMax(0, spent));
}

void TrialRun::store(std::function<History::Result()> op, Step then)
{
    const History::Result r = op();
    if (r.done()) {
        m_busySince.invalidate();
        then();
        return;
    }
    if (r.busy()) {
        if (!m_busySince.isValid())
            m_busySince.start();
        if (m_busySince.elapsed() < m_p.lockWaitMs) {
            waitThen(Wait::Database, kBusyRetryMs, [this, op = std::move(op), then = std::move(then)]() mutable {
                store(std::move(op), std::move(then));
            });
            return;
        }
        qWarning() << "history locked past" << m_p.lockWaitMs << "ms";
    }
    // The run never goes on unrecorded: what it applied for would be applied for again.
    finish(RunEnd::StoreFailed, r.error);
}

void TrialRun::finish(RunEnd end, const QString& words)
{
    if (m_state.phase == Phase::Ended)
        return;   // the first reason stands
    settleLeftSlot();
    m_wait.stop();
    m_afterWait = {};
    m_next = {};
    if (m_abandon)
        std::exchange(m_abandon, {})();
    m_end = end;
    m_endWords = words;
    qDebug() << "run ended" << int(end) << words << m_summary.line();
    // A session let go meanwhile (a newer login) goes now, not when this run object does.
    m_session.reset();
    setState(Phase::Ended);
    Q_EMIT ended(end);
}

void TrialRun::settleLeftSlot()
{
    if (m_slot.outcome != History::Slot::Taken)
        return;
    // The run ends with a place not settled (abandoned, the history failed): one that went
    // out may have been taken and counts, one that never went out is given back. Either way
    // the item is free again. Once, without waiting: a place left now is settled by the next
    // start.
    const History::Slot left = std::exchange(m_slot, History::Slot());
    const History::Result r = m_sends > 0 ? History::recordLost(m_historyDb, left) : History::releaseSlot(m_historyDb, left);
    if (!r.done())
        qWarning() << "the place of" << m_item.id << "stays as it is:" << r.error;
}

bool TrialRun::limitActive() const
{
    return !m_p.choices.dryRun && m_p.choices.dailyMax > 0;
}

void TrialRun::start()
{
    if (m_state.phase != Phase::Idle)
        return;
    qDebug() << "start_ShenQing_MiaoluPage";
    qDebug() << "m_fenleiId" << m_p.choices.categoryId;
    qDebug() << "m_paixu_type" << m_p.choices.sortKind;
    qDebug() << "m_paixu_DescOrAsc" << m_p.choices.sortOrder;
    setState(Phase::Starting);
    Q_EMIT runStarted(m_account);
    // The history as it stands when the run starts (a dry run reads it too); a database
    // that can't be read stops the run rather than apply for everything again.
    auto walk = [this] {
        m_firstAddress = ListPage::fillTemplate(m_p.choices.listTemplate, m_p.choices.sortOrder, m_p.choices.categoryId,
                                                m_p.choices.sortKind);
        qDebug() << "moban_url" << m_firstAddress;
        m_page = 1;
        go([this] { readList(); });
    };
    auto limit = [this, walk] {
        if (!limitActive()) {
            walk();
            return;
        }
        auto today = std::make_shared<int>(0);
        store([this, today] { return History::countOn(m_historyDb, m_account, AppClock::today(), today.get()); },
              [this, today, walk] {
                  if (*today >= m_p.choices.dailyMax)
                      finish(RunEnd::DailyLimit);
                  else
                      walk();
              });
    };
    if (m_p.choices.reapply) {
        limit();
        return;
    }
    auto ids = std::make_shared<QSet<QString>>();
    store([this, ids] { return History::recordedIds(m_historyDb, m_account, ids.get()); },
          [this, ids, limit] {
              m_history = *ids;
              limit();
          });
}

void TrialRun::requestPause()
{
    if (!isActive() || m_pauseAsked || m_state.phase == Phase::Paused)
        return;
    m_pauseAsked = true;
    if (m_state.phase == Phase::Waiting) {
        // A wait holds nothing at the site: it ends now, and the rest of it is owed on resume.
        const RunState waited = m_state;
        const int left = int(qMax<qint64>(0, waited.ms - m_waitClock.elapsed()));
        m_wait.stop();
        Step step = std::exchange(m_afterWait, {});
        m_next = [this, waited, left, step = std::move(step)]() mutable {
            waitThen(waited.wait, left, std::move(step), waited.words, waited.failures);
        };
        setState(Phase::Paused);
        return;
    }
    const Phase under = m_state.phase;
    RunState s = m_state;
    s.phase = Phase::Pausing;
    s.finishing = under;
    m_state = s;
    Q_EMIT stateChanged(m_state);
}

void TrialRun::resume()
{
    if (m_state.phase == Phase::Pausing) {
        // Asked to go on before the request finished: nothing stopped.
        m_pauseAsked = false;
        RunState s = m_state;
        s.phase = s.finishing;
        s.finishing = Phase::Idle;
        m_state = s;
        Q_EMIT stateChanged(m_state);
        return;
    }
    if (m_state.phase != Phase::Paused)
        return;
    m_pauseAsked = false;
    if (Step next = std::exchange(m_next, {}))
        next();
}

void TrialRun::abandon()
{
    finish(RunEnd::Abandoned);
}

// The list pages -------------------------------------------------------------------------

void TrialRun::readList()
{
    const QString url = ListPage::pageAddress(m_firstAddress, m_page);
    qDebug() << QStringLiteral("page%1_url").arg(m_page) << url;
    Q_EMIT pageStarted(m_page);
    SiteRequest request;
    request.url = QUrl(url);
    request.limitMs = NetLimits::current().pageFetchMs;
    request.maxBytes = NetLimits::current().pageMaxBytes;
    setState(Phase::ReadingList, request.limitMs);
    QPointer<SiteCall> call = SiteCall::start(SiteCall::withoutCookies(), request, this, [this](const SiteAnswer& answer) {
        m_abandon = {};
        listAnswered(answer);
    });
    m_abandon = [call] {
        if (call)
            call->abandon();
    };
}

void TrialRun::listAnswered(const SiteAnswer& answer)
{
    if (m_state.phase == Phase::Ended)
        return;
    const ListPageVerdict v = ListPage::judge(answer, m_page);
    switch (v.kind) {
    case ListPageVerdict::Kind::Read: {
        m_ledger.listRead();
        siteAnswered();
        m_tries = 0;
        qDebug() << "allpagestr" << v.total;
        const int total = ListPage::pagesToWalk(v.total, m_p.choices.pageLimit, m_p.choices.pageLimitText);
        if (total < 1) {
            qDebug() << "总页数小于2,因此退出";
            finish(RunEnd::NoPageCount);
            return;
        }
        if (total != m_total) {
            if (m_total == 0)
                qDebug() << QStringLiteral("getShangPin_MiaoluInfo%1").arg(total);
            m_total = total;
            Q_EMIT pageCountKnown(total);
        }
        qDebug() << QStringLiteral("当前页面商品总数为%1").arg(v.parts.size() + 1);
        // A later page that holds only items met before: the site serves its listing again
        // (a clamped page number): the listing has ended.
        bool fresh = v.parts.isEmpty();
        for (const QString& part : v.parts) {
            const QString id = ListPage::itemId(part);
            if (id.isEmpty() || !m_seen.contains(id)) {
                fresh = true;
                break;
            }
        }
        if (!fresh && m_page > 1) {
            qDebug() << "list page repeats the listing: it ended at page" << m_page;
            endOfWalk();
            return;
        }
        m_itemsMet += int(v.parts.size());
        m_parts = v.parts;
        m_index = 0;
        nextItem();
        return;
    }
    case ListPageVerdict::Kind::PastEnd:
        siteAnswered();
        qDebug() << "list page past the end: the listing ended at page" << m_page;
        endOfWalk();
        return;
    case ListPageVerdict::Kind::NoPager:
        if (m_page == 1 && m_total == 0) {
            qDebug() << "没有找到总页数,因此退出";
            finish(RunEnd::NoPageCount);
            return;
        }
        break;
    case ListPageVerdict::Kind::Lost:
        break;
    }
    const QString why = v.kind == ListPageVerdict::Kind::NoPager ? QStringLiteral("no pager") : v.why;
    qDebug() << "list page did not come" << m_page << why;
    // The site's word that the page is not there (404, 410, ...) is not asked again; a busy
    // site's (408, 429) and a gateway's are.
    const int status = answer.whole() ? answer.httpStatus : 0;
    const bool refused = status >= 400 && status < 500 && status != 408 && status != 429;
    if (refused && m_total == 0) {
        finish(RunEnd::NoPageCount, why);
        return;
    }
    if (noAnswer(answer))
        siteSilent(why);
    else
        siteAnswered();
    const LedgerStep step = m_ledger.listLost(why);
    if (step.stop != RunEnd::None) {
        finish(step.stop, step.words);
        return;
    }
    // The same page again after a wait; without a page count the first one is never given up.
    if (refused)
        m_tries = RunPolicy::kListPageTries;
    if (++m_tries < RunPolicy::kListPageTries || m_total == 0) {
        waitThen(Wait::BackOff, step.waitMs, [this] { readList(); }, why, step.inARow);
        return;
    }
    m_tries = 0;
    ++m_summary.lostPages;
    Q_EMIT listPageLost(m_page, why);
    Q_EMIT summaryChanged(m_summary);
    nextPage(step.waitMs, why, step.inARow);
}

void TrialRun::nextPage(int waitMs, const QString& why, int failures)
{
    if (m_page >= m_total) {
        endOfWalk();
        return;
    }
    ++m_page;
    waitThen(Wait::BackOff, waitMs, [this] { readList(); }, why, failures);
}

void TrialRun::siteSilent(const QString& why)
{
    ++m_silentInARow;
    m_silentWhy = why;
}

void TrialRun::siteAnswered()
{
    m_silentInARow = 0;
    m_silentWhy.clear();
}

void TrialRun::endOfWalk()
{
    qDebug() << "isShenQingAllPage" << m_summary.line();
    // The pages were never reached: the site went away before the walk's end, and no answer
    // came since. That is a failing site, not a walk that lost a few pages on its way.
    if (m_summary.lostSome() && m_silentInARow >= RunPolicy::kSilentAtTheEnd) {
        qDebug() << "the site stopped answering before the walk's end" << m_silentInARow << m_silentWhy;
        finish(RunEnd::SiteFailing, m_silentWhy);
        return;
    }
    finish(m_summary.lostSome() ? RunEnd::PagesLost : RunEnd::Walked,
           m_itemsMet == 0 ? QStringLiteral("no item on any list page") : QString());
}

// The items of a page ---------------------------------------------------------------------

void TrialRun::nextItem()
{
    // Items decided without a request (skipped) follow one another here, without recursion.
    while (m_index < m_parts.size()) {
        const QString part = m_parts.at(m_index);
        qDebug() << "循环里运行到id_以及总共数量" << m_index << m_parts.size() + 1;
        if (part.isEmpty()) {
            ++m_index;
            continue;
        }
        Q_EMIT itemStarted(m_index + 1, int(m_parts.size()));
        m_itemTimer.start();
        m_item = itemOfPart(part, m_p.choices.rootUrl);
        m_itemLoginChecked = false;
        m_applyLoggedIn = false;
        m_sends = 0;
        m_sendsNotTaken = 0;
        m_slot = History::Slot();
        qDebug() << "urlurl" << m_item.pageUrl;
        qDebug() << "shangid" << m_item.id;
        qDebug() << "xxx" << QTime::currentTime().toString(QStringLiteral("hh::mm:sss"));
        // One application per item and run, whichever page lists it again. A skipped item is
        // no page of the site, so it breaks a row of unreadable ones.
        const bool metBefore = !m_item.id.isEmpty() && m_seen.contains(m_item.id);
        if (!m_item.id.isEmpty())
            m_seen.insert(m_item.id);
        if (metBefore || m_history.contains(m_item.id)) {
            qDebug() << (metBefore ? "met before in this run, skipped" : "applied before, skipped") << m_item.id;
            ++m_summary.skipped;
            m_ledger.readable();
            Q_EMIT itemSkipped(m_item, metBefore ? Skip::MetBefore : Skip::Recorded);
            Q_EMIT summaryChanged(m_summary);
            ++m_index;
            continue;
        }
        go([this] { readItem(); });
        return;
    }
    nextPage(0);
}

void TrialRun::afterItem(int waitMs, Wait why, const QString& words, int failures)
{
    ++m_index;
    waitThen(why, waitMs, [this] { nextItem(); }, words, failures);
}

void TrialRun::readItem()
{
    const NetLimits::Limits& limits = NetLimits::current();
    setState(Phase::ReadingItem, limits.itemPageLoadMs);
    auto answered = [this](const SiteAnswer& answer) {
        m_abandon = {};
        itemAnswered(answer, false);
    };
    if (WebSession* s = session()) {
        // The engine is needed only for a page whose name the sent HTML lacks.
        m_abandon = s->readPage(m_item.pageUrl, &ItemPage::hasName, this, answered);
        return;
    }
    SiteRequest request;
    request.url = QUrl(m_item.pageUrl);
    request.limitMs = limits.pageFetchMs;
    request.maxBytes = limits.pageMaxBytes;
    QPointer<SiteCall> call = SiteCall::start(SiteCall::withoutCookies(), request, this, answered);
    m_abandon = [call] {
        if (call)
            call->abandon();
    };
}

void TrialRun::itemAnswered(const SiteAnswer& answer, bool withoutSession)
{
    if (m_state.phase == Phase::Ended)
        return;
    m_itemUnanswered = noAnswer(answer);
    const ItemPageVerdict v = ItemPage::judge(answer, m_p.loginUrl);
    if (!withoutSession) {
        // A page that did not come, or one without the name, is read once more without the
        // session; an answer the site gave with an error status stands.
        const bool errorStatus = answer.whole() && answer.httpStatus >= 400;
        if (v.kind != ItemPageVerdict::Kind::LoginPage && v.details.name.isEmpty() && !errorStatus
            && v.kind != ItemPageVerdict::Kind::Read) {
            qDebug() << "getsource_first_fail_chongxin_get_source";
            m_firstVerdict = v;
            m_firstWasWhole = answer.whole();
            SiteRequest request;
            request.url = QUrl(m_item.pageUrl);
            request.limitMs = NetLimits::current().pageFetchMs;
            request.maxBytes = NetLimits::current().pageMaxBytes;
            go([this, request] {
                setState(Phase::ReadingItem, request.limitMs);
                QPointer<SiteCall> call = SiteCall::start(SiteCall::withoutCookies(), request, this, [this](const SiteAnswer& again) {
                    m_abandon = {};
                    itemAnswered(again, true);
                });
                m_abandon = [call] {
                    if (call)
                        call->abandon();
                };
            });
            return;
        }
        itemJudged(v);
        return;
    }
    // The second read counts when it found the name, or when the first brought no page at all.
    if (!v.details.name.isEmpty() || !m_firstWasWhole)
        itemJudged(v);
    else
        itemJudged(m_firstVerdict);
}

void TrialRun::itemJudged(const ItemPageVerdict& v)
{
    if (v.kind == ItemPageVerdict::Kind::LoginPage && !m_itemLoginChecked) {
        // The session may be gone: the site's own page decides, and a new login reads it again.
        m_itemLoginChecked = true;
        qDebug() << "item page shows the login:" << v.why;
        checkSession([this, v](LoginPage::Check check) {
            if (check == LoginPage::Check::LoggedOut) {
                logInAgain([this] { go([this] { readItem(); }); }, QStringLiteral("session lost"));
                return;
            }
            ItemPageVerdict lost = v;
            lost.kind = ItemPageVerdict::Kind::Lost;
            itemJudged(lost);
        });
        return;
    }
    if (v.kind == ItemPageVerdict::Kind::Lost || v.kind == ItemPageVerdict::Kind::LoginPage) {
        qDebug() << "item page lost" << m_item.pageUrl << v.why;
        if (m_itemUnanswered)
            siteSilent(v.why);
        else
            siteAnswered();
        ++m_summary.lostItems;
        Q_EMIT itemLost(m_item, v.why);
        Q_EMIT summaryChanged(m_summary);
        const LedgerStep step = m_ledger.itemLost(v.why);
        if (step.stop != RunEnd::None) {
            finish(step.stop, step.words);
            return;
        }
        afterItem(step.waitMs, Wait::BackOff, v.why, step.inARow);
        return;
    }
    m_ledger.itemPageCame();
    siteAnswered();
    m_item.name = v.details.name;
    m_item.thumbnail = v.details.thumbnail;
    m_item.value = v.details.value;
    m_item.refund = v.details.refund;
    m_item.copies = v.details.copies;
    m_item.applicants = v.details.applicants;
    m_item.link = v.details.link;
    Q_EMIT itemRead(m_item);
    qDebug() << "name_" << m_item.name;
    qDebug() << "suonuetu_" << m_item.thumbnail;
    qDebug() << "shangpValue_" << m_item.value;
    qDebug() << "fanhuanValue_" << m_item.refund;
    qDebug() << "shiyongFenshu_" << m_item.copies;
    qDebug() << "shangUrl_" << m_item.link;

    const QString reason = dropReason(m_item, m_p.choices, m_p.live ? m_p.live() : LiveFilters());
    if (!reason.isEmpty()) {
        qDebug() << reason;
        if (reason == QLatin1String(kUnreadable)) {
            // A whole page of the site without the details: 5 in a row, and its layout changed.
            ++m_summary.unreadable;
            Q_EMIT itemDropped(m_item, reason);
            Q_EMIT summaryChanged(m_summary);
            if (m_ledger.unreadable()) {
                finish(RunEnd::PagesChanged, QStringLiteral("%1 item pages in a row without their details").arg(RunPolicy::kUnreadableInARow));
                return;
            }
        } else {
            ++m_summary.filtered;
            m_ledger.readable();
            Q_EMIT itemDropped(m_item, reason);
            Q_EMIT summaryChanged(m_summary);
        }
        afterItem(0);
        return;
    }
    m_ledger.readable();
    if (m_p.choices.dryRun) {
        ++m_summary.wouldApply;
        Q_EMIT itemListed(m_item, m_itemTimer);
        Q_EMIT summaryChanged(m_summary);
        afterItem(0);
        return;
    }
    applyFor();
}

// The application ------------------------------------------------------------------------

void TrialRun::applyFor()
{
    // The delay counts from the previous answer; a pause asked for meanwhile sends nothing.
    waitThen(Wait::Delay, m_pacer.waitBefore(), [this] { takeSlot(); });
}

void TrialRun::takeSlot()
{
    // The place in today's count is taken before the application goes out, so every run
    // and process on the machine counts it at once; with it the item is reserved, and the
    // history is asked in the same step: another run of the account (the window, a
    // scheduled run) may have applied for it since, or be sending it now.
    store([this] {
        return History::takeSlot(m_historyDb, m_account, m_item.id, limitActive() ? m_p.choices.dailyMax : 0,
                                 AppClock::today(), &m_slot, m_p.choices.reapply);
    },
          [this] {
              switch (m_slot.outcome) {
              case History::Slot::Taken:
                  go([this] { send(); });
                  return;
              case History::Slot::LimitReached:
                  qDebug() << "daily limit reached before" << m_item.id;
                  m_slot = History::Slot();
                  finish(RunEnd::DailyLimit);
                  return;
              case History::Slot::Recorded:
              case History::Slot::Reserved: {
                  const bool recorded = m_slot.outcome == History::Slot::Recorded;
                  qDebug() << (recorded ? "applied for since the run began, skipped" : "another run is sending it, skipped")
                           << m_item.id;
                  m_slot = History::Slot();
                  ++m_summary.skipped;
                  if (recorded)
                      m_history.insert(m_item.id);
                  Q_EMIT itemSkipped(m_item, recorded ? Skip::Recorded : Skip::SentByAnotherRun);
                  Q_EMIT summaryChanged(m_summary);
                  afterItem(0);
                  return;
              }
              }
          });
}

void TrialRun::send()
{
    setState(Phase::Applying, NetLimits::current().applyReplyMs);
    ++m_sends;
    WebSession* s = session();
    if (!s) {
        QTimer::singleShot(0, this, [this] {
            SiteAnswer none;
            none.error = QStringLiteral("no session");
            applyAnswered(none);
        });
        return;
    }
    m_abandon = s->apply(m_item.id, m_p.phrase ? m_p.phrase() : QString(), this, [this](const SiteAnswer& answer) {
        m_abandon = {};
        applyAnswered(answer);
    });
}

void TrialRun::applyAnswered(const SiteAnswer& answer)
{
    if (m_state.phase == Phase::Ended)
        return;
    m_pacer.answered();
    ApplicationVerdict v = session() ? ApplyAnswer::judge(answer, m_p.loginUrl, m_p.choices.refusalWords)
                                     : ApplicationVerdict{Kind::Failed, QStringLiteral("no session")};
    qDebug() << "apply_answer" << m_item.id << answer.httpStatus << int(v.kind) << v.message;
    if (v.kind == Kind::MayBeLoggedOut) {
        const ApplicationVerdict first = v;
        checkSession([this, first](LoginPage::Check check) {
            switch (check) {
            case LoginPage::Check::LoggedIn:
                // The site still shows the session logged in: this item was refused, nothing more.
                qDebug() << "logged in still: a refusal of the item" << first.message;
                settle({Kind::RefusedItem, first.message}, m_ledger.answered({Kind::RefusedItem, first.message}, m_item.id));
                return;
            case LoginPage::Check::Unknown:
                settle({Kind::Failed, first.message}, m_ledger.answered({Kind::Failed, first.message}, m_item.id));
                return;
            case LoginPage::Check::LoggedOut:
                if (m_applyLoggedIn) {
                    // Logged in again, and still out: the site won't keep this session.
                    if (WebSession* s = session())
                        s->reportLost();
                    settle({Kind::MayBeLoggedOut, QStringLiteral("session lost")}, LedgerStep{0, 0, false, RunEnd::SessionLost, {}});
                    return;
                }
                m_applyLoggedIn = true;
                ++m_sendsNotTaken;   // the site showed the session logged out: it took nothing
                logInAgain([this] { go([this] { send(); }); }, QStringLiteral("session lost"));
                return;
            }
        });
        return;
    }
    // "已申请" for an item this run sent already, not in the history then, and not refused on
    // the way: that send was taken.
    if (v.kind == Kind::Already && m_sends - m_sendsNotTaken > 1 && !m_history.contains(m_item.id)) {
        qDebug() << "already, after an earlier send of this run: counted as applied" << m_item.id;
        v.kind = Kind::Applied;
    }
    if (noAnswer(answer))
        siteSilent(v.message);
    else
        siteAnswered();
    const LedgerStep step = m_ledger.answered(v, m_item.id);
    if (step.retry) {
        // The same item again once the site had its rest; its place in the count stays taken.
        qDebug() << "slow down asked, the same item again after" << step.waitMs << m_item.id;
        ++m_sendsNotTaken;
        waitThen(Wait::SlowDown, step.waitMs, [this] { send(); }, v.message, step.inARow);
        return;
    }
    settle(v, step);
}

void TrialRun::settle(const ApplicationVerdict& v, const LedgerStep& step)
{
    // Whether the place taken in today's count stays: it does for an accepted application and
    // for one whose answer never came (the site may have taken it); every other answer gives
    // it back. This is the one place that decides it.
    std::function<History::Result()> slot;
    switch (v.kind) {
    case Kind::Applied:
        m_item.status = QStringLiteral("申请成功");
        m_item.answer = TrialItem::Answer::Applied;
        ++m_summary.applied;
        slot = [this] { return History::recordAccepted(m_historyDb, m_slot, m_account, m_item.id, AppClock::today()); };
        break;
    case Kind::Already:
        m_item.status = QStringLiteral("已申请");
        m_item.answer = TrialItem::Answer::Already;
        ++m_summary.already;
        slot = [this] { return History::recordAlready(m_historyDb, m_slot, m_account, m_item.id, AppClock::today()); };
        break;
    case Kind::RefusedItem:
    case Kind::AccountCandidate:
    case Kind::AccountBanned:
    case Kind::SlowDown:
        m_item.status = v.message;
        m_item.answer = TrialItem::Answer::Refused;
        ++m_summary.refused;
        slot = [this] { return History::releaseSlot(m_historyDb, m_slot); };
        break;
    case Kind::Unknown:
        m_item.status.clear();
        m_item.answer = TrialItem::Answer::Failed;
        m_item.failure = QStringLiteral("no answer, it may have been taken");
        ++m_summary.failed;
        slot = [this] { return History::recordLost(m_historyDb, m_slot); };
        break;
    case Kind::Failed:
    case Kind::MayBeLoggedOut:
        m_item.status.clear();
        m_item.answer = TrialItem::Answer::Failed;
        m_item.failure = v.message;
        ++m_summary.failed;
        slot = [this] { return History::releaseSlot(m_historyDb, m_slot); };
        break;
    }
    store(std::move(slot), [this, v, step] {
        m_slot = History::Slot();   // settled
        if (v.kind == Kind::Applied || v.kind == Kind::Already)
            m_history.insert(m_item.id);
        qDebug() << "yyy" << QTime::currentTime().toString(QStringLiteral("hh::mm:sss"));
        qDebug() << "state_" << m_item.status;
        qDebug() << "every_url" << m_item.pageUrl << m_item.id;
        Q_EMIT itemListed(m_item, m_itemTimer);
        Q_EMIT summaryChanged(m_summary);
        if (step.stop != RunEnd::None) {
            finish(step.stop, step.words);
            return;
        }
        auto carryOn = [this, v, step] {
            const Wait why = v.kind == Kind::SlowDown ? Wait::SlowDown : Wait::BackOff;
            afterItem(step.waitMs, why, v.kind == Kind::SlowDown ? v.message : m_item.failure, step.inARow);
        };
        if (v.kind != Kind::Applied || !limitActive()) {
            carryOn();
            return;
        }
        // Read again each time: other runs count, and the day may have changed.
        auto today = std::make_shared<int>(0);
        store([this, today] { return History::countOn(m_historyDb, m_account, AppClock::today(), today.get()); },
              [this, today, carryOn] {
                  if (*today >= m_p.choices.dailyMax)
                      finish(RunEnd::DailyLimit);
                  else
                      carryOn();
              });
    });
}

void TrialRun::checkSession(std::function<void(LoginPage::Check)> then)
{
    WebSession* s = session();
    if (!s) {
        then(LoginPage::Check::Unknown);
        return;
    }
    go([this, s, then = std::move(then)] {
        setState(Phase::CheckingSession, NetLimits::current().itemPageLoadMs);
        m_abandon = s->checkLogin(this, [this, then](LoginPage::Check check) {
            m_abandon = {};
            then(check);
        });
    });
}

void TrialRun::logInAgain(Step again, const QString& lostWords)
{
    WebSession* s = session();
    go([this, s, again = std::move(again), lostWords] {
        qDebug() << "session expired, logging in again";
        setState(Phase::LoggingInAgain, NetLimits::current().loginMs);
        auto connections = std::make_shared<QList<QMetaObject::Connection>>();
        auto done = [this, s, connections, again, lostWords](bool ok) {
            for (const QMetaObject::Connection& c : std::as_const(*connections))
                disconnect(c);
            m_abandon = {};
            if (ok) {
                again();
                return;
            }
            // An item's place in today's count goes back: nothing of it was taken.
            const bool person = s->failure() == WebSession::Failure::NeedsPerson;
            s->reportLost();
            m_item.status.clear();
            m_item.answer = TrialItem::Answer::Failed;
            m_item.failure = lostWords;
            const RunEnd end = person ? RunEnd::PersonNeeded : RunEnd::SessionLost;
            if (m_state.phase == Phase::Ended)
                return;
            if (m_slot.outcome == History::Slot::Taken && m_sends > 0) {
                ++m_summary.failed;
                const History::Slot slot = std::exchange(m_slot, History::Slot());
                store([this, slot] { return History::releaseSlot(m_historyDb, slot); }, [this, end] {
                    Q_EMIT itemListed(m_item, m_itemTimer);
                    Q_EMIT summaryChanged(m_summary);
                    finish(end);
                });
                return;
            }
            finish(end);
        };
        if (!s || !s->loginAgain()) {
            QTimer::singleShot(0, this, [done] { done(false); });
            return;
        }
        connections->append(connect(s, &WebSession::renewed, this, [done] { done(true); }));
        connections->append(connect(s, &WebSession::renewalFailed, this, [done] { done(false); }));
        connections->append(connect(s, &QObject::destroyed, this, [done] { done(false); }));
        m_abandon = [connections] {
            for (const QMetaObject::Connection& c : std::as_const(*connections))
                QObject::disconnect(c);
        };
    });
}

// What the run reads of an item ----------------------------------------------------------

TrialItem TrialRun::itemOfPart(const QString& part, const QString& rootUrl)
{
    TrialItem item;
    const QString path = ListPage::itemPath(part);
    item.id = QString(path).remove(QLatin1String(".html"));
    item.pageUrl = WebSession::siteUrl(rootUrl, path).toString();
    return item;
}

QString TrialRun::dropReason(const TrialItem& item, const RunChoices& choices, const LiveFilters& live)
{
    if (item.name.isEmpty() || item.thumbnail.isEmpty() || item.refund.isEmpty() || item.value.isEmpty()
        || item.copies.isEmpty() || item.link.isEmpty())
        return QLatin1String(kUnreadable);
    if (live.keepCopies) {
        const int n = live.keepCopiesText.trimmed().toInt();
        if (item.copies.toInt() <= n)
            return QStringLiteral("保留份数低于设置的数量%1,因此采集下一个").arg(n);
    }
    if (live.keepPeople) {
        const int n = live.keepPeopleText.trimmed().toInt();
        if (item.applicants.toInt() >= n)
            return QStringLiteral("人数低于设置的数量%1,因此采集下一个").arg(n);
    }
    if (choices.priceFilter) {
        const QString whole = item.value.section(QLatin1Char('.'), 0, 0);
        if (!whole.isEmpty()) {
            const int price = whole.toInt();
            qDebug() << "priceprice" << whole << price;
            if (!(choices.minPrice < price && price < choices.maxPrice))
                return QStringLiteral("价格不再此区间 因此退出%1").arg(whole);
        }
    }
    const QString now = QTime::currentTime().toString(QStringLiteral("mm::ss"));
    if (choices.excludeFilter && !live.exclude.trimmed().isEmpty() && !item.name.isEmpty()
        && containsKeyword(item.name, live.exclude))
        return QStringLiteral("paichu_ %1 %2").arg(item.name, now);
    if (choices.requireFilter && !live.require.trimmed().isEmpty()
        && (item.name.isEmpty() || !containsKeyword(item.name, live.require)))
        return QStringLiteral("zhi_ %1 %2").arg(item.name, now);
    return QString();
}

// Turns a reason of dropReason() into the short text for the user. The first number in the reason
// is the one to show: "保留份数低于设置的数量10,因此采集下一个" becomes "过滤：份数不超过10". The keyword reasons leave it
// out, since there it could be a digit of the item's name.
QString TrialRun::dropText(const QString& reason)
{
    static const QRegularExpression number(QStringLiteral("(-?\\d+)"));
    const QString n = number.match(reason).captured(1);
    if (reason == QLatin1String(kUnreadable))
        return QStringLiteral("未申请：商品信息不全");
    if (reason.startsWith(QStringLiteral("保留份数低于")))
        return QStringLiteral("过滤：份数不超过%1").arg(n);
    if (reason.startsWith(QStringLiteral("人数低于")))
        return QStringLiteral("过滤：申请人数不少于%1").arg(n);
    if (reason.startsWith(QStringLiteral("价格不再此区间")))
        return QStringLiteral("过滤：价格%1不在区间内").arg(n);
    if (reason.startsWith(QLatin1String("paichu_")))
        return QStringLiteral("过滤：含排除的关键字");
    if (reason.startsWith(QLatin1String("zhi_")))
        return QStringLiteral("过滤：不含要求的关键字");
    return QStringLiteral("过滤：") + reason;
}
