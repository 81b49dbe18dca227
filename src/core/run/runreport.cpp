/*
 * Words the end of a run for a notification. stopOf() maps a RunEnd to a lead and an explanation,
 * line() or notStartedLine() joins these with the title and the counts, and notice() packs the
 * sentence together with the counts as separate fields. Rich messages are turned into plain text
 * in stopOf(), so the later steps only join strings.
 */
#include "core/run/runreport.h"
#include "core/base/messages.h"
#include "core/text/plaintext.h"

namespace {
// "lead（end）", or the end alone where it already says the lead.
QString leading(const QString& lead, const QString& end)
{
    // Closing full stops are cut because the callers put their own after this text. Lead "网站无法访问"
    // with end "申请已停止。" gives "网站无法访问（申请已停止）".
    QString said = end.trimmed();
    while (said.endsWith(QStringLiteral("。")))
        said.chop(1);
    if (lead.isEmpty())
        return said;
    // An end that opens with the lead is used alone, which also covers stops whose lead and words
    // are the same.
    if (said.isEmpty() || said.startsWith(lead))
        return said.isEmpty() ? lead : said;
    return QStringLiteral("%1（%2）").arg(lead, said);
}
}

QString RunReport::title()
{
    return QStringLiteral("妙鹿自动申请");
}

QString RunReport::logInLead()
{
    return QStringLiteral("需要您登录一次");
}

QString RunReport::unreachableLead()
{
    return QStringLiteral("网站无法访问");
}

QString RunReport::usedUpLead()
{
    return QStringLiteral("今日次数已用完");
}

RunReport::Stop RunReport::stopOf(RunEnd end, const RunSummary& summary, const QString& runWords)
{
    // For ends whose message is short enough to be its own lead: both members get the same text,
    // and leading() then prints it once.
    const auto itself = [](const QString& rich) {
        const QString words = plainFromRich(rich);
        return Stop{words, words};
    };
    switch (end) {
    case RunEnd::DailyLimit:
        // The limit met before a single application: nothing was done today by this run.
        if (summary.applied == 0)
            return {usedUpLead(), plainFromRich(Messages::dailyLimitReached())};
        return {};
    case RunEnd::SessionLost:
        return {logInLead(), plainFromRich(Messages::sessionLost())};
    case RunEnd::PersonNeeded:
        return {logInLead(), QStringLiteral("登录已失效，网站要求由人完成登录（验证码等），申请已停止")};
    case RunEnd::SiteFailing:
        return {unreachableLead(), plainFromRich(Messages::siteFailing(failureWords(runWords)))};
    case RunEnd::NoPageCount:
        // itself() reads its argument as rich text, so the reason is escaped first; otherwise a
        // "<" in it could be taken for markup.
        return itself(runWords.isEmpty() ? QStringLiteral("获取商品页数失败")
                                         : QStringLiteral("获取商品页数失败（%1）").arg(failureWords(runWords).toHtmlEscaped()));
    case RunEnd::PagesChanged:
        return itself(Messages::pagesChanged());
    case RunEnd::SlowedDown:
        return itself(Messages::slowedDown(runWords));
    case RunEnd::AccountRefused:
        return itself(Messages::accountRefused(runWords));
    case RunEnd::StoreFailed:
        return itself(Messages::historyNotWritten(runWords));
    // These ends give an empty Stop. With no default label, a compiler that warns about unhandled
    // enum values points here when RunEnd grows.
    case RunEnd::Walked:
    case RunEnd::PagesLost:
    case RunEnd::Abandoned:
    case RunEnd::None:
        break;
    }
    return {};
}

QString RunReport::counts(const RunSummary& summary)
{
    // Unreadable, would-apply and lost counts are not in this text; notice() carries them as
    // fields.
    return QStringLiteral("成功%1 已申请%2 拒绝%3 失败%4 跳过%5 过滤%6")
        .arg(summary.applied)
        .arg(summary.already)
        .arg(summary.refused)
        .arg(summary.failed)
        .arg(summary.skipped)
        .arg(summary.filtered);
}

QString RunReport::line(const RunSummary& summary, const QString& end, const QString& lead)
{
    // All three values go into one arg() call, which replaces them in a single pass. Chained calls
    // would take a "%1" inside the site's words for a marker.
    if (!lead.isEmpty())
        return QStringLiteral("%1：%2。%3").arg(title(), leading(lead, end), counts(summary));
    QString text = QStringLiteral("%1：%2").arg(title(), counts(summary));
    // The end is added to the finished text, so a "%" in it is not read as a marker either.
    if (!end.trimmed().isEmpty())
        text += QStringLiteral("（%1）").arg(end.trimmed());
    return text;
}

QString RunReport::notStartedLine(const QString& why, const QString& lead, const QString& what)
{
    return QStringLiteral("%1：%2。%3").arg(title(), leading(lead, why), what);
}

Notice RunReport::notice(const RunSummary& summary, const QString& end, const QString& lead, bool began)
{
    Notice n;
    n.title = title();
    // When no run began, end holds the reason for that and the counts stay out of the sentence,
    // though the fields still carry them.
    n.text = began ? line(summary, end, lead) : notStartedLine(end, lead, QStringLiteral("申请没有开始"));
    // The names of the headless program's summary line.
    n.fields = {{QStringLiteral("applied"), summary.applied},       {QStringLiteral("already"), summary.already},
                {QStringLiteral("refused"), summary.refused},       {QStringLiteral("failed"), summary.failed},
                {QStringLiteral("filtered"), summary.filtered},     {QStringLiteral("unreadable"), summary.unreadable},
                {QStringLiteral("skipped"), summary.skipped},       {QStringLiteral("wouldapply"), summary.wouldApply},
                {QStringLiteral("lostpages"), summary.lostPages},   {QStringLiteral("lostitems"), summary.lostItems},
                {QStringLiteral("end"), end.trimmed()}};
    return n;
}
