#pragma once
// Every network wait of the program has a limit, and every answer a size cap; they all
// live here. A limit is a deadline for the whole answer: bytes still arriving do not
// extend it.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QNetworkReply;

namespace NetLimits {
constexpr int kPageFetchMs = 5000;       // list pages and item pages fetched without the session
constexpr int kPixmapFetchMs = 15000;    // thumbnails
constexpr int kApplyReplyMs = 30000;     // one application request
constexpr int kItemPageLoadMs = 20000;   // the item page in the session's hidden view
constexpr int kLoginReplyMs = 30000;     // the reply to the login form
constexpr int kCliLoginWaitMs = 60000;   // headless login outcome
constexpr int kLoginMs = 60000;          // a login without an outcome by then has failed
constexpr int kNotifyMs = 10000;         // the call that announces a run's end
constexpr int kLoginPatienceMs = 2000;   // a login undecided by then shows its wait and a cancel
constexpr int kAnswerPatienceMs = 3000;  // a run's request unanswered by then shows its wait

constexpr qint64 kPageMaxBytes = 4 * 1024 * 1024;         // a list or item page
constexpr qint64 kPixmapMaxBytes = 1024 * 1024;           // a thumbnail
constexpr qint64 kApplyReplyMaxBytes = 8 * 1024;          // the JSON answer to an application
// The login reply is never read, but the site answers with a whole page.
constexpr qint64 kLoginReplyMaxBytes = 256 * 1024;
constexpr qint64 kNotifyReplyMaxBytes = 64 * 1024;        // a push service's answer, read and dropped
// What the browser engine's renderer may take while it loads a page of the session; past it
// the load is stopped, as a page past its cap.
constexpr qint64 kEngineMemoryBytes = 512LL * 1024 * 1024;
constexpr int kEngineWatchMs = 250;                         // how often the renderer is looked at

struct Limits
{
    int pageFetchMs = kPageFetchMs;
    int pixmapFetchMs = kPixmapFetchMs;
    int applyReplyMs = kApplyReplyMs;
    int itemPageLoadMs = kItemPageLoadMs;
    int loginMs = kLoginMs;
    int loginReplyMs = kLoginReplyMs;
    int notifyMs = kNotifyMs;
    int loginPatienceMs = kLoginPatienceMs;
    int answerPatienceMs = kAnswerPatienceMs;
    qint64 pageMaxBytes = kPageMaxBytes;
    qint64 pixmapMaxBytes = kPixmapMaxBytes;
    qint64 applyReplyMaxBytes = kApplyReplyMaxBytes;
    qint64 loginReplyMaxBytes = kLoginReplyMaxBytes;
    qint64 engineMemoryBytes = kEngineMemoryBytes;
};

// The limits in force: the constants above, unless a test shortened them to keep
// fault tests quick.
const Limits& current();
void setForTesting(const Limits& limits);

// Holds a running reply to a deadline (ms, from now) for its whole answer and to a cap on
// its body. Past either the reply is aborted, so it finishes with an error like any
// network failure. The body is gathered into *body as it arrives, or read and dropped
// when body is null; *body must outlive the reply.
void bound(QNetworkReply* reply, int deadlineMs, qint64 maxBytes, QByteArray* body = nullptr);

// Whether the reply was ended by bound() (deadline or cap).
bool wasCut(const QNetworkReply* reply);

// The reply's address holds a secret (a push service's token): what the log says of it is
// its scheme and host only.
void markSecretAddress(QNetworkReply* reply);
// The address as the log may show it: scheme and host when marked secret, else without
// its query and user info.
QString shownAddress(const QNetworkReply* reply);
}
