#pragma once
// The program's standard streams, made safe before anything else is opened.

namespace Cli {

// Which of standard output and standard error were closed when the program started.
struct ClosedStreams
{
    bool output = false;
    bool error = false;
};

// Descriptors 0, 1 and 2 that are closed are opened on the null device: the next file or
// socket would take the lowest free number and receive what is meant for a standard stream.
// A write to a pipe no one reads fails (EPIPE) instead of ending the program. First thing in
// main(). Nothing to do on Windows.
ClosedStreams prepareStandardStreams();

}
