#include "core/run/trialrun.h"
#include "core/base/clock.h"
#include "core/base/globals.h"
#include "core/net/boundedfetch.h"
#include "core/net/netlimits.h"
#include "core/run/phrases.h"
#include "core/session/websession.h"
#include "core/store/history.h"
#include "core/text/hexdigit.h"
#include "core/text/jsonreader.h"
#include "core/text/textbetween.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>
#include <utility>

namespace {
// A request of the run, announced with its limit so that a long wait can be shown.
class AwaitingSite
{
public:
    AwaitingSite(TrialRun* run, int limitMs) : m_run(run) { Q_EMIT m_run->awaitingSite(limitMs); }
    ~AwaitingSite() { Q_EMIT m_run->siteAnswered(); }
    AwaitingSite(const AwaitingSite&) = delete;
    AwaitingSite& operator=(const AwaitingSite&) = delete;

private:
    TrialRun* m_run;
};

const char kItemSplit[] = "<img class=\"tryimg dbd";
const char kUnreadable[] = "shangpin_info_has_empty_soquit";

bool pauseRequested()
{
    return ms_pauseRequested;
}

QString cut(const QString& html, const char* start, const char* end)
{
    return textBetween(html, QString::fromUtf8(start), QString::fromUtf8(end));
}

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
}

TrialRun::TrialRun(RunChoices choices, std::function<LiveFilters()> liveFilters, QObject* parent)
    : QObject(parent)
    , m_choices(std::move(choices))
    , m_live(std::move(liveFilters))
    , m_listBackoff(m_choices.backoffFirstMs, m_choices.backoffMaxMs)
    , m_itemBackoff(m_choices.backoffFirstMs, m_choices.backoffMaxMs)
    , m_applyBackoff(m_choices.backoffFirstMs, m_choices.backoffMaxMs)
    , m_slowDown(m_choices.backoffFirstMs, m_choices.backoffMaxMs, 1)
    , m_pacer(m_choices.delayMs)
{
}

TrialRun::~TrialRun() = default;

QString TrialRun::fillTemplate(const QString& listTemplate, const QString& direction, int category, int sortKind)
{
    // One scan, so a value never meets a later placeholder, and "%20", "%2C" or "%3D" of
    // the address stay: a digit followed by a hex digit is a percent-escape, not a placeholder.
    const QString values[] = {direction, category == 0 ? QString() : QString::number(category), QString::number(sortKind)};
    const qsizetype n = listTemplate.size();
    QString url;
    url.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = listTemplate.at(i);
        if (c == QLatin1Char('%') && i + 1 < n) {
            const char16_t digit = listTemplate.at(i + 1).unicode();
            const bool escape = i + 2 < n && 0 <= hexDigitValue(listTemplate.at(i + 2).unicode());
            if (digit >= u'1' && digit <= u'3' && !escape) {
                url += values[digit - u'1'];
                ++i;
                continue;
            }
        }
        url += c;
    }
    return url;
}

QString TrialRun::pageAddress(const QString& filled, int page)
{
    QString url = filled;
    return url.replace(QLatin1String("&pg=1"), QLatin1String("&pg=") + QString::number(page));
}

