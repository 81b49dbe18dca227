#include "gui/shell/startup.h"
#include "core/base/apppaths.h"
#include "core/base/logging.h"
#include "core/base/messagerouting.h"
#include "core/platform/keyring.h"
#include "core/platform/processguard.h"
#include "core/platform/stopsignals.h"
#include "core/platform/singleinstance.h"
#include "core/settings/userfolders.h"
#include "gui/shell/mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

bool loadQtTranslations()
{
    // The program speaks Chinese: so do Qt's own boxes and file dialogs.
    static QTranslator* qtTexts = nullptr;
    // A second call ends here, so the texts are installed at most once.
    if (qtTexts)
        return true;
    // Owned here until loading succeeds. A failed load deletes it and leaves the static pointer
    // null, so a later call tries again.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qDebug() << "Qt's Chinese translations not found in" << folder;
        return false;
    }
    qtTexts = translator.release();
    QCoreApplication::installTranslator(qtTexts);
    return true;
}

int runWindowProgram(int argc, char** argv)
{
    // First: a logout's or a shutdown's SIGTERM that comes during the start waits for the window.
    StopSignals::install();
    Platform::disableCoreDumps();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    UserFolders::prepare();
    installLogHandler();
    loadQtTranslations();

    SingleInstance instance(QStringLiteral("miaolua"));
    if (!instance.tryAcquire()) {
        // The running copy comes to the front; only one that does not answer is named.
        if (instance.askFirstToShow())
            return 0;
        MessageRouting::showMessage(QStringLiteral("警告"),
                                  QStringLiteral("<font color='red' size=4><B>不能同时运行两个相同进程，请在右下角先结束再运行。</B></font>"),
                                  nullptr);
        return 0;
    }

    QFile qss(AppPaths::installFile(QStringLiteral("jie.qss")));
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));

    // The password key first: the window reads the saved passwords as it is built. A keyring
    // may ask the user to unlock it; the window comes once it answered.
    std::unique_ptr<MainWindow> window;
    Keyring::open(Keyring::kWindowWaitMs, [&window, &instance] {
        // The window takes its saved size and place itself.
        window = std::make_unique<MainWindow>();
        instance.listen([&window] { window->bringToFront(); });
        window->show();
    });
    return app.exec();
}
