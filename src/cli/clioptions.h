#pragma once
// The headless program's command line: parsed and checked before anything starts.
#include "core/run/trialrun.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Cli {

enum ExitStatus {
    ExitWalked = 0,
    ExitUsage = 2,
    ExitLogin = 3,
    ExitNoPageCount = 4,
    ExitSetup = 5,
    ExitPagesChanged = 6,
    ExitSiteFailing = 7,
    ExitOutput = 8,
    ExitRefused = 9,       // the site refused the account (a quota, a ban), in its words
    ExitPagesLost = 10,    // every page walked, but some list or item pages could not be read
    ExitPerson = 11,       // the site wants a person to finish the login (a code, a slider)
    ExitInterrupted = 130,
};

enum class Format { Table, Csv, Json };

struct Options
{
    bool help = false;
    bool version = false;
    QString configFile;                  // empty: the one beside the program
    std::optional<QString> user;
    std::optional<QString> passwordEnv;  // the name of the variable, never the password
    std::optional<QString> passwordFile; // a file only its owner can read; its first line
    std::optional<QString> taobao;
    // Each choice below: none given takes the one the window saved.
    std::optional<int> category;
    std::optional<int> sortKind;         // 1 online, 2 price, 3 copies, 4 popular
    std::optional<QString> direction;    // "1" desc, "2" asc
    std::optional<int> pages;
    std::optional<int> minCopies;
    std::optional<int> maxApplicants;
    std::optional<int> minPrice;         // both set or neither
    std::optional<int> maxPrice;
    std::optional<QString> exclude;
    std::optional<QString> require;
    std::optional<QStringList> phrases;
    Format format = Format::Table;
    bool dryRun = false;
    bool reapply = false;
    std::optional<int> delayMs;          // else the saved "run/delayms"
    std::optional<int> maxApplications;  // else the saved "run/dailymax"
    std::optional<int> backoffMs;        // the first back-off wait; for tests against the stand-in site
    std::optional<int> passwordWaitMs;   // the wait for a --password-file pipe; for tests
    std::optional<QString> site;         // the site's root for this run; else the saved addresses
    std::optional<QString> notifyUrl;    // else the saved "notify/url"
    std::optional<int> notifyWaitMs;     // the notification's time limit; for tests
    std::optional<int> lockWaitMs;       // the database lock wait; for tests
    std::optional<int> waitNetworkSecs;  // before the login, the wait for the site to take a connection
};

struct ParseResult
{
    Options options;
    QString error;   // one line naming the option; empty when the line is good
    bool ok() const { return error.isEmpty(); }
};

// arguments: what follows the program name.
ParseResult parseOptions(const QStringList& arguments);
// How long a --password-file that is a FIFO or a pipe may take to bring its first line.
inline constexpr int kPasswordWaitMs = 30000;
// The longest --wait-network taken: a scheduled run waits minutes, never a day.
inline constexpr int kWaitNetworkMaxSecs = 3600;
// The longest first line taken; a longer one is the wrong file, never cut.
inline constexpr int kPasswordLineMax = 4096;
// The first line of a --password-file: a file, a FIFO or a pipe ("-" is standard input), only
// the user's, which no one else may read or write. An error line instead, when it is not so,
// when its first line is empty or longer than kPasswordLineMax, or when a FIFO or pipe brings
// no line within waitMs (or a signal came while waiting: *interrupted).
QString readPasswordFile(const QString& path, QString* password, int waitMs = kPasswordWaitMs, bool* interrupted = nullptr);
QString helpText();
QString versionText();

// Why a --price range whose MAX is not above its MIN is refused.
QString priceRangeMessage();
// The English name of a category number --category takes (0 all … 10); empty beyond them.
QString categoryName(int category);
QString sortKindName(int sortKind);
QString formatName(Format format);

// The saved choices (what the window would hand the run), each one an option gives replaced.
RunChoices runChoicesFor(const Options& options, RunChoices saved);
LiveFilters liveFiltersFor(const Options& options, LiveFilters saved);

// The leave-message phrases as the window's phrase editor splits them.
QStringList splitPhrases(const QString& text);

}
