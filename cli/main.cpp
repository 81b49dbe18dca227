// miaolu-cli: one application run without a window, for schedulers and machines without a display.
#include "cli/cliapp.h"

int main(int argc, char** argv)
{
    return Cli::runCli(argc, argv);
}
