#pragma once
// What the site's answer to an application says, judged from the answer as the network
// layer gave it: the status and the first bytes decide, the size cap only bounds what is kept.
#include "core/net/siteanswer.h"

#include <QString>
#include <QStringList>

// The words that tell what a refusal is about. Account words make a refusal a candidate for
// one of the account (its quota for the day): the same words for a second item confirm it.
// Of them, the ones that can't be about an item (a ban) stop the run at once. Slow-down words
// ask the run to wait and try again.
struct RefusalWords
{
    QStringList account;
    QStringList slowDown;
    // The words a settings text holds, "*" between them; blank words are dropped.
    static QStringList split(const QString& text);
    // Account words that never speak of an item.
    static bool isBanWord(const QString& word);
};

struct ApplicationVerdict
{
    enum class Kind {
        Applied,            // "申请成功"
        Already,            // "已申请": applied for before
        RefusedItem,        // the site refused this item, in its own words
        AccountCandidate,   // refused in words that may be about the account: a second item decides
        AccountBanned,      // refused in words that can only be about the account: the run stops
        SlowDown,           // the site asks the run to wait ("操作过于频繁", HTTP 429)
        MayBeLoggedOut,     // a refusal naming the login, the login page, a redirect to it, 401/403
        Failed,             // the site answered without taking it: an HTTP error, not an answer
        Unknown,            // sent, and no answer came: the site may have taken it
    };
    Kind kind = Kind::Failed;
    QString message;        // the site's words, or why it failed ("HTTP 500", "no answer", ...)
};

namespace ApplyAnswer {
// loginUrl is the site's login address; relative addresses in the answer resolve against it.
ApplicationVerdict judge(const SiteAnswer& answer, const QString& loginUrl, const RefusalWords& words);
// The status text of an answer's JSON: "申请成功", "已申请" or empty.
QString replyState(const QByteArray& reply);
}
