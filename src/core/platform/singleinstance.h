#pragma once
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user session. The kernel drops the lock with its process,
// so a crashed first copy never locks the user out. The copy that holds the lock listens
// on a local socket in the user's own runtime folder; a second start asks it there to
// bring its window to the front instead of starting again.
class SingleInstance
{
public:
    // How long a second start waits for the first copy to take its request.
    static constexpr int kHandOverMs = 2000;

    explicit SingleInstance(const QString& key);
    ~SingleInstance();
    bool tryAcquire();

    // The first copy: calls activate whenever a later start asks. False when the socket
    // could not be opened (the program still runs; later starts then say so themselves).
    bool listen(std::function<void()> activate);
    // A later start: asks the first copy to come to the front; false when none took it.
    bool askFirstToShow() const;

private:
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
