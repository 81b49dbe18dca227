// A month unattended: the window program (offscreen, in the tray) and its daily run over 30
// days of the program's clock against the stand-in site, one fault a day from a fixed seeded
// list. Prints a line per day: whether the day ran once or said why not, the applications the
// site accepted, the items the site got twice that day, whether the daily limit held, and what
// reached the notification receiver. The run's back-off after failures is shortened to
// milliseconds (it is real time, not the program's clock). Figures only; nothing is checked. Run by tools/month-run.
#include "test_shell_support.h"

#include "core/run/runscheduler.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/scheduledruns.h"
#include "site/trialsite.h"
#include "tests/support/pushreceiver.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <cstdio>
#include <functional>

using namespace ShellTest;

namespace {
enum class Fault { Ordinary, SiteDownAtDueTime, WokeAfterDueTime, QuotaReached, SessionExpired, Verification, HandEdit, LostAnswer };

const char* nameOf(Fault f)
{
    switch (f) {
    case Fault::Ordinary: return "ordinary day";
    case Fault::SiteDownAtDueTime: return "site down, back 3 min later";
    case Fault::WokeAfterDueTime: return "woke from suspend after the time";
    case Fault::QuotaReached: return "daily quota reached";
    case Fault::SessionExpired: return "session expired";
    case Fault::Verification: return "verification step";
    case Fault::HandEdit: return "settings edited by hand";
    case Fault::LostAnswer: return "an application's answer lost";
    }
    return "";
}

const QTime kDue(9, 30);
constexpr int kDailyMax = 5;

// Spins the event loop until done() or ms of real time went by.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int days = argc > 1 ? std::atoi(argv[1]) : 30;
    const quint32 seed = argc > 2 ? quint32(std::atoi(argv[2])) : 7;
    if (!qEnvironmentVariableIsSet("MONTH_LOG"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));

    Environment env;
    TrialSite site;
    site.setItemCount(400);
    site.setItemsPerPage(10);
    PushReceiver receiver;
    if (!site.listen() || !env.setUp())
        return 1;
    const quint16 port = site.port();
    if (!site.writeSettingsFile(env.settingsPath(), *site.account(QStringLiteral("demo"))))
        return 1;
    {
        auto s = openSettingsFile();
        s->setValue(QLatin1String(Keys::ScheduleOn), 1);
        s->setValue(QLatin1String(Keys::ScheduleTime), kDue.toString(QStringLiteral("HH:mm")));
        s->setValue(QLatin1String(Keys::ScheduleDays), QStringLiteral("1234567"));
        s->setValue(QLatin1String(Keys::NotifyUrl), receiver.base() + QStringLiteral("/hook"));
        s->setValue(QLatin1String(Keys::RunDelayMs), 0);
        s->setValue(QLatin1String(Keys::RunDailyMax), kDailyMax);
        s->setValue(QLatin1String(Keys::PriceFilterOn), 0);
    }

    QDateTime now(QDate(2027, 2, 1), QTime(8, 0));
    AppClock::setNowForTesting([&now] { return now; });

    // One of each fault in the first eight days' worth, the rest drawn from a fixed seed.
    QList<Fault> plan = {Fault::Ordinary,     Fault::SiteDownAtDueTime, Fault::WokeAfterDueTime, Fault::QuotaReached,
                         Fault::SessionExpired, Fault::Verification,    Fault::HandEdit,         Fault::LostAnswer};
    QRandomGenerator random(seed);
    while (plan.size() < days) {
        Fault f = Fault(random.bounded(8));
        if (f == Fault::Verification)
            f = Fault::Ordinary;   // once a month is enough to see it
        plan.append(f);
    }
    std::shuffle(plan.begin(), plan.end(), random);

    MainWindow win;   // in the tray, never shown
    // The run's own waits after failures are real time; the month is about the days.
    win.trialListPage()->setBackoffForTesting(50, 200);
    RunScheduler* scheduler = win.scheduledRuns()->scheduler();
    int runsEnded = 0;
    QObject::connect(win.trialListPage(), &TrialListPage::runFinished, [&runsEnded](const RunSummary&, const QString&) { ++runsEnded; });

