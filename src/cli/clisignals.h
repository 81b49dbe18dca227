#pragma once
#include <QObject>

class QSocketNotifier;

namespace Cli {

// SIGINT and SIGTERM as a Qt signal on the GUI thread. The handler itself only writes a
// byte into a socket pair, the one thing that is safe there; a notifier reads it back.
// One relay at a time; its destruction restores the previous handlers.
class SignalRelay : public QObject
{
    Q_OBJECT
public:
    explicit SignalRelay(QObject* parent = nullptr);
    ~SignalRelay() override;

    bool isActive() const { return m_notifier != nullptr; }
    int count() const { return m_count; }

Q_SIGNALS:
    // count: how many signals arrived so far, this one included.
    void signalled(int count);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    int m_count = 0;
};

}
