#pragma once
// The program's entry: everything main() does, so a test harness can run it too.
int runWindowProgram(int argc, char** argv);

// Installs Qt's own Chinese texts (message box buttons, file dialogs) once; false when the
// translations are not installed.
bool loadQtTranslations();