    std::printf("%-4s %-10s %-34s %-18s %4s %8s %6s %6s  %s\n", "day", "date", "fault", "outcome", "runs", "accepted", "twice",
                "limit", "notices");
    int allTwice = 0;
    int unsaid = 0;
    for (int d = 0; d < days; ++d) {
        const QDate day = QDate(2027, 2, 1).addDays(d);
        const Fault fault = plan.at(d);
        site.clearRecords();
        site.clearFaults();
        site.setVerification(TrialSite::VerifyStep::None);
        site.setRefusal(0, 0, QString());
        const int callsBefore = int(receiver.calls().size());
        const int runsBefore = runsEnded;

        now = QDateTime(day, QTime(8, 0));
        scheduler->check();
        QTest::qWait(20);
        switch (fault) {
        case Fault::SiteDownAtDueTime:
            site.close();
            break;
        case Fault::QuotaReached: {
            // The site says the account's quota is used up after two applications.
            site.setRefusal(3, 1000, QStringLiteral("今日申请次数已用完"));
            break;
        }
        case Fault::SessionExpired:
            site.endSessions();
            break;
        case Fault::Verification:
            site.endSessions();
            site.setVerification(TrialSite::VerifyStep::Code, 1);
            break;
        case Fault::HandEdit: {
            QFile file(env.settingsPath());
            if (file.open(QIODevice::Append))
                file.write("typed here by hand\n");
            break;
        }
        case Fault::LostAnswer: {
            TrialSite::Fault lose;
            lose.loseAnswer = true;
            lose.firstOnly = 1;
            site.setFault(TrialSite::Route::Apply, lose);
            break;
        }
        default:
            break;
        }

        // The day from its due time (or the wake-up) on, a minute of the clock at a time.
        const QTime start = fault == Fault::WokeAfterDueTime ? QTime(11, 40) : kDue;
        for (int minute = 0; minute < 180; ++minute) {
            now = QDateTime(day, start.addSecs(60 * minute));
            if (fault == Fault::SiteDownAtDueTime && minute == 3)
                site.listen(port);
            if (minute == 0 && fault == Fault::WokeAfterDueTime)
                scheduler->scheduleChanged();   // as the sleep watch says it
            else
                scheduler->check();
            spinUntil([&] { return !scheduler->trying() && !win.trialListPage()->runActive(); }, 120000);
            QTest::qWait(50);
            const QString next = scheduler->nextRunText();
            if (!next.contains(QStringLiteral("再试")) && !scheduler->trying())
                break;
        }
        spinUntil([&] { return int(receiver.calls().size()) > callsBefore; }, 5000);
        QTest::qWait(100);

        // What the site saw today.
        QMap<QString, int> sent;
        int accepted = 0;
        for (const TrialSite::Application& a : site.applications()) {
            // One that met no session (it had expired) was not an application.
            if (!a.account.isEmpty())
                ++sent[a.id];
            if (a.accepted)
                ++accepted;
        }
        int twice = 0;
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            if (it.value() > 1)
                ++twice;
        allTwice += twice;
        const int runs = runsEnded - runsBefore;
        QStringList notices;
        for (int i = callsBefore; i < receiver.calls().size(); ++i)
            notices << QJsonDocument::fromJson(receiver.calls().at(i).body).object().value(QStringLiteral("text")).toString();
        const bool dayDone = win.settings().date(SettingKey::ScheduleLastRun) == day;
        const int tries = scheduler->tries();
        const QString outcome = dayDone ? (tries > 1 ? QStringLiteral("ran once, try %1").arg(tries) : QStringLiteral("ran once"))
                                : !notices.isEmpty() ? QStringLiteral("said why not")
                                                     : QStringLiteral("NOTHING SAID");
        if (!dayDone && notices.isEmpty())
            ++unsaid;
        std::printf("%-4d %-10s %-34s %-18s %4d %8d %6d %6s  %s\n", d + 1, qPrintable(day.toString(Qt::ISODate)), nameOf(fault),
                    qPrintable(outcome), runs, accepted, twice, accepted <= kDailyMax ? "held" : "PASSED",
                    qPrintable(notices.join(QStringLiteral(" | "))));
        if (!site.isListening()) {
            std::printf("     (the site did not come back)\n");
            site.listen(port);
        }
        std::fflush(stdout);
        if (fault == Fault::HandEdit) {
            // The person mends the file before the next day.
            QFile file(env.settingsPath());
            if (file.open(QIODevice::ReadOnly)) {
                QByteArray bytes = file.readAll();
                file.close();
                bytes.replace("typed here by hand\n", "");
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(bytes);
            }
        }
    }
    std::printf("\nitems sent twice in a day: %d; days with no run and no word: %d; boxes shown: %d\n", allTwice, unsaid,
                int(env.messages.size()));
    return 0;
}