QString TrialRun::decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    constexpr qsizetype kLongestReference = 12;   // "&#x0010FFFF;"
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        qsizetype semi = -1;
        for (qsizetype j = i + 1; j < n && j - i < kLongestReference; ++j) {
            if (text.at(j) == QLatin1Char(';')) {
                semi = j;
                break;
            }
        }
        const QString ref = semi < 0 ? QString() : text.mid(i + 1, semi - i - 1);
        QString decoded;
        if (ref.startsWith(QLatin1Char('#')) && ref.size() > 1) {
            const bool hex = ref.at(1) == QLatin1Char('x') || ref.at(1) == QLatin1Char('X');
            const QString digits = ref.mid(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            for (const QChar d : digits)
                ok = ok && (hex ? 0 <= hexDigitValue(d.unicode()) : (d >= QLatin1Char('0') && d <= QLatin1Char('9')));
            if (ok) {
                uint code = digits.toUInt(&ok, hex ? 16 : 10);
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    code = 0xFFFD;
                const char32_t cp = code;
                decoded = QString::fromUcs4(&cp, 1);
            }
        } else if (ref == QLatin1String("amp")) {
            decoded = QStringLiteral("&");
        } else if (ref == QLatin1String("lt")) {
            decoded = QStringLiteral("<");
        } else if (ref == QLatin1String("gt")) {
            decoded = QStringLiteral(">");
        } else if (ref == QLatin1String("quot")) {
            decoded = QStringLiteral("\"");
        } else if (ref == QLatin1String("apos")) {
            decoded = QStringLiteral("'");
        } else if (ref == QLatin1String("nbsp")) {
            // A plain space, so a keyword typed with a space still matches.
            decoded = QStringLiteral(" ");
        }
        if (decoded.isEmpty()) {
            out += c;   // not a reference we know: the text stands as it is
            continue;
        }
        out += decoded;
        i = semi;
    }
    return out;
}

void TrialRun::run()
{
    qDebug() << "start_ShenQing_MiaoluPage";
    ms_pauseRequested = false;
    qDebug() << "点击开始采集";
    qDebug() << "m_fenleiId" << m_choices.categoryId;
    qDebug() << "m_paixu_type" << m_choices.sortKind;
    qDebug() << "m_paixu_DescOrAsc" << m_choices.sortOrder;
    // The session of the last login, kept to the end of the run: a login meanwhile starts
    // the next run's session, not this one's.
    m_session = std::make_unique<WebSession::Hold>(ms_webSession);
    m_account = m_session->get() ? m_session->get()->account() : QString();
    Q_EMIT runStarted(m_account);
    // The history as it stands when the run starts (a dry run reads it too); a database
    // that can't be read stops the run rather than apply for everything again.
    if (!m_choices.reapply) {
        const std::optional<QSet<QString>> ids = History::recordedIds(m_account);
        if (!ids) {
            storeFailed();
            Q_EMIT stopped(m_stop);
            return;
        }
        m_history = *ids;
    }
    if (limitActive()) {
        const std::optional<int> today = History::countOn(m_account, AppClock::today());
        if (!today)
            storeFailed();
        else if (*today >= m_choices.dailyMax)
            stop(RunStop::DailyLimit);
        if (m_stop != RunStop::None) {
            Q_EMIT stopped(m_stop);
            return;
        }
    }

    const QString first = fillTemplate(m_choices.listTemplate, m_choices.sortOrder, m_choices.categoryId, m_choices.sortKind);
    qDebug() << "moban_url" << first;
    const SiteAnswer firstPage = fetchPage(first);
    const int count = pageFailure(firstPage).isEmpty() ? pageCount(firstPage.text) : 0;
    qDebug() << "pageNumber_" << count;
    if (count < 1) {
        Q_EMIT noPageCount();
        return;
    }
    qDebug() << QStringLiteral("getShangPin_MiaoluInfo%1").arg(count);
    Q_EMIT pageCountKnown(count);

    for (int i = 1; i <= count; ++i) {
        m_page = i;
        const QString pageUrl = pageAddress(first, i);
        qDebug() << QStringLiteral("page%1_url").arg(i) << pageUrl;
        Q_EMIT pageStarted(i);
        // Page 1 was read a moment ago for its pager.
        const SiteAnswer page = i == 1 && pageUrl == first ? firstPage : fetchPage(pageUrl);
        const QString why = pageFailure(page);
        if (!why.isEmpty()) {
            // A failure like an application's, never a silent skip; its items are lost.
            qDebug() << "list page lost" << pageUrl << why;
            ++m_summary.lostPages;
            Q_EMIT listPageLost(i, why);
            Q_EMIT summaryChanged(m_summary);
            pageFailed(m_listBackoff);
            waitAfterFailures();
        } else {
            pageRead(m_listBackoff);
            harvestPage(page.text, pageUrl);
        }
        if (m_stop != RunStop::None) {
            qDebug() << "run stopped" << int(m_stop) << m_summary.line();
            Q_EMIT stopped(m_stop);
            return;
        }
        if (ms_pauseRequested) {
            qDebug() << "停止所有操作11";
            ms_pauseRequested = false;
            Q_EMIT paused();
            return;
        }
        if (m_listingEnded) {
            // Whatever the pager promised: the listing has nothing more.
            qDebug() << "listing ended at page" << i << "of" << count;
            break;
        }
    }
    qDebug() << "isShenQingAllPage" << m_summary.line();
    Q_EMIT finished();
}

