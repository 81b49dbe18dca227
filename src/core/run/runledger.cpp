/*
 * Turns each event a run reports into a LedgerStep: how long to wait, whether to send the item
 * again, or why the run ends. Lost list pages, lost item pages and failed applications are counted
 * apart, so a row in one is not ended by a success in another. The caller has to report successes
 * as well as failures, because a Backoff starts again only when told of an answer. In answered()
 * the order matters: failures first, then slow-downs, then verdicts about the item or the account.
 */
#include "core/run/runledger.h"

using Kind = ApplicationVerdict::Kind;

// The trailing 1 makes list pages and slow-downs wait from the first failure; the other two keep
// the default and wait from the third.
RunLedger::RunLedger(int backoffFirstMs, int backoffMaxMs)
    : m_list(backoffFirstMs, backoffMaxMs, 1)
    , m_item(backoffFirstMs, backoffMaxMs)
    , m_apply(backoffFirstMs, backoffMaxMs)
    , m_slowDown(backoffFirstMs, backoffMaxMs, 1)
{
}

LedgerStep RunLedger::listLost(const QString& why)
{
    LedgerStep step;
    step.waitMs = m_list.failed();
    step.inARow = m_list.inARow();
    if (m_list.givenUp()) {
        step.stop = RunEnd::SiteFailing;
        step.words = why;
    }
    return step;
}

void RunLedger::listRead()
{
    m_list.answered();
}

LedgerStep RunLedger::itemLost(const QString& why)
{
    // No page at all breaks a row of pages without details.
    m_unreadable = 0;
    LedgerStep step;
    step.waitMs = m_item.failed();
    step.inARow = m_item.inARow();
    if (m_item.givenUp()) {
        step.stop = RunEnd::SiteFailing;
        step.words = why;
    }
    return step;
}

void RunLedger::itemPageCame()
{
    m_item.answered();
}

bool RunLedger::unreadable()
{
    // Counted before the comparison, so the fifth page in a row already returns true.
    return ++m_unreadable >= RunPolicy::kUnreadableInARow;
}

void RunLedger::readable()
{
    m_unreadable = 0;
}

LedgerStep RunLedger::answered(const ApplicationVerdict& verdict, const QString& itemId)
{
    LedgerStep step;
    const Kind kind = verdict.kind;
    if (kind == Kind::Failed || kind == Kind::Unknown || kind == Kind::MayBeLoggedOut) {
        // An unusable answer ends both rows of refusals, while the slow-down counts stay as they
        // are.
        m_sameInARow = 0;
        m_candidateWords.clear();
        step.waitMs = m_apply.failed();
        step.inARow = m_apply.inARow();
        if (m_apply.givenUp()) {
            step.stop = RunEnd::SiteFailing;
            step.words = verdict.message;
        }
        return step;
    }
    // A slow-down is still an answer, so it ends the row of failures too.
    m_apply.answered();
    if (kind == Kind::SlowDown) {
        step.waitMs = m_slowDown.failed();
        step.inARow = m_slowDown.inARow();
        if (m_slowDown.givenUp()) {
            step.stop = RunEnd::SlowedDown;
            step.words = verdict.message;
            return step;
        }
        if (m_slowItem != itemId) {
            m_slowItem = itemId;
            m_slowTries = 0;
        }
        // With kSlowDownTries at 3, the first and second slow-down for an item ask for a retry and
        // the third does not.
        step.retry = ++m_slowTries < RunPolicy::kSlowDownTries;
        return step;
    }
    m_slowDown.answered();
    m_slowItem.clear();
    switch (kind) {
    case Kind::Applied:
    case Kind::Already:
        m_sameInARow = 0;
        m_candidateWords.clear();
        break;
    case Kind::AccountBanned:
        step.stop = RunEnd::AccountRefused;
        step.words = verdict.message;
        break;
    case Kind::AccountCandidate:
    case Kind::RefusedItem: {
        // Two items refused in the same account words: the account is meant, not the items.
        if (kind == Kind::AccountCandidate && verdict.message == m_candidateWords && itemId != m_candidateItem) {
            step.stop = RunEnd::AccountRefused;
            step.words = verdict.message;
            break;
        }
        if (kind == Kind::AccountCandidate) {
            m_candidateWords = verdict.message;
            m_candidateItem = itemId;
        } else {
            // An ordinary refusal drops the candidate, so a later account-worded refusal has to be
            // confirmed afresh.
            m_candidateWords.clear();
        }
        // Different items refused alike, time after time: the account, in words the run does not know.
        if (verdict.message == m_sameWords) {
            ++m_sameInARow;
        } else {
            m_sameWords = verdict.message;
            // This refusal is the first of its row: messages A, B, B, B stop the run at the
            // fourth.
            m_sameInARow = 1;
        }
        if (m_sameInARow >= RunPolicy::kSameRefusalInARow) {
            step.stop = RunEnd::AccountRefused;
            step.words = verdict.message;
        }
        break;
    }
    // The first three kinds returned or were handled above the switch; they are named here only to
    // keep it complete.
    case Kind::SlowDown:
    case Kind::MayBeLoggedOut:
    case Kind::Failed:
    case Kind::Unknown:
        break;
    }
    return step;
}
