#pragma once
// Every network wait of the program has a limit; they all live here.
namespace NetLimits {
constexpr int kPageFetchMs = 5000;       // list pages and item pages fetched without the session
constexpr int kPixmapFetchMs = 15000;    // thumbnails
constexpr int kApplyReplyMs = 30000;     // one application request
constexpr int kItemPageLoadMs = 20000;   // the item page in the session's hidden view
constexpr int kCliLoginWaitMs = 60000;   // headless login outcome
constexpr int kReloginWaitMs = 60000;    // a login again during a run, when the session expired

struct Limits
{
    int pageFetchMs = kPageFetchMs;
    int pixmapFetchMs = kPixmapFetchMs;
    int applyReplyMs = kApplyReplyMs;
    int itemPageLoadMs = kItemPageLoadMs;
};

// The limits in force: the constants above, unless a test shortened them to keep
// fault tests quick.
const Limits& current();
void setForTesting(const Limits& limits);
}
