#pragma once
// Another program holding the database: a write lock on a connection of its own thread,
// taken at once and let go after heldMs.
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

class DatabaseLocker : public QThread
{
public:
    DatabaseLocker(QString file, int heldMs) : m_file(std::move(file)), m_heldMs(heldMs) {}
    QSemaphore locked;

protected:
    void run() override
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            db.setDatabaseName(m_file);
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("begin exclusive"));
            locked.release();
            QThread::msleep(ulong(m_heldMs));   // the other program's work
            q.exec(QStringLiteral("commit"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }

private:
    QString m_file;
    int m_heldMs;
};
