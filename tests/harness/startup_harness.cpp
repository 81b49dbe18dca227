// The real program entry, with message boxes printed to standard output instead of
// waiting for a person, and "READY" printed once the event loop runs.
#include "core/base/messagerouting.h"
#include "core/base/processexit.h"
#include "gui/shell/startup.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

static void harnessStartup()
{
    MessageRouting::setMessageSink([](const QString& title, const QString& text, QWidget*) {
        std::printf("MESSAGE %s\t%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
    });
    QTimer::singleShot(0, [] {
        std::printf("READY\n");
        std::fflush(stdout);
    });
}
Q_COREAPP_STARTUP_FUNCTION(harnessStartup)

int main(int argc, char** argv)
{
    ProcessExit::setProcessEnd(ProcessExit::endAtOnce);
    return runWindowProgram(argc, argv);
}
