#pragma once
// What the run remembers between runs: the items each account has applied for (tbSucess),
// one row per item and account with the day it was recorded.
#include <QDate>
#include <QSet>
#include <QString>

namespace History {
// The ids recorded for the account; empty when there is no usable database.
QSet<QString> recordedIds(const QString& account);
// Records an item for the account, dated today, unless it is recorded already. False
// when the row could not be written.
bool record(const QString& account, const QString& itemId);
// Rows recorded for the account on that day: the applications the site answered with
// "申请成功" or "已申请" that day. This is where the daily limit is counted.
int countOn(const QString& account, const QDate& day);
}
