#pragma once
#include <QString>

// A process named so that a later one given the same id is told apart: what a record left
// by a process that was killed needs, to be known as left.
namespace ProcessIdentity {
// This process: the machine, its boot, the process id and when the process started.
QString self();
// The same for a process that runs now; empty when there is none of that id.
QString of(qint64 pid);
// Whether the process named by an identity of self() has ended. False while it may still
// run, and for a process of another machine, which can't be seen from here. An empty or
// unreadable identity names no process that runs.
bool gone(const QString& identity);
}
