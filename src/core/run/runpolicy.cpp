/*
 * Holds the small rules a run leans on: formatting its counts, translating failure reasons for the
 * window, and working out waits. Backoff and Pacer only compute milliseconds and never sleep, so
 * the caller does the waiting and reports the outcome back through failed() or answered(). The
 * summary functions read the same RunSummary but choose different counts, one for a fixed
 * machine-style line and one for people.
 */
#include "core/run/runpolicy.h"

#include <QHash>
#include <QRegularExpression>

QString RunSummary::line() const
{
    // Each arg() fills the lowest-numbered marker left, so the calls must stay in the order of the
    // text. Qt reads up to two digits, which keeps %10 apart from %1.
    return QStringLiteral("summary: applied=%1 already=%2 refused=%3 failed=%4 filtered=%5 unreadable=%6 skipped=%7 "
                          "wouldapply=%8 lostpages=%9 lostitems=%10")
        .arg(applied)
        .arg(already)
        .arg(refused)
        .arg(failed)
        .arg(filtered)
        .arg(unreadable)
        .arg(skipped)
        .arg(wouldApply)
        .arg(lostPages)
        .arg(lostItems);
}

QString RunSummary::text() const
{
    // wouldApply is left out here, and the lost pages are added only when there are some.
    QString text = QStringLiteral("申请成功%1 已申请%2 拒绝%3 失败%4 过滤%5 无法读取%6 跳过%7")
                       .arg(applied)
                       .arg(already)
                       .arg(refused)
                       .arg(failed)
                       .arg(filtered)
                       .arg(unreadable)
                       .arg(skipped);
    if (lostSome())
        text += QStringLiteral(" 未读列表页%1 未读商品页%2").arg(lostPages).arg(lostItems);
    return text;
}

bool RunSummary::operator==(const RunSummary& o) const
{
    // A count added to RunSummary must be added here by hand, or two summaries differing only in
    // it compare equal.
    return applied == o.applied && already == o.already && refused == o.refused && failed == o.failed
        && filtered == o.filtered && unreadable == o.unreadable && skipped == o.skipped && wouldApply == o.wouldApply
        && lostPages == o.lostPages && lostItems == o.lostItems;
}

QString failureWords(const QString& why)
{
    // Keys are matched whole and case-sensitively, so a reason reworded where it is produced falls
    // through to the patterns below and then to the untranslated text.
    static const QHash<QString, QString> words = {
        {QStringLiteral("no answer"), QStringLiteral("网站无响应")},
        {QStringLiteral("cut short"), QStringLiteral("网站的回答不完整")},
        {QStringLiteral("empty"), QStringLiteral("网站的回答是空的")},
        {QStringLiteral("empty answer"), QStringLiteral("网站的回答是空的")},
        {QStringLiteral("not JSON"), QStringLiteral("网站的回答无法读取")},
        {QStringLiteral("the site's error page"), QStringLiteral("网站出错")},
        {QStringLiteral("no session"), QStringLiteral("没有登录")},
        {QStringLiteral("session lost"), QStringLiteral("登录已失效")},
        {QStringLiteral("over the size cap"), QStringLiteral("网站的回答太大")},
        {QStringLiteral("redirected to another site"), QStringLiteral("网站跳转到了别的网站")},
        {QStringLiteral("not a web address"), QStringLiteral("网址不完整或含有不允许的字符")},
        {QStringLiteral("no address"), QStringLiteral("没有填写网址")},
        {QStringLiteral("only http and https addresses are called"), QStringLiteral("只能使用 http:// 或 https:// 开头的网址")},
        {QStringLiteral("no pager"), QStringLiteral("列表页没有页码")},
        {QStringLiteral("the login page"), QStringLiteral("网站显示了登录页")},
        {QStringLiteral("no answer, it may have been taken"), QStringLiteral("网站没有回答，不知道是否申请成功")},
        {QStringLiteral("too much memory"), QStringLiteral("网页占用的内存太多")},
        {QStringLiteral("timed out in the engine"), QStringLiteral("网页没有及时显示")},
        {QStringLiteral("connection refused"), QStringLiteral("连接被拒绝")},
        {QStringLiteral("host not found"), QStringLiteral("找不到网站的主机")},
        {QStringLiteral("connection closed before an answer"), QStringLiteral("网站没有回答就断开了连接")},
        {QStringLiteral("the engine can't be loaded"), QStringLiteral("浏览器组件无法加载")},
        {QStringLiteral("the engine could not show the page"), QStringLiteral("浏览器组件无法显示网页")},
        {QStringLiteral("TLS handshake failed"), QStringLiteral("无法建立安全连接（TLS）")},
    };
    const auto it = words.constFind(why);
    if (it != words.cend())
        return *it;
    // Reasons carrying numbers cannot be table keys: "no answer within 2.5 s" becomes "2.5秒内没有回答".
    static const QRegularExpression within(QStringLiteral("^no answer within ([0-9.]+) s$"));
    if (const QRegularExpressionMatch m = within.match(why); m.hasMatch())
        return QStringLiteral("%1秒内没有回答").arg(m.captured(1));
    static const QRegularExpression network(QStringLiteral("^network error (\\d+)$"));
    if (const QRegularExpressionMatch m = network.match(why); m.hasMatch())
        return QStringLiteral("网络错误（%1）").arg(m.captured(1));
    static const QRegularExpression served(QStringLiteral("^the site served page (\\d+) for page (\\d+)$"));
    if (const QRegularExpressionMatch m = served.match(why); m.hasMatch())
        return QStringLiteral("网站给出的是第%1页而不是第%2页").arg(m.captured(1), m.captured(2));
    // Unknown reasons come back unchanged, so the site's own words reach the user.
    return why;
}

// Negative times become 0, and waitFrom is at least 1, so the first failure that waits has no
// doubling behind it.
Backoff::Backoff(int firstMs, int maxMs, int waitFrom)
    : m_firstMs(qMax(0, firstMs))
    , m_maxMs(qMax(0, maxMs))
    , m_waitFrom(qMax(1, waitFrom))
{
}

int Backoff::failed()
{
    ++m_inARow;
    // Zero means either too early to wait or given up, so callers must ask givenUp() to tell them
    // apart.
    if (m_inARow < m_waitFrom || givenUp())
        return 0;
    // With 2000, 60000 and waitFrom 3, failures 3, 4 and 5 wait 2000, 4000 and 8000 ms; the eighth
    // reaches 64000 and is cut to 60000. The 64-bit value keeps the last doubling from overflowing
    // before the cut.
    qint64 wait = m_firstMs;
    for (int i = m_waitFrom; i < m_inARow && wait < m_maxMs; ++i)
        wait *= 2;
    return int(qMin<qint64>(wait, m_maxMs));
}

void Backoff::answered()
{
    m_inARow = 0;
}

int Pacer::waitBefore() const
{
    // The timer is invalid until the first answered(), which is why the first application goes out
    // at once.
    if (m_delayMs <= 0 || !m_sinceAnswer.isValid())
        return 0;
    // With a delay of 3000 ms and 1200 ms since the answer, 1800 remain; once the delay has passed
    // the result is 0.
    return int(qMax<qint64>(0, m_delayMs - m_sinceAnswer.elapsed()));
}
