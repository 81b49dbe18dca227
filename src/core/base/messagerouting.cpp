/*
 * Delivers a message to the first receiver that is set: the sink, then the presenter, then the
 * log. The setters replace two function objects held in local statics, and showMessage tests them
 * at each call, so an empty function simply lets the message pass to the next receiver.
 */
#include "core/base/messagerouting.h"

#include <QDebug>

namespace {
MessageRouting::MessageSink& messageSink()
{
    static MessageRouting::MessageSink s;
    return s;
}

MessageRouting::MessageSink& messagePresenter()
{
    static MessageRouting::MessageSink s;
    return s;
}
}

void MessageRouting::setMessageSink(MessageSink sink)
{
    messageSink() = std::move(sink);
}

void MessageRouting::setMessagePresenter(MessageSink presenter)
{
    messagePresenter() = std::move(presenter);
}

void MessageRouting::showMessage(const QString& title, const QString& text, QWidget* parent)
{
    if (messageSink()) {
        messageSink()(title, text, parent);
        return;
    }
    if (messagePresenter()) {
        messagePresenter()(title, text, parent);
        return;
    }
    // No window to show it in: the message still reaches the person through the log.
    qWarning().noquote() << "message:" << title << text;
}
