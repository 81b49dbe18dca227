#pragma once
#include <QtGlobal>

// The program's own libraries that are loaded only when first needed: the browser engine's
// page and view. Loading the engine costs a start a twentieth of a second, and most runs
// never need it.
namespace OwnLibraries {

// A function of the library named name ("miaoluengine"), taken from the folder the core
// library was loaded from. Null, with a warning logged, when it can't be loaded.
QFunctionPointer resolve(const char* name, const char* symbol);

}
