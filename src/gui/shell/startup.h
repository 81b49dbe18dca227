#pragma once
// The program's entry: everything main() does, so a test harness can run it too.
int runWindowProgram(int argc, char** argv);
