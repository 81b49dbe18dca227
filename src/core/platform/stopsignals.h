#pragma once
#include <QObject>

class QSocketNotifier;

// The signals that ask a program to stop: SIGINT, SIGTERM and SIGHUP (a closed terminal, a
// dropped ssh session, a logout, a shutdown, "systemctl --user stop"). The handlers are
// installed once, first thing in the program: a signal that comes before the event loop runs
// waits in a socket pair until a relay reads it. The handler only writes a byte there, the
// one thing that is safe in it. A SIGHUP the program was started to ignore (nohup) stays
// ignored. On Windows there are none of these signals: nothing is installed.
namespace StopSignals {

bool install();
// Signals received so far, read or not (safe to call anywhere).
int received();

// The signals as a Qt signal on the GUI thread; one relay at a time.
class Relay : public QObject
{
    Q_OBJECT
public:
    explicit Relay(QObject* parent = nullptr);
    ~Relay() override;

    bool isActive() const { return m_notifier != nullptr; }
    int count() const { return m_count; }
    // Emits for what arrived before anything was connected (once connected, call this).
    void takePending() { drain(); }

Q_SIGNALS:
    // count: how many signals arrived so far, this one included.
    void signalled(int count);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    int m_count = 0;
};

}
