#pragma once
#include "core/run/runpolicy.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <optional>

// How far a run has come, for a person: pages and items done, the counts, the time per
// application and an estimate of the time left. Fed from TrialRun's signals; no widget.
// Time the pause question stays open, and time paused, is no time of the run.
class RunProgress
{
public:
    // clockMs: a monotonic clock in milliseconds (tests move it by hand); none: the system's.
    explicit RunProgress(std::function<qint64()> clockMs = {});
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    void start();
    void setPageCount(int pages);
    void pageStarted(int page);
    // The index-th (from 1) of count items on the current page.
    void itemStarted(int index, int count);
    // An application's answer came (the item is listed): its time counts to the average.
    void itemListed();
    // The item just started was skipped without a request: it costs the estimate nothing.
    void itemSkipped();
    void setSummary(const RunSummary& summary) { m_summary = summary; }
    const RunSummary& summary() const { return m_summary; }
    // The run walked everything: the bar is full.
    void finish();
    // The run returned, however it ended: no estimate any more, the bar stays where it was.
    void end() { m_ended = true; }
    // The pause question opened or closed; the run paused or went on.
    void questionOpen(bool open);
    void paused(bool on);

    // 0 to 1: pages done and the items done on the current page, of the pages to walk.
    double fraction() const;
    int page() const { return m_page; }
    int pageCount() const { return m_pageCount; }
    int itemsMet() const { return m_itemsMet; }
    // Once a few items were read: the items still to walk at the pace of the items read and
    // applied for so far (skipped ones cost nothing and weigh nothing).
    std::optional<qint64> remainingMs() const;
    // Items read before the pace is worth an estimate.
    static constexpr int kItemsBeforeEstimate = 3;
    // The mean time of the run's applications, from the start of the item to its answer.
    std::optional<qint64> averageApplicationMs() const;
    // "第3/18页 · 第45件 · 成功42 已申请1 拒绝0 失败0 过滤2 跳过0 · 约剩3分20秒"
    QString line() const;

    // "3分20秒", "45秒", "1小时5分": the rough length of a wait or of the time left.
    static QString duration(qint64 ms);
    // Whole seconds still to wait, rounded up, never below 0.
    static int secondsLeft(qint64 ms);

private:
    // Time since start() without the time the run was held (the question, a pause).
    qint64 activeMs() const;
    void hold(bool question, bool paused);
    // The item under way is done: it counts as read unless it was skipped.
    void itemDone();

    std::function<qint64()> m_clock;
    QElapsedTimer m_wall;
    qint64 m_startMs = 0;
    qint64 m_heldMs = 0;            // summed time the run was held
    qint64 m_heldSince = -1;
    bool m_question = false;
    bool m_paused = false;
    int m_read = 0;                 // items done that were read (not skipped)
    int m_perPage = 0;              // items on the last list page read
    bool m_inItem = false;          // an item under way that was not skipped
    int m_pageCount = 0;
    int m_page = 0;
    int m_itemIndex = 0;
    int m_itemCount = 0;
    int m_itemsMet = 0;
    bool m_finished = false;
    bool m_ended = false;
    qint64 m_itemStartActive = -1;
    qint64 m_applicationMs = 0;
    int m_applications = 0;
    RunSummary m_summary;
};
