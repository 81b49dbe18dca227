#pragma once
// The per-user SQLite database: its file, its tables and their upkeep at start-up.
#include <QSqlDatabase>
#include <QString>

namespace Database {
// How long a statement waits for another process's lock before it fails.
constexpr int kLockWaitMs = 10000;

// Opens the database in "Miaolul" under the per-user data folder ($APPDATA when set),
// checks that it can be written, creates the tables and marks today in tbResult. Only when
// no database file exists there yet and none can be made is the application folder used:
// a file that exists is never swapped for another. False when no usable database could be
// opened (lastError() says which file and why): the program can't run.
// lockWaitMs: how long a statement waits for another process's lock.
bool open(int lockWaitMs = kLockWaitMs);
// Opens "mlaumiaolu.dll" in base + "/Miaolul" (made when missing), or in folder itself.
bool openIn(const QString& baseFolder, int lockWaitMs = kLockWaitMs);
bool openAt(const QString& folder, int lockWaitMs = kLockWaitMs);
// The file the last failed open or write was about, and the reason in the driver's words.
QString lastFile();
QString lastError();
// Deletes tbResult rows and today's-count rows of earlier days.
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
