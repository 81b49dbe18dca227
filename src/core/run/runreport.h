#pragma once
// How a run's end is told to the user where they are: the desktop's notification and the
// web address of their choice. Plain text throughout: a push service and a notifier show
// what they are given, and the site's words may hold "<", ">" or "&".
#include "core/net/webnotifier.h"
#include "core/run/runpolicy.h"

#include <QString>

namespace RunReport {
// "妙鹿自动申请"
QString title();
// What a person needs to hear first, before any count.
QString logInLead();         // "需要您登录一次"
QString unreachableLead();   // "网站无法访问"
QString usedUpLead();        // "今日次数已用完"

// An end the run did not reach by itself: what a person needs first, and the end in the
// program's words (plain text; the lead itself where nothing more is to be said). Both empty
// for a run that simply ended (every page walked, today's limit reached after applications,
// abandoned): its caller's own words stand.
struct Stop
{
    QString lead;
    QString words;
};
Stop stopOf(RunEnd end, const RunSummary& summary, const QString& runWords);

// "成功42 已申请3 拒绝1 失败0 跳过182 过滤13"
QString counts(const RunSummary& summary);
// A run that began. Without a lead: "妙鹿自动申请：成功42 已申请3 拒绝1 失败0 跳过0 过滤5（已达到今日申请上限）".
// With one: the lead, the end, then the counts: "妙鹿自动申请：网站无法访问，申请已停止（网站无响应），请稍后再试。成功0 …".
QString line(const RunSummary& summary, const QString& end, const QString& lead = QString());
// No run began: "妙鹿自动申请：网站无法访问（登录失败：无法连接网站）。申请没有开始"; what: the words after the reason.
QString notStartedLine(const QString& why, const QString& lead, const QString& what);
// The title, the line, and as fields the summary's counts and the end (zeros when no run began).
Notice notice(const RunSummary& summary, const QString& end, const QString& lead = QString(), bool began = true);
}
