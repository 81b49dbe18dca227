#pragma once
// The per-user SQLite database: its file, its tables and their upkeep at start-up.
#include "core/store/history.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace Database {
// How long a statement waits for another process's lock before it fails.
constexpr int kLockWaitMs = 10000;
// The days before today whose count stays: a clock set wrong for a while costs nothing once
// it is right again.
constexpr int kKeptDays = 7;

// Opens the database in "Miaolul" under the per-user data folder ($APPDATA when set), and
// nowhere else: the history and the day's count live in one file, so a folder that can't be
// made, or a file that can't be made, opened or written, stops the start (lastFile(),
// lastError() and lastReason() say which and why) instead of giving a second file. Checks
// that the file can be written, creates the tables, marks today in tbResult and settles the
// places of the day's count that a run left when its process ended without their answer
// (leftPlaces() says which). lockWaitMs: how long a statement waits for another process's
// lock.
bool open(int lockWaitMs = kLockWaitMs);
// The places the last open() settled: each counts for its day, its item is sent again.
QList<History::LeftPlace> leftPlaces();
// The file the last failed open or write was about; why, in English with the driver's
// words (lastError) and in the user's words (lastReason).
QString lastFile();
QString lastError();
QString lastReason();
// Deletes tbResult rows of earlier days, and today's-count rows older than kKeptDays.
bool purgeResults();
// Empties one of the program's tables; any other name is refused. False when nothing was
// deleted because the statement failed (lastError() says why) or the name was refused.
bool clearTable(const QString& table);

// The connection the program uses (invalid before open()).
QSqlDatabase handle();
// A second connection to the same file for the run: it never waits for another process's
// lock (a statement answers busy at once), so the run waits in its own state instead.
QSqlDatabase forRun();
// How long a statement of the open database may wait for another process's lock.
int lockWaitMs();
}