int TrialRun::pageCount(const QString& html) const
{
    const QString startMark = QStringLiteral("pan>/<span>");
    const qsizetype start = html.indexOf(startMark);
    if (start >= 0) {
        const qsizetype end = html.indexOf(QLatin1String("</span></"), start);
        if (end > start) {
            const qsizetype from = start + startMark.size();
            const QString text = html.mid(from, end - from);
            qDebug() << "allpagestr" << text;
            int count = text.toInt();
            if (count != 0) {
                if (m_choices.pageLimit) {
                    const int limit = m_choices.pageLimitText.trimmed().toInt();
                    if (limit < count)
                        count = limit;
                }
                if (count > 0)
                    return count;
                qDebug() << "总页数小于2,因此退出";
                return 0;
            }
        }
    }
    qDebug() << "没有找到总页数,因此退出";
    return 0;
}

void TrialRun::harvestPage(const QString& html, const QString& pageUrl)
{
    const QStringList parts = itemParts(html);
    const int total = int(parts.size()) + 1;
    qDebug() << QStringLiteral("当前页面商品总数为%1").arg(total);
    // A page that brings no item this run has not met ends the listing: trials closed, or a
    // pager that promises more pages than there are (a site may serve its last page for
    // any number past it). The first page read must bring some, or the page changed.
    bool fresh = false;
    for (const QString& part : parts) {
        const QString id = itemOfPart(part, m_choices.rootUrl).id;
        if (!id.isEmpty() && !m_seen.contains(id)) {
            fresh = true;
            break;
        }
    }
    const bool firstRead = m_pagesRead++ == 0;
    if (!fresh) {
        qDebug() << "list page without new items" << pageUrl << parts.size();
        if (firstRead)
            stop(RunStop::PagesChanged);
        else
            m_listingEnded = true;
        return;
    }
    for (int k = 0; k < parts.size(); ++k) {
        m_itemIndex = k;
        qDebug() << "循环里运行到id_以及总共数量" << k << total;
        if (ms_pauseRequested) {
            qDebug() << "停止所有操作22";
            return;
        }
        if (parts.at(k).isEmpty())
            continue;
        Q_EMIT itemStarted(k + 1, int(parts.size()));
        processItem(parts.at(k));
        if (m_stop != RunStop::None)
            return;
    }
}

QStringList TrialRun::itemParts(const QString& listHtml)
{
    QStringList parts = listHtml.split(QString::fromUtf8(kItemSplit), Qt::KeepEmptyParts);
    parts.removeFirst();
    return parts;
}

TrialItem TrialRun::itemOfPart(const QString& part, const QString& rootUrl)
{
    TrialItem item;
    const QString path = cut(part, "<a href=\"/", "\" tar");
    item.id = QString(path).remove(QLatin1String(".html"));
    item.pageUrl = WebSession::siteUrl(rootUrl, path).toString();
    return item;
}

