/*
 * Sets how the process is to end, then runs the window program.
 */
#include "core/base/processexit.h"
#include "gui/shell/startup.h"

int main(int argc, char** argv)
{
    ProcessExit::setProcessEnd(ProcessExit::endAtOnce);
    return runWindowProgram(argc, argv);
}
