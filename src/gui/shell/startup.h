#pragma once
// The program's entry: everything main() does, so a test harness can run it too.
int runMiaolu(int argc, char** argv);