void TrialRun::readItemPage(const QString& page, TrialItem& item)
{
    // The view serialises the page again, the fetch hands it over as sent: the two escape
    // differently, so every field is read with its character references decoded.
    auto field = [&page](const char* start, const char* end) {
        return TrialRun::decodeEntities(cut(page, start, end)).trimmed();
    };
    item.name = field("h2 title=\"", "\">");
    item.thumbnail = field("\"bdPic\": \"", "\",");
    item.value = field("商品价值：<strong>", "</strong>");
    item.refund = field("返还金额：<strong>", "</strong>");
    item.copies = field("ng class=\"af\">", "</strong>");
    item.applicants = field("已关注，<em>", "</em");
    item.link = field("bdUrl\": \"", "\",");
}

SiteAnswer TrialRun::fetchPage(const QString& url)
{
    const AwaitingSite wait(this, NetLimits::current().pageFetchMs);
    return BoundedFetch::fetch(url);
}

SiteAnswer TrialRun::loadItem(TrialItem& item)
{
    auto hasName = [](const QString& html) { return !cut(html, "h2 title=\"", "\">").trimmed().isEmpty(); };
    WebSession* session = m_session ? m_session->get() : nullptr;
    SiteAnswer page;
    page.cut = true;
    // The engine is needed only for a page whose name the sent HTML lacks.
    if (session) {
        const AwaitingSite wait(this, NetLimits::current().itemPageLoadMs);
        page = session->loadItemPage(item.pageUrl, hasName);
    }
    readItemPage(page.text, item);
    // An answer the site gave with an error status stands; a page that did not come, or one
    // without the name, is fetched once more without the session.
    if (item.name.isEmpty() && (page.cut || page.httpStatus < 400)) {
        qDebug() << "getsource_first_fail_chongxin_get_source";
        const SiteAnswer again = fetchPage(item.pageUrl);
        TrialItem second = item;
        readItemPage(again.text, second);
        if (!second.name.isEmpty() || page.cut) {
            item = second;
            page = again;
        }
    }
    return page;
}

void TrialRun::processItem(const QString& part)
{
    QElapsedTimer timer;
    timer.start();
    TrialItem item = itemOfPart(part, m_choices.rootUrl);
    qDebug() << "urlurl" << item.pageUrl;
    qDebug() << "shangid" << item.id;
    qDebug() << "xxx" << QTime::currentTime().toString(QStringLiteral("hh::mm:sss"));
    // One application per item and run, whichever page lists it again. A skipped item is
    // no page of the site, so it breaks a row of unreadable ones.
    const bool metBefore = !item.id.isEmpty() && m_seen.contains(item.id);
    if (!item.id.isEmpty())
        m_seen.insert(item.id);
    if (metBefore || m_history.contains(item.id)) {
        qDebug() << (metBefore ? "met before in this run, skipped" : "applied before, skipped") << item.id;
        ++m_summary.skipped;
        m_unreadableInARow = 0;
        Q_EMIT itemSkipped(item, metBefore);
        Q_EMIT summaryChanged(m_summary);
        return;
    }

    const SiteAnswer page = loadItem(item);
    Q_EMIT itemRead(item);
    qDebug() << "name_" << item.name;
    qDebug() << "suonuetu_" << item.thumbnail;
    qDebug() << "shangpValue_" << item.value;
    qDebug() << "fanhuanValue_" << item.refund;
    qDebug() << "shiyongFenshu_" << item.copies;
    qDebug() << "shangUrl_" << item.link;

    const QString reason = dropReason(item, m_live ? m_live() : LiveFilters());
    if (reason == QLatin1String(kUnreadable)) {
        if (const QString why = pageFailure(page); !why.isEmpty()) {
            // No page at all: counted towards a failing site, so a dead site stops the run
            // instead of ending it as walked.
            qDebug() << "item page lost" << item.pageUrl << why;
            ++m_summary.lostItems;
            m_unreadableInARow = 0;
            Q_EMIT itemLost(item, why);
            Q_EMIT summaryChanged(m_summary);
            pageFailed(m_itemBackoff);
            waitAfterFailures();
            return;
        }
    }
    pageRead(m_itemBackoff);
    if (!reason.isEmpty()) {
        qDebug() << reason;
        if (reason == QLatin1String(kUnreadable)) {
            // A whole page of the site without the details: 5 in a row, and its layout changed.
            ++m_summary.unreadable;
            if (++m_unreadableInARow >= RunPolicy::kUnreadableInARow)
                stop(RunStop::PagesChanged);
        } else {
            ++m_summary.filtered;
            m_unreadableInARow = 0;
        }
        Q_EMIT itemDropped(item, reason);
        Q_EMIT summaryChanged(m_summary);
        return;
    }
    m_unreadableInARow = 0;

    if (m_choices.dryRun) {
        ++m_summary.wouldApply;
    } else if (!applyFor(item)) {
        Q_EMIT summaryChanged(m_summary);
        return;
    }
    qDebug() << "yyy" << QTime::currentTime().toString(QStringLiteral("hh::mm:sss"));
    qDebug() << "state_" << item.status;
    qDebug() << "every_url" << item.pageUrl << item.id;
    Q_EMIT itemListed(item, timer);
    Q_EMIT summaryChanged(m_summary);
    waitAfterFailures();
}

