#include "engine/webengine.h"

#include <QDebug>
#include <QtGlobal>
#include <unistd.h>

void WebEngine::prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
#ifdef Q_OS_UNIX
    // The engine refuses to start its sandbox as root; only then is it switched off.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qWarning() << "running as root: the browser engine's sandbox is switched off";
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
}
