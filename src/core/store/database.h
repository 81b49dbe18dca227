#pragma once
// The per-user SQLite database (ms_db): its file, its tables and their upkeep at start-up.
#include <QString>

namespace Database {
// Opens the database in "Miaolul" under the per-user data folder ($APPDATA when set), else
// in the application folder, checks that it can be written, creates the tables and marks
// today in tbResult. False when no usable database could be opened: the program can't run.
bool open();
// Opens "mlaumiaolu.dll" in base + "/Miaolul" (made when missing), or in folder itself.
bool openIn(const QString& baseFolder);
bool openAt(const QString& folder);
// Deletes tbResult rows of earlier days.
void purgeResults();
// Empties one of the program's tables; any other name is refused.
void clearTable(const QString& table);
}