void TrialRun::pageFailed(Backoff& kind)
{
    const int wait = kind.failed();
    if (wait > m_backoffWaitMs) {
        m_backoffWaitMs = wait;
        m_backoffFailures = kind.inARow();
    }
    if (kind.givenUp())
        stop(RunStop::SiteFailing);
}

void TrialRun::pageRead(Backoff& kind)
{
    kind.answered();
}

void TrialRun::waitAfterFailures()
{
    const int backoff = std::exchange(m_backoffWaitMs, 0);
    const int slowDown = std::exchange(m_slowDownWaitMs, 0);
    if (m_stop != RunStop::None)
        return;
    if (slowDown > 0 && slowDown >= backoff) {
        Q_EMIT slowingDown(m_slowDownMessage, slowDown);
        AppClock::wait(slowDown, pauseRequested);
        Q_EMIT resumed();
    } else if (backoff > 0) {
        Q_EMIT backingOff(m_backoffFailures, backoff);
        AppClock::wait(backoff, pauseRequested);
        Q_EMIT resumed();
    }
}

void TrialRun::stop(RunStop why, const QString& message)
{
    if (m_stop != RunStop::None)
        return;   // the first reason stands
    m_stop = why;
    m_stopMessage = message;
}

void TrialRun::storeFailed()
{
    // The run never goes on unrecorded: what it applied for would be applied for again.
    stop(RunStop::StoreFailed, History::lastError());
}

bool TrialRun::limitActive() const
{
    return !m_choices.dryRun && m_choices.dailyMax > 0;
}

AnswerReading TrialRun::sendApplication(TrialItem& item)
{
    WebSession* session = m_session ? m_session->get() : nullptr;
    if (!session)
        return {AnswerKind::Failed, QStringLiteral("no session")};
    // Also before the application sent once more after a new login.
    pace();
    const SiteAnswer answer = [&] {
        const AwaitingSite wait(this, NetLimits::current().applyReplyMs);
        return session->applyItem(item.id, nextPhrase(g_phrases));
    }();
    m_pacer.answered();
    const AnswerReading reading = classifyAnswer(answer, ms_loginUrl, m_choices.refusalWords);
    qDebug() << "apply_answer" << item.id << answer.httpStatus << int(reading.kind) << reading.message;
    return reading;
}

void TrialRun::pace()
{
    const int wait = m_pacer.waitBefore();
    if (wait <= 0)
        return;
    Q_EMIT pacing(wait);
    AppClock::wait(wait, pauseRequested);
}

