// miaolu-cli: one application run without a window, for schedulers and machines without a display.
#include "cli/cliapp.h"
#include "cli/clistreams.h"
#include "core/base/processexit.h"
#include "core/platform/processguard.h"

int main(int argc, char** argv)
{
    // Before anything opens a file or a socket.
    const Cli::ClosedStreams closed = Cli::prepareStandardStreams();
    Platform::disableCoreDumps();
    ProcessExit::setProcessEnd(ProcessExit::endAtOnce);
    return Cli::runCli(argc, argv, closed);
}
