#pragma once
#include <QString>
#include <memory>

class QLockFile;

// One running copy per user session. The kernel drops the lock with its process,
// so a crashed first copy never locks the user out.
class SingleInstance
{
public:
    explicit SingleInstance(const QString& key);
    ~SingleInstance();
    bool tryAcquire();

private:
    std::unique_ptr<QLockFile> m_lock;
};
