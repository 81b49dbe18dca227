// miaolu-cli: one application run without a window, for schedulers and machines without a display.
#include "cli/cliapp.h"
#include "core/platform/processguard.h"

int main(int argc, char** argv)
{
    Platform::disableCoreDumps();
    return Cli::runCli(argc, argv);
}
