#pragma once
// Where a message for the user goes: a test's sink, else the presenter the window's library
// installs (a message box), else the log. The core never opens a window itself.
#include <QString>
#include <functional>

class QWidget;

namespace MessageRouting {
using MessageSink = std::function<void(const QString& title, const QString& text, QWidget* parent)>;

void showMessage(const QString& title, const QString& text, QWidget* parent);

// Seams: tests and the headless program replace where messages go; an empty function
// restores the default.
void setMessageSink(MessageSink sink);
// How a message is shown when no sink is set: the window's library installs its box.
void setMessagePresenter(MessageSink presenter);
}
