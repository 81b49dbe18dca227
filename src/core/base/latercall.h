#pragma once

#include <QObject>

#include <functional>

namespace LaterCall {

// Runs fn on context's thread once the events already waiting there at normal priority
// have been handled, among them a network request's start that Qt queues the same way.
// Work the user only looks at (a table row, a picture) goes this way, so the site's next
// request leaves first. Nothing runs if context is gone by then.
void afterPending(QObject* context, std::function<void()> fn);

}
