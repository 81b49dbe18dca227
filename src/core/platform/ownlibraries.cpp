#include "core/platform/ownlibraries.h"

#include <QDebug>
#include <QLibrary>
#include <QString>

#ifdef Q_OS_WIN
namespace {
// Windows looks beside the program first, where the libraries are installed.
QString pathOf(const char* name)
{
    return QString::fromLatin1(name);
}
}
#else
#include <QFileInfo>

#include <dlfcn.h>

namespace {
// Beside the core library, wherever the build or the install put both.
QString pathOf(const char* name)
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&OwnLibraries::resolve), &info) == 0 || !info.dli_fname)
        return QString::fromLatin1(name);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/lib")
        + QString::fromLatin1(name) + QStringLiteral(".so");
}
}
#endif

QFunctionPointer OwnLibraries::resolve(const char* name, const char* symbol)
{
    // Never unloaded: what it made may live as long as the program.
    QLibrary library(pathOf(name));
    if (!library.load()) {
        qWarning() << "library not loaded:" << library.fileName() << library.errorString();
        return nullptr;
    }
    const QFunctionPointer found = library.resolve(symbol);
    if (!found)
        qWarning() << "library" << library.fileName() << "has no" << symbol;
    return found;
}
