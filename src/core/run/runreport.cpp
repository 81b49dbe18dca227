/*
 * Turns a run's counts and its end reason into the texts and figures shown to the user. The
 * one-line text names four of the counts, while the notice built around it carries all ten as
 * fields, with the trimmed reason as "end".
 */
#include "core/run/runreport.h"

QString RunReport::title()
{
    return QStringLiteral("妙鹿自动申请");
}

QString RunReport::line(const RunSummary& summary, const QString& endReason)
{
    QString text = QStringLiteral("%1：成功%2 已申请%3 拒绝%4 失败%5")
                       .arg(title())
                       .arg(summary.applied)
                       .arg(summary.already)
                       .arg(summary.refused)
                       .arg(summary.failed);
    // A reason of nothing but blanks adds no empty brackets. The reason is put in by its own arg()
    // after the counts are filled, so a "%2" inside it stays plain text.
    if (!endReason.trimmed().isEmpty())
        text += QStringLiteral("（%1）").arg(endReason.trimmed());
    return text;
}

Notice RunReport::notice(const RunSummary& summary, const QString& endReason)
{
    Notice n;
    n.title = title();
    n.text = line(summary, endReason);
    // The names of the headless program's summary line.
    n.fields = {{QStringLiteral("applied"), summary.applied},       {QStringLiteral("already"), summary.already},
                {QStringLiteral("refused"), summary.refused},       {QStringLiteral("failed"), summary.failed},
                {QStringLiteral("filtered"), summary.filtered},     {QStringLiteral("unreadable"), summary.unreadable},
                {QStringLiteral("skipped"), summary.skipped},       {QStringLiteral("wouldapply"), summary.wouldApply},
                {QStringLiteral("lostpages"), summary.lostPages},   {QStringLiteral("lostitems"), summary.lostItems},
                {QStringLiteral("end"), endReason.trimmed()}};
    return n;
}