AnswerReading TrialRun::judgeLoggedOut(TrialItem& item, const AnswerReading& first)
{
    WebSession* session = m_session ? m_session->get() : nullptr;
    const auto check = [&] { return session ? session->checkLogin() : WebSession::LoginCheck::Unknown; };
    WebSession::LoginCheck state = check();
    if (state == WebSession::LoginCheck::LoggedIn) {
        // The site still shows the session logged in: this item was refused, nothing more.
        qDebug() << "logged in still: a refusal of the item" << first.message;
        return {AnswerKind::RefusedItem, first.message};
    }
    if (state == WebSession::LoginCheck::Unknown)
        return {AnswerKind::Failed, first.message};
    qDebug() << "session expired, logging in again";
    Q_EMIT loggingInAgain();
    if (!session->loginAgain())
        return first;
    Q_EMIT resumed();
    const AnswerReading again = sendApplication(item);
    if (again.kind != AnswerKind::MayBeLoggedOut)
        return again;
    state = check();
    if (state == WebSession::LoginCheck::LoggedIn)
        return {AnswerKind::RefusedItem, again.message};
    if (state == WebSession::LoginCheck::Unknown)
        return {AnswerKind::Failed, again.message};
    return again;
}

bool TrialRun::applyFor(TrialItem& item)
{
    // A pause asked for during the wait before the application: nothing is sent.
    if (m_pacer.waitBefore() > 0) {
        pace();
        if (ms_pauseRequested)
            return false;
    }
    // Another run of the account (the window, a scheduled run) may have applied for it since.
    if (!m_choices.reapply) {
        const std::optional<bool> recorded = History::isRecorded(m_account, item.id);
        if (!recorded) {
            storeFailed();
            return false;
        }
        if (*recorded) {
            ++m_summary.skipped;
            m_history.insert(item.id);
            Q_EMIT itemSkipped(item, false);
            return false;
        }
    }
    // The place in today's count is taken before the application goes out, so every run
    // and process on the machine counts it at once.
    const History::Slot slot = History::takeSlot(m_account, item.id, m_choices.dailyMax);
    if (slot.outcome == History::Slot::LimitReached) {
        qDebug() << "daily limit reached before" << item.id;
        stop(RunStop::DailyLimit);
        return false;
    }
    if (slot.outcome == History::Slot::Failed) {
        storeFailed();
        return false;
    }
    AnswerReading reading = sendApplication(item);
    if (reading.kind == AnswerKind::MayBeLoggedOut) {
        reading = judgeLoggedOut(item, reading);
        if (reading.kind == AnswerKind::MayBeLoggedOut) {
            item.status.clear();
            item.answer = TrialItem::Answer::Failed;
            item.failure = QStringLiteral("session lost");
            ++m_summary.failed;
            if (!History::releaseSlot(slot))
                storeFailed();
            stop(RunStop::SessionLost);
            if (WebSession* session = m_session ? m_session->get() : nullptr)
                session->reportLoginLost();
            return true;
        }
    }
    settle(item, reading, slot);
    return true;
}

