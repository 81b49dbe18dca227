// Memory over a long run: starts the stand-in site as its own process, logs in with the
// real engine and runs the window's trial list page over N items, printing this process's
// resident and peak memory every 5 seconds. Run by hand:
//   bench_run [ITEMS] [drop]
// With "drop" a keyword no item has drops every item after its page was read, so no row
// holds memory and what grows is the run's own. Figures only, nothing is checked.
#include "tests/support/appparts.h"
#include "core/base/messagerouting.h"
#include "core/store/database.h"
#include "core/session/websession.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/triallistpage.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>

namespace {
long statusKiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

QString valueOf(const QString& output, const QString& label)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(label))
            return line.mid(label.size()).trimmed();
    return QString();
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 2000;
    const bool drop = argc > 2 && qstrcmp(argv[2], "drop") == 0;
    TestEnv env;
    // A box would wait for a person: the bench says it and ends.
    MessageRouting::setMessageSink([](const QString&, const QString& text, QWidget*) {
        std::printf("message: %s\n", qPrintable(text));
        std::exit(3);
    });

    if (!Database::open()) {   // a run records what it applied for
        std::printf("no database: %s\n", qPrintable(Database::lastError()));
        return 1;
    }
    QProcess site;
    site.start(QStringLiteral(MIAOLU_APP_DIR "/miaolu-site"),
               {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("3"),
                QStringLiteral("--items"), QString::number(items), QStringLiteral("--per-page"), QStringLiteral("20")});
    QString output;
    while (!output.contains(QStringLiteral("login URL:")) && site.waitForReadyRead(10000))
        output += QString::fromUtf8(site.readAllStandardOutput());
    AppParts parts(env.settingsFile());
    parts.set(SettingKey::LoginUrl, valueOf(output, QStringLiteral("login URL:")));
    parts.set(SettingKey::RootUrl, valueOf(output, QStringLiteral("root URL:")));
    parts.set(SettingKey::ListUrl, valueOf(output, QStringLiteral("list template:")));
    if (parts.settings.loginUrl().isEmpty()) {
        std::printf("the site did not start\n");
        return 1;
    }

    parts.set(SettingKey::ExcludeFilterOn, 0);
    parts.set(SettingKey::PriceFilterOn, 0);
    parts.set(SettingKey::RequireFilterOn, drop ? 1 : 0);
    parts.set(SettingKey::RequireWords, drop ? QStringLiteral("no-such-keyword") : QString());
    TrialListPage page(parts.settings, parts.sessions, parts.phrases);
    RunControls buttons(parts.sessions);
    buttons.follow(&page);
    parts.setSession(new WebSession(nullptr, parts.addresses(), QStringLiteral("demo"), QStringLiteral("demo123"), QString()));
    QSignalSpy ok(parts.session(), &WebSession::loggedIn);
    if (!ok.wait(30000)) {
        std::printf("login failed\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    // Items are fetched by the program, not the engine: the table's rows count them.
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("%5d rows  %4lld s  resident %ld KiB  peak %ld KiB\n", page.resultTable()->totalRows(),
                    clock.elapsed() / 1000, statusKiB("VmRSS:"), statusKiB("VmHWM:"));
        std::fflush(stdout);
    });
    report.start(5000);
    QSignalSpy finished(&page, &TrialListPage::runFinished);
    page.startRun();
    finished.wait(24 * 3600 * 1000);
    std::printf("done: %d rows in %lld s; resident %ld KiB, peak %ld KiB\n", page.resultTable()->totalRows(), clock.elapsed() / 1000, statusKiB("VmRSS:"), statusKiB("VmHWM:"));
    parts.setSession(nullptr);
    site.terminate();
    site.waitForFinished();
    return 0;
}
