#include "core/session/enginepage.h"
#include "core/platform/ownlibraries.h"

#include <QCoreApplication>

std::unique_ptr<EnginePage> EnginePage::create(SessionCookieJar* jar)
{
    using Create = EnginePage* (*)(SessionCookieJar*);
    static const auto make = reinterpret_cast<Create>(OwnLibraries::resolve("miaoluengine", "miaolu_create_engine_page"));
    return std::unique_ptr<EnginePage>(make ? make(jar) : nullptr);
}

namespace {
// Loaded after the application started, the engine needs the contexts it shares with the
// application made at the start (without them it crashes on its first page). Set as this
// library loads, so every program and test that may load the engine has it before its
// application exists.
void shareContextsForTheEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
}
Q_CONSTRUCTOR_FUNCTION(shareContextsForTheEngine)
