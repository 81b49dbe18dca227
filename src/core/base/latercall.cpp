#include "core/base/latercall.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kCallEvent = QEvent::Type(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> fn) : QEvent(kCallEvent), call(std::move(fn)) {}
    std::function<void()> call;
};

// A child of the context, so the call goes with it.
class Caller : public QObject {
public:
    using QObject::QObject;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kCallEvent)
            return QObject::event(e);
        const std::function<void()> call = std::move(static_cast<CallEvent*>(e)->call);
        deleteLater();
        call();
        return true;
    }
};

}

void LaterCall::afterPending(QObject* context, std::function<void()> fn)
{
    // Posted events are handled by priority, and in order within one.
    QCoreApplication::postEvent(new Caller(context), new CallEvent(std::move(fn)), Qt::LowEventPriority);
}
