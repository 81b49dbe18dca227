/*
 * Follows a run through calls made as pages and items go by, and derives from them the bar's
 * fraction, the time left and the mean time per application. Times are taken from activeMs(),
 * which leaves out held periods, so a pause does not make the run look slow. An item is counted as
 * read only when the next item or page starts, which leaves itemSkipped() time to withdraw it.
 * start() must come before each run, since it clears the previous run's counts and sets the time
 * origin.
 */
#include "core/run/runprogress.h"

#include <QStringList>
#include <utility>

RunProgress::RunProgress(std::function<qint64()> clockMs)
    : m_clock(std::move(clockMs))
{
    if (!m_clock) {
        m_wall.start();
        // The lambda holds this, so a copied object would read the other one's timer; the class is
        // not copyable for that reason among others.
        m_clock = [this] { return m_wall.elapsed(); };
    }
}

void RunProgress::start()
{
    m_startMs = m_clock();
    m_heldMs = 0;
    m_heldSince = -1;
    m_question = m_paused = false;
    m_read = 0;
    m_perPage = 0;
    m_inItem = false;
    m_pageCount = m_page = m_itemIndex = m_itemCount = m_itemsMet = 0;
    m_finished = false;
    m_ended = false;
    m_itemStartActive = -1;
    m_applicationMs = 0;
    m_applications = 0;
    m_summary = RunSummary();
}

qint64 RunProgress::activeMs() const
{
    const qint64 now = m_clock();
    // A hold still open is subtracted as well, so the result stands still during a pause. Started
    // at 1000, 500 already held, held again since 4000: at 6000 this gives 2500.
    const qint64 open = m_heldSince >= 0 ? now - m_heldSince : 0;
    return now - m_startMs - m_heldMs - open;
}

void RunProgress::setPageCount(int pages)
{
    m_pageCount = qMax(0, pages);
}

void RunProgress::pageStarted(int page)
{
    // Closes the last item of the previous page. m_perPage is kept, as remainingMs() needs it
    // until the new page's first item starts.
    itemDone();
    m_page = page;
    m_itemIndex = 0;
    m_itemCount = 0;
}

void RunProgress::itemDone()
{
    // The flag is cleared as it is read, so a second call cannot count the same item twice.
    if (std::exchange(m_inItem, false))
        ++m_read;
}

void RunProgress::itemStarted(int index, int count)
{
    itemDone();
    m_inItem = true;
    m_perPage = count;
    m_itemIndex = index;
    m_itemCount = count;
    ++m_itemsMet;
    m_itemStartActive = activeMs();
}

void RunProgress::itemListed()
{
    // -1 means no item is being timed: it was skipped, or its answer was already counted.
    if (m_itemStartActive < 0)
        return;
    m_applicationMs += qMax<qint64>(0, activeMs() - m_itemStartActive);
    ++m_applications;
    m_itemStartActive = -1;
}

void RunProgress::finish()
{
    m_finished = true;
}

void RunProgress::itemSkipped()
{
    m_inItem = false;
    m_itemStartActive = -1;
}

void RunProgress::questionOpen(bool open)
{
    hold(open, m_paused);
}

void RunProgress::paused(bool on)
{
    hold(m_question, on);
}

void RunProgress::hold(bool question, bool paused)
{
    // The question and the pause may overlap, and only the change between held and not held
    // matters. Question open at 1000, pause at 3000, question closed at 4000, pause over at 9000:
    // 8000 ms are held, counted once.
    const bool was = m_question || m_paused;
    m_question = question;
    m_paused = paused;
    const bool now = m_question || m_paused;
    const qint64 at = m_clock();
    if (now && !was) {
        m_heldSince = at;
    } else if (!now && was && m_heldSince >= 0) {
        m_heldMs += at - m_heldSince;
        m_heldSince = -1;
    }
}

double RunProgress::fraction() const
{
    if (m_finished)
        return 1.0;
    if (m_pageCount <= 0 || m_page <= 0)
        return 0.0;
    // The item under way is not done yet, hence the minus one. Page 3 of 18, item 11 of 40: (2 +
    // 10/40) / 18 = 0.125.
    const double onPage = m_itemCount > 0 ? double(m_itemIndex - 1) / m_itemCount : 0.0;
    return qBound(0.0, (m_page - 1 + qBound(0.0, onPage, 1.0)) / m_pageCount, 1.0);
}

std::optional<qint64> RunProgress::remainingMs() const
{
    if (m_finished || m_ended || m_pageCount <= 0 || m_page <= 0 || m_read < kItemsBeforeEstimate)
        return std::nullopt;
    // This item and the rest of its page, and the pages after it with as many as this one;
    // each costs what a read item cost so far, its list page and waits included.
    const qint64 onPage = m_itemIndex > 0 ? qMax(0, m_itemCount - m_itemIndex + 1) : m_perPage;
    const qint64 left = qint64(qMax(0, m_pageCount - m_page)) * m_perPage + onPage;
    const qint64 spent = activeMs();
    if (spent <= 0)
        return std::nullopt;
    // Page 3 of 18, item 11 of 40 leaves 15 * 40 + 30 = 630 items; 100 read in 600000 ms give
    // 3780000 ms. Multiplying first avoids losing the fraction of the time per item, and the check
    // on m_read above rules out a zero divisor.
    return spent * left / m_read;
}

std::optional<qint64> RunProgress::averageApplicationMs() const
{
    if (m_applications == 0)
        return std::nullopt;
    return m_applicationMs / m_applications;
}

QString RunProgress::duration(qint64 ms)
{
    // Rounded up, so 1 ms shows as one second. From an hour on the seconds are dropped: 3659
    // seconds read "1小时".
    const qint64 seconds = qMax<qint64>(0, (ms + 999) / 1000);
    if (seconds < 60)
        return QStringLiteral("%1秒").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return seconds % 60 ? QStringLiteral("%1分%2秒").arg(minutes).arg(seconds % 60) : QStringLiteral("%1分钟").arg(minutes);
    return minutes % 60 ? QStringLiteral("%1小时%2分").arg(minutes / 60).arg(minutes % 60)
                        : QStringLiteral("%1小时").arg(minutes / 60);
}

int RunProgress::secondsLeft(qint64 ms)
{
    return int(qMax<qint64>(0, (ms + 999) / 1000));
}

QString RunProgress::line() const
{
    QStringList parts;
    parts << QStringLiteral("第%1/%2页").arg(m_page).arg(m_pageCount);
    parts << QStringLiteral("第%1件").arg(m_itemsMet);
    const RunSummary& s = m_summary;
    QString counts = QStringLiteral("成功%1 已申请%2 拒绝%3 失败%4 过滤%5 跳过%6")
                         .arg(s.applied)
                         .arg(s.already)
                         .arg(s.refused)
                         .arg(s.failed)
                         .arg(s.filtered)
                         .arg(s.skipped);
    if (s.unreadable > 0)
        counts += QStringLiteral(" 无法读取%1").arg(s.unreadable);
    if (s.lostSome())
        counts += QStringLiteral(" 未读列表页%1 未读商品页%2").arg(s.lostPages).arg(s.lostItems);
    parts << counts;
    if (const std::optional<qint64> left = remainingMs())
        parts << QStringLiteral("约剩") + duration(*left);
    return parts.join(QStringLiteral(" · "));
}
