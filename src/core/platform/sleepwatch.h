#pragma once
#include <QObject>

// Says when the machine woke from suspend, where the system tells (logind's PrepareForSleep
// on the system bus). Elsewhere it says nothing: a scheduler's next look at the clock notices.
class SleepWatch : public QObject
{
    Q_OBJECT
public:
    explicit SleepWatch(QObject* parent = nullptr);
    // Whether the system will tell (the bus and logind were found).
    bool watching() const { return m_watching; }

Q_SIGNALS:
    void wokeUp();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};