void TrialRun::settle(TrialItem& item, const AnswerReading& reading, const History::Slot& slot)
{
    const bool slowDown = reading.kind == AnswerKind::SlowDown;
    if (!slowDown && reading.kind != AnswerKind::Failed)
        m_slowDown.answered();
    if (reading.kind != AnswerKind::Failed)
        m_applyBackoff.answered();
    if (reading.kind != AnswerKind::RefusedItem)
        m_sameRefusal.reset();
    switch (reading.kind) {
    case AnswerKind::Applied:
        item.status = QStringLiteral("申请成功");
        item.answer = TrialItem::Answer::Applied;
        ++m_summary.applied;
        if (!History::recordAccepted(slot, m_account, item.id)) {
            storeFailed();
            return;
        }
        m_history.insert(item.id);
        if (limitActive()) {
            // Read again each time: other runs count, and the day may have changed.
            const std::optional<int> today = History::countOn(m_account, AppClock::today());
            if (!today)
                storeFailed();
            else if (*today >= m_choices.dailyMax)
                stop(RunStop::DailyLimit);
        }
        return;
    case AnswerKind::Already:
        item.status = QStringLiteral("已申请");
        item.answer = TrialItem::Answer::Already;
        ++m_summary.already;
        if (!History::recordAlready(slot, m_account, item.id)) {
            storeFailed();
            return;
        }
        m_history.insert(item.id);
        return;
    case AnswerKind::RefusedItem:
    case AnswerKind::RefusedAccount:
    case AnswerKind::SlowDown:
        item.status = reading.message;
        item.answer = TrialItem::Answer::Refused;
        ++m_summary.refused;
        break;
    case AnswerKind::Failed:
    case AnswerKind::MayBeLoggedOut:
        item.status.clear();
        item.answer = TrialItem::Answer::Failed;
        item.failure = reading.message;
        ++m_summary.failed;
        break;
    }
    if (!History::releaseSlot(slot)) {
        storeFailed();
        return;
    }
    switch (reading.kind) {
    case AnswerKind::RefusedItem:
        // Different items refused in the same words, time after time: the account is meant.
        if (m_sameRefusal.refused(reading.message))
            stop(RunStop::AccountRefused, reading.message);
        break;
    case AnswerKind::RefusedAccount:
        stop(RunStop::AccountRefused, reading.message);
        break;
    case AnswerKind::SlowDown:
        m_slowDownWaitMs = m_slowDown.failed();
        m_slowDownMessage = reading.message;
        if (m_slowDown.givenUp())
            stop(RunStop::AccountRefused, reading.message);
        break;
    case AnswerKind::Failed:
    case AnswerKind::MayBeLoggedOut: {
        const int wait = m_applyBackoff.failed();
        if (wait > m_backoffWaitMs) {
            m_backoffWaitMs = wait;
            m_backoffFailures = m_applyBackoff.inARow();
        }
        if (m_applyBackoff.givenUp())
            stop(RunStop::SiteFailing);
        break;
    }
    case AnswerKind::Applied:
    case AnswerKind::Already:
        break;
    }
}

QString TrialRun::dropReason(const TrialItem& item, const LiveFilters& live) const
{
    if (item.name.isEmpty() || item.thumbnail.isEmpty() || item.refund.isEmpty() || item.value.isEmpty()
        || item.copies.isEmpty() || item.link.isEmpty())
        return QStringLiteral("shangpin_info_has_empty_soquit");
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
    if (m_choices.priceFilter) {
        const QString whole = item.value.section(QLatin1Char('.'), 0, 0);
        if (!whole.isEmpty()) {
            const int price = whole.toInt();
            qDebug() << "priceprice" << whole << price;
            if (!(m_choices.minPrice < price && price < m_choices.maxPrice))
                return QStringLiteral("价格不再此区间 因此退出%1").arg(whole);
        }
    }
    const QString now = QTime::currentTime().toString(QStringLiteral("mm::ss"));
    if (m_choices.excludeFilter && !live.exclude.trimmed().isEmpty() && !item.name.isEmpty()
        && containsKeyword(item.name, live.exclude))
        return QStringLiteral("paichu_ %1 %2").arg(item.name, now);
    if (m_choices.requireFilter && !live.require.trimmed().isEmpty()
        && (item.name.isEmpty() || !containsKeyword(item.name, live.require)))
        return QStringLiteral("zhi_ %1 %2").arg(item.name, now);
    return QString();
}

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

QString TrialRun::replyState(const QByteArray& reply)
{
    const QVariantMap answer = readJson(QString::fromUtf8(reply)).toMap();
    const QString message = answer.value(QStringLiteral("Message")).toString();
    const bool result = answer.value(QStringLiteral("Result")).toBool();
    qDebug() << "encoding:" << message << result;
    if (!result && message.contains(QStringLiteral("已申请过")))
        return QStringLiteral("已申请");
    if (result)
        return QStringLiteral("申请成功");
    return QString();
}
