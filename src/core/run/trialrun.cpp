#include "core/run/trialrun.h"
#include "core/base/clock.h"
#include "core/base/globals.h"
#include "core/net/boundedfetch.h"
#include "core/run/phrases.h"
#include "core/session/websession.h"
#include "core/store/history.h"
#include "core/text/hexdigit.h"
#include "core/text/jsonreader.h"
#include "core/text/textbetween.h"

#include <QDebug>
#include <QPointer>
#include <QTime>

namespace {
const char kItemSplit[] = "<img class=\"tryimg dbd";
const char kPagerMark[] = "pan>/<span>";
const char kUnreadable[] = "shangpin_info_has_empty_soquit";
const char kErrorPageMark[] = "程序出错了";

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
    , m_backoff(m_choices.backoffFirstMs, m_choices.backoffMaxMs)
    , m_pacer(m_choices.delayMs)
{
}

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
    Q_EMIT runStarted(m_choices.curUser);
    // The history and today's count as they stand when the run starts; a dry run reads them too.
    if (!m_choices.reapply)
        m_history = History::recordedIds(m_choices.curUser);
    m_appliedToday = History::countOn(m_choices.curUser, AppClock::today());
    if (limitReached()) {
        m_stop = RunStop::DailyLimit;
        Q_EMIT stopped(m_stop);
        return;
    }

