/*
 * Hands the process over to the window program and returns its status.
 */
#include "gui/shell/startup.h"

int main(int argc, char** argv)
{
    return runWindowProgram(argc, argv);
}
