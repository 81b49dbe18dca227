#pragma once
#include <QtGlobal>

// Another process's memory, to bound what the browser engine's renderer may take.
namespace ProcessMemory {
// The process's resident memory in bytes; -1 when it can't be read (gone, or not ours).
qint64 residentBytes(qint64 pid);
// Ends the process at once; false when it could not be told to.
bool kill(qint64 pid);
}