    const QString first = fillTemplate(m_choices.listTemplate, m_choices.sortOrder, m_choices.categoryId, m_choices.sortKind);
    qDebug() << "moban_url" << first;
    const QString firstHtml = BoundedFetch::page(first);
    const int count = pageCount(firstHtml);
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
        const QString html = i == 1 && pageUrl == first ? firstHtml : BoundedFetch::page(pageUrl);
        if (html.isEmpty()) {
            // No answer in time: a failure like an application's, never a silent skip.
            qDebug() << "list page without an answer" << pageUrl;
            noAnswer();
            waitAfterFailures();
        } else {
            harvestPage(html, pageUrl);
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
    }
    qDebug() << "isShenQingAllPage";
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
    Q_UNUSED(pageUrl);
    const QStringList parts = itemParts(html);
    const int total = int(parts.size()) + 1;
    qDebug() << QStringLiteral("当前页面商品总数为%1").arg(total);
    // A list page the pager promised, with the pager in place and no item: the page changed.
    if (parts.isEmpty() && html.contains(QLatin1String(kPagerMark))) {
        qDebug() << "list page without items" << pageUrl;
        m_stop = RunStop::PagesChanged;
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

void TrialRun::processItem(const QString& part)
{
    QElapsedTimer timer;
    timer.start();
    TrialItem item = itemOfPart(part, m_choices.rootUrl);
    qDebug() << "urlurl" << item.pageUrl;
    qDebug() << "shangid" << item.id;
    qDebug() << "xxx" << QTime::currentTime().toString(QStringLiteral("hh::mm:sss"));
    if (m_history.contains(item.id)) {
        qDebug() << "applied before, skipped" << item.id;
        ++m_summary.skipped;
        Q_EMIT itemSkipped(item);
        Q_EMIT summaryChanged(m_summary);
        return;
    }

    // The item's own page decides whether it is applied for at all.
    QPointer<WebSession> session = ms_webSession;
    // The engine is needed only for a page whose name the sent HTML lacks.
    QString page = session ? session->loadItemPage(item.pageUrl, [](const QString& html) {
        return !cut(html, "h2 title=\"", "\">").trimmed().isEmpty();
    }) : QString();
    readItemPage(page, item);
    if (item.name.isEmpty()) {
        qDebug() << "getsource_first_fail_chongxin_get_source";
        page = BoundedFetch::page(item.pageUrl);
        readItemPage(page, item);
    }
    qDebug() << "name_" << item.name;
    qDebug() << "suonuetu_" << item.thumbnail;
    qDebug() << "shangpValue_" << item.value;
    qDebug() << "fanhuanValue_" << item.refund;
    qDebug() << "shiyongFenshu_" << item.copies;
    qDebug() << "shangUrl_" << item.link;

    const QString reason = dropReason(item, m_live ? m_live() : LiveFilters());
    if (!reason.isEmpty()) {
        qDebug() << reason;
        if (page.isEmpty()) {
            // The site did not answer in time (or past the cap): counted towards a failing
            // site, so a dead site stops the run instead of ending it as walked.
            ++m_summary.unreadable;
            noAnswer();
            Q_EMIT itemDropped(item, reason);
            Q_EMIT summaryChanged(m_summary);
            waitAfterFailures();
            return;
        }
        if (reason == QLatin1String(kUnreadable)) {
            ++m_summary.unreadable;
            // Only a whole page that is not the error page tells that the layout changed.
            if (page.contains(QLatin1String("</html>"), Qt::CaseInsensitive)
                && !page.contains(QString::fromUtf8(kErrorPageMark))
                && ++m_unreadableInARow >= RunPolicy::kUnreadableInARow)
                m_stop = RunStop::PagesChanged;
        } else {
            ++m_summary.filtered;
            m_unreadableInARow = 0;
        }
        Q_EMIT itemDropped(item, reason);
        Q_EMIT summaryChanged(m_summary);
        return;
    }
    m_unreadableInARow = 0;

    if (!m_choices.dryRun && !applyFor(item))
        return;
    qDebug() << "yyy" << QTime::currentTime().toString(QStringLiteral("hh::mm:sss"));
    qDebug() << "state_" << item.status;
    qDebug() << "every_url" << item.pageUrl << item.id;
    Q_EMIT itemListed(item, timer);
    Q_EMIT summaryChanged(m_summary);
    waitAfterFailures();
}

void TrialRun::noAnswer()
{
    m_backoffWaitMs = m_backoff.failed();
    if (m_backoff.givenUp())
        m_stop = RunStop::SiteFailing;
}

void TrialRun::waitAfterFailures()
{
    if (m_backoffWaitMs > 0 && m_stop == RunStop::None) {
        Q_EMIT backingOff(m_backoff.inARow(), m_backoffWaitMs);
        AppClock::wait(m_backoffWaitMs, pauseRequested);
        Q_EMIT resumed();
    }
    m_backoffWaitMs = 0;
}

bool TrialRun::limitReached() const
{
    return !m_choices.dryRun && m_choices.dailyMax > 0 && m_appliedToday >= m_choices.dailyMax;
}

AnswerKind TrialRun::sendApplication(TrialItem& item)
{
    AppClock::wait(m_pacer.waitBefore(), pauseRequested);
    ApplyAnswer answer;
    QPointer<WebSession> session = ms_webSession;
    if (!session) {
        // Nothing was sent: listed without a status, and no sign of a failing site.
        item.status.clear();
        return AnswerKind::Refused;
    }
    answer.body = session->applyItem(item.id, drawPhrase(g_phrases));
    if (session) {
        answer.httpStatus = session->lastApplyStatus();
        answer.location = session->lastApplyLocation();
    }
    m_pacer.answered();
    item.status = replyState(answer.body);
    const AnswerKind kind = classifyAnswer(answer, ms_loginUrl);
    qDebug() << "apply_answer" << item.id << answer.httpStatus << int(kind) << answer.body.left(200);
    return kind;
}

bool TrialRun::applyFor(TrialItem& item)
{
    // A pause asked for during the wait before the application: nothing is sent.
    if (m_pacer.waitBefore() > 0) {
        AppClock::wait(m_pacer.waitBefore(), pauseRequested);
        if (ms_pauseRequested)
            return false;
    }
    AnswerKind kind = sendApplication(item);
    if (kind == AnswerKind::NotLoggedIn) {
        qDebug() << "session expired, logging in again";
        Q_EMIT loggingInAgain();
        QPointer<WebSession> session = ms_webSession;
        if (session && session->loginAgain()) {
            Q_EMIT resumed();
            kind = sendApplication(item);
        }
        if (kind == AnswerKind::NotLoggedIn) {
            item.status.clear();
            m_stop = RunStop::SessionLost;
            session = ms_webSession;
            if (session)
                session->reportLoginLost();
        }
    }
    switch (kind) {
    case AnswerKind::Applied:
    case AnswerKind::Already:
        ++(kind == AnswerKind::Applied ? m_summary.applied : m_summary.already);
        m_backoff.answered();
        ++m_appliedToday;
        History::record(m_choices.curUser, item.id);
        if (limitReached())
            m_stop = RunStop::DailyLimit;
        break;
    case AnswerKind::Refused:
        ++m_summary.failed;
        m_backoff.answered();
        break;
    case AnswerKind::NotLoggedIn:
        ++m_summary.failed;
        break;
    case AnswerKind::NoAnswer:
        ++m_summary.failed;
        noAnswer();
        break;
    }
    return true;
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
