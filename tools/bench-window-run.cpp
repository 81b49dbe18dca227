// The window's run for tools/bench-run: the real program (its entry, its main window, the
// settings file beside it) with a person's presses done by the program itself. Once the
// window is up it presses "登录" in the login panel (filled from the saved account), then
// "开始申请" when the login succeeds, and quits when the run has ended and the last row's
// picture has arrived. A message box ends it with status 3 and the box's text on standard
// error; a run not over within ten minutes (a failed login, say) with status 4. Prints
// "rows=N pictures=N done-us=T" on standard output, T the monotonic clock in microseconds
// when the last picture was in.
#include "core/base/messagerouting.h"
#include "core/base/processexit.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {
template <typename T>
T* findInWindows()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<T*>())
            return found;
    return nullptr;
}

void finish(TrialListPage* page)
{
    int pictures = 0;
    const ResultsTable* table = page->resultTable();
    for (int r = 0; r < table->shownRows(); ++r)
        if (!page->thumbnailAt(r).isNull())
            ++pictures;
    // The run is over for its user here; what follows is the program quitting.
    std::printf("rows=%d pictures=%d done-us=%lld\n", table->shownRows(), pictures,
                static_cast<long long>(QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1000));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

void drive()
{
    auto* login = findInWindows<LoginPanel>();
    auto* page = findInWindows<TrialListPage>();
    auto* controls = findInWindows<RunControls>();
    if (!login || !page || !controls) {
        std::fprintf(stderr, "bench-window-run: the window has no login panel or trial list page\n");
        QCoreApplication::exit(2);
        return;
    }
    QObject::connect(login, &LoginPanel::loggedIn, page, [controls] {
        // After the panel's own handlers have offered start.
        QTimer::singleShot(0, controls->startButton(), &QPushButton::click);
    });
    QObject::connect(page, &TrialListPage::runEnded, page, [page] {
        if (!page->thumbnailsPending())
            finish(page);
        else
            QObject::connect(page, &TrialListPage::thumbnailsSettled, page, [page] { finish(page); });
    });
    for (QPushButton* button : login->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("登录")) {
            button->click();
            return;
        }
    }
    std::fprintf(stderr, "bench-window-run: no login button\n");
    QCoreApplication::exit(2);
}

void startup()
{
    MessageRouting::setMessageSink([](const QString& title, const QString& text, QWidget*) {
        std::fprintf(stderr, "bench-window-run: message box %s: %s\n", qPrintable(title), qPrintable(text));
        QCoreApplication::exit(3);
    });
    QTimer::singleShot(0, drive);
    QTimer::singleShot(10 * 60 * 1000, [] {
        std::fprintf(stderr, "bench-window-run: no end after ten minutes\n");
        QCoreApplication::exit(4);
    });
}
Q_COREAPP_STARTUP_FUNCTION(startup)
}

int main(int argc, char** argv)
{
    ProcessExit::setProcessEnd(ProcessExit::endAtOnce);
    return runWindowProgram(argc, argv);
}
