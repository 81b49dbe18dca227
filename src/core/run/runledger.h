#pragma once
// What a run counts in a row, with the rule that starts each count again written once, and
// what each count asks of the run: a wait, another try, or its end.
#include "core/judges/applyanswer.h"
#include "core/run/runpolicy.h"

#include <QString>

struct LedgerStep
{
    int waitMs = 0;               // to wait before the next request
    int inARow = 0;               // failures of its kind in a row so far
    bool retry = false;           // an application: send the same item again after the wait
    RunEnd stop = RunEnd::None;   // the run ends
    QString words;                // why it ends, or the site's words
};

class RunLedger
{
public:
    RunLedger(int backoffFirstMs = RunPolicy::kBackoffFirstMs, int backoffMaxMs = RunPolicy::kBackoffMaxMs);

    // A list page that did not come: a wait before it is asked again (from the first).
    LedgerStep listLost(const QString& why);
    void listRead();
    // An item page that did not come: a wait from the third in a row.
    LedgerStep itemLost(const QString& why);
    void itemPageCame();
    // A whole item page without its details; true once kUnreadableInARow came in a row.
    bool unreadable();
    // An item whose details were read, or met without its page (skipped): the row ends.
    void readable();
    // The verdict on the item's application. A failure or an answer that never came counts
    // towards a failing site; a slow-down asks for a wait and the same item again; the words
    // of refusals decide whether the account is meant.
    LedgerStep answered(const ApplicationVerdict& verdict, const QString& itemId);

private:
    Backoff m_list;
    Backoff m_item;
    Backoff m_apply;
    Backoff m_slowDown;
    int m_unreadable = 0;
    // Different items refused in the same words, in a row.
    QString m_sameWords;
    int m_sameInARow = 0;
    // A refusal in account words, waiting for a second item to confirm it.
    QString m_candidateWords;
    QString m_candidateItem;
    // The item the site asked to wait for, and how often it was sent.
    QString m_slowItem;
    int m_slowTries = 0;
};
