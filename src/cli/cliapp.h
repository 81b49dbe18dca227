#pragma once
#include "cli/clisignals.h"
// The headless program: settings, database, login and one run, driven without a window.
#include "cli/clioptions.h"
#include "cli/clistreams.h"
#include "core/platform/desktopnotice.h"
#include "core/run/phrases.h"
#include "core/run/runpolicy.h"
#include "core/run/trialitem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Settings;
class TrialRun;
class WebSession;

namespace Cli {

enum class LoginOutcome { LoggedIn, Failed, TimedOut, Interrupted };

// Waits for the session's verdict on its login: the first page its view judges decides.
// A signal from relay (may be null) ends the wait early.
LoginOutcome waitForLogin(WebSession& session, int limitMs, SignalRelay* relay);

// How one item's turn ended, as the progress line says it.
QString itemOutcome(const TrialItem& item, bool dryRun);
QString dropOutcome(const QString& reason);

// The texts the window shows in its boxes, for the terminal.

class CliApp : public QObject
{
    Q_OBJECT
public:
    // password: from --password-env, or none to take the saved one.
    CliApp(Options options, std::optional<QString> password, QObject* parent = nullptr);
    ~CliApp() override;

    // Everything after the command line was checked; needs the application object.
    int exec();
    // Standard output refused the listed items.
    bool outputLost() const { return m_outputLost; }

private:

    int login(const QString& user, const QString& password);
    // --wait-network: none once the site takes a connection, else the status to end with.
    std::optional<int> waitForSite(int limitSecs);
    int personNeeded();
    bool hasKeptSession(const QString& user) const;
    int endInterrupted();
    int walk(WebSession* session);
    void onSignal(int count);
    void printListed();
    void printSummary();
    // The run's end, told to the desktop and to the notification address.
    void announceEnd();
    // The desktop's notification service took it.
    bool tellDesktop(const QString& title, const QString& text, DesktopNotice::Urgency urgency);

    Options m_options;
    std::unique_ptr<Settings> m_settings;   // read once the file is known to be whole
    PhraseBook m_phrases;
    QString m_keptFolder;   // the kept sessions of the settings file in use
    std::optional<QString> m_password;
    std::unique_ptr<SignalRelay> m_relay;
    QList<QStringList> m_rows;
    bool m_interrupted = false;
    bool m_printed = false;
    bool m_outputLost = false;
    int m_pageCount = 0;
    int m_page = 0;
    int m_item = 0;
    int m_dropped = 0;
    int m_failed = 0;
    TrialRun* m_run = nullptr;   // while the run is under way
    QString m_endReason;                   // how the run ended, for the notification
    QString m_lead;                        // what a person needs to hear first of it; empty: the run simply ended
    bool m_runBegan = false;               // a run began after the login: its counts are told
    std::optional<RunSummary> m_summary;   // set once a run has begun
    bool m_summaryPrinted = false;
    bool m_announced = false;
    bool m_desktopTold = false;   // the desktop already has this run's end
};

// The program's entry: checks the command line, then builds the application and runs.
// closed: the standard streams that were closed when the program started.
int runCli(int argc, char** argv, ClosedStreams closed = {});

}
