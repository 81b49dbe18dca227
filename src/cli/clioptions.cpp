#include "cli/clioptions.h"
#include "cli/cliformat.h"
#include "core/base/messages.h"
#include "core/net/webnotifier.h"
#include "core/settings/siteroot.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <iterator>
#include <map>

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {
// The order carries meaning: the sort kind is the position here plus one, both in the --sort
// setter and in sortKindName. Moving an entry changes the number that a word stands for.
const QStringList kSortKinds = {QStringLiteral("online"), QStringLiteral("price"), QStringLiteral("copies"),
                                QStringLiteral("popular")};
// The window's price fields accept nothing beyond this.
constexpr int kPriceLimit = 100000;

QString optionError(const QString& option, const QString& message)
{
    return QStringLiteral("%1: %2").arg(option, message);
}

std::optional<int> wholeNumber(const QString& text)
{
    // The pattern refuses signs, which toInt alone would take ("-5", "+5"). toInt then catches
    // what the pattern can't: "3000000000" is all digits but overflows int, so it yields no value.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Checks one value; returns an error text without the option name, empty when it is taken.
using Setter = std::function<QString(Options&, const QString&)>;

// Shared by the plain number options. target is written only after the check, so a refused value
// leaves the earlier one in place. With low 1, "0" is refused; with low 0, any whole number that
// fits an int is taken.
QString numberAtLeast(std::optional<int>& target, const QString& value, int low)
{
    const auto n = wholeNumber(value);
    if (!n || *n < low)
        return QStringLiteral("wants a whole number from %1").arg(low);
    target = *n;
    return QString();
}

const std::map<QString, Setter>& valueOptions()
{
    static const std::map<QString, Setter> options = {
        {QStringLiteral("--config"),
         [](Options& o, const QString& v) {
             if (v.isEmpty())
                 return QStringLiteral("wants a file name");
             o.configFile = v;
             return QString();
         }},
        {QStringLiteral("--site"),
         [](Options& o, const QString& v) {
             if (const auto why = SiteRoot::refusal(v))
                 return QStringLiteral("wants the site's http or https address (%1)").arg(why->english);
             o.site = SiteRoot::normalised(v);
             return QString();
         }},
        {QStringLiteral("--user"),
         [](Options& o, const QString& v) {
             if (v.trimmed().isEmpty())
                 return QStringLiteral("wants an account name");
             o.user = v.trimmed();
             return QString();
         }},
        {QStringLiteral("--password-env"),
         [](Options& o, const QString& v) {
             static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
             if (!name.match(v).hasMatch())
                 return QStringLiteral("wants the name of an environment variable");
             o.passwordEnv = v;
             return QString();
         }},
        {QStringLiteral("--password-file"),
         [](Options& o, const QString& v) {
             if (v.isEmpty())
                 return QStringLiteral("wants a file name");
             o.passwordFile = v;
             return QString();
         }},
        {QStringLiteral("--taobao"),
         [](Options& o, const QString& v) {
             o.taobao = v.trimmed();
             return QString();
         }},
        {QStringLiteral("--category"),
         [](Options& o, const QString& v) {
             const auto n = wholeNumber(v);
             if (!n || *n > 10)
                 return QStringLiteral("wants a category from 0 to 10");
             o.category = *n;
             return QString();
         }},
        {QStringLiteral("--sort"),
         [](Options& o, const QString& v) {
             const qsizetype i = kSortKinds.indexOf(v.trimmed().toLower());
             if (i < 0)
                 return QStringLiteral("wants online, price, copies or popular");
             o.sortKind = int(i) + 1;
             return QString();
         }},
        {QStringLiteral("--order"),
         [](Options& o, const QString& v) {
             const QString d = v.trimmed().toLower();
             if (d == QLatin1String("desc"))
                 o.direction = QStringLiteral("1");
             else if (d == QLatin1String("asc"))
                 o.direction = QStringLiteral("2");
             else
                 return QStringLiteral("wants desc or asc");
             return QString();
         }},
        {QStringLiteral("--pages"),
         [](Options& o, const QString& v) { return numberAtLeast(o.pages, v, 1); }},
        {QStringLiteral("--min-copies"),
         [](Options& o, const QString& v) { return numberAtLeast(o.minCopies, v, 0); }},
        {QStringLiteral("--max-applicants"),
         [](Options& o, const QString& v) { return numberAtLeast(o.maxApplicants, v, 0); }},
        {QStringLiteral("--price"),
         [](Options& o, const QString& v) {
             static const QRegularExpression range(QStringLiteral("^\\s*([0-9]+)\\s*-\\s*([0-9]+)\\s*$"));
             const auto m = range.match(v);
             bool lowOk = false;
             bool highOk = false;
             const int low = m.captured(1).toInt(&lowOk);
             const int high = m.captured(2).toInt(&highOk);
             if (!m.hasMatch() || !lowOk || !highOk || low > kPriceLimit || high > kPriceLimit)
                 return QStringLiteral("wants MIN-MAX, two whole numbers from 0 to %1").arg(kPriceLimit);
             if (low >= high)
                 return priceRangeMessage();
             o.minPrice = low;
             o.maxPrice = high;
             return QString();
         }},
        {QStringLiteral("--exclude"),
         [](Options& o, const QString& v) {
             o.exclude = v;
             return QString();
         }},
        {QStringLiteral("--require"),
         [](Options& o, const QString& v) {
             o.require = v;
             return QString();
         }},
        {QStringLiteral("--phrases"),
         [](Options& o, const QString& v) {
             if (v.trimmed().isEmpty())
                 return QStringLiteral("wants at least one phrase");
             o.phrases = splitPhrases(v);
             return QString();
         }},
        {QStringLiteral("--delay"),
         [](Options& o, const QString& v) { return numberAtLeast(o.delayMs, v, 0); }},
        {QStringLiteral("--max-applications"),
         [](Options& o, const QString& v) { return numberAtLeast(o.maxApplications, v, 0); }},
        {QStringLiteral("--notify"),
         [](Options& o, const QString& v) {
             if (const QString why = WebNotifier::refusal(v); !why.isEmpty())
                 return QStringLiteral("wants a web address (%1)").arg(why);
             o.notifyUrl = v.trimmed();
             return QString();
         }},
        {QStringLiteral("--wait-network"),
         [](Options& o, const QString& v) {
             const auto n = wholeNumber(v);
             if (!n || *n > kWaitNetworkMaxSecs)
                 return QStringLiteral("wants seconds from 0 to %1").arg(kWaitNetworkMaxSecs);
             o.waitNetworkSecs = *n;
             return QString();
         }},
        {QStringLiteral("--backoff-ms"),
         [](Options& o, const QString& v) { return numberAtLeast(o.backoffMs, v, 1); }},
        {QStringLiteral("--password-wait-ms"),
         [](Options& o, const QString& v) { return numberAtLeast(o.passwordWaitMs, v, 1); }},
        {QStringLiteral("--notify-wait-ms"),
         [](Options& o, const QString& v) { return numberAtLeast(o.notifyWaitMs, v, 1); }},
        {QStringLiteral("--lock-wait-ms"),
         [](Options& o, const QString& v) { return numberAtLeast(o.lockWaitMs, v, 1); }},
        {QStringLiteral("--format"),
         [](Options& o, const QString& v) {
             const QString f = v.trimmed().toLower();
             if (f == QLatin1String("table"))
                 o.format = Format::Table;
             else if (f == QLatin1String("csv"))
                 o.format = Format::Csv;
             else if (f == QLatin1String("json"))
                 o.format = Format::Json;
             else
                 return QStringLiteral("wants table, csv or json");
             return QString();
         }},
    };
    return options;
}
}

namespace {
// One row serves the parser, the help and takesValue. A new row with a value name also needs a
// setter in valueOptions, and a new switch needs its own line in parseOptions; without that the
// option is accepted but has no effect.
struct OptionText
{
    // Without the leading dashes, unlike the keys of valueOptions.
    const char* name;
    const char* valueName;   // nullptr: a switch
    const char* description;
};

// Every option the program takes, in the order --help lists them.
const OptionText kOptionTexts[] = {
    {"config", "FILE", "Settings file (default: miaoluuto.xdv beside the program, or in ~/.config/miaolu when "
                       "installed)."},
    {"site", "URL", "The site's root address for this run, not saved (default: the saved \"weburl/rooturl\", "
                    "which the window's 网站地址 sets); the login and list pages follow from it."},
    {"user", "NAME", "Site account (default: the saved \"main/lguser\")."},
    {"password-env", "VAR", "Read the site password from environment variable VAR (default: the saved "
                            "\"main/lgpasswd\"); the password is never an argument."},
    {"password-file", "FILE", "Read the site password from the first line of FILE, which only you may read "
                              "and write (chmod 600), or of a pipe (- for standard input); for scheduled runs."},
    {"taobao", "NAME", "Bound Taobao account (default: the saved \"main/tbuser\")."},
    {"category", "N", "The window's category as a number: 0 all, 1 clothing, shoes and bags, 2 phones and "
                      "digital, 3 home appliances, 4 beauty and jewellery, 5 mother and baby, 6 household "
                      "goods and building materials, 7 food and local specialities, 8 sports and outdoors, "
                      "9 culture and entertainment, 10 daily home goods (default: the saved \"fenlei/id\", "
                      "else 0)."},
    {"sort", "KIND", "online | price | copies | popular (default: the saved \"paixu/type\", else online)."},
    {"order", "DIR", "desc | asc (desc = direction \"1\", asc = \"2\"; default: the saved \"paixu/order\", "
                     "else desc)."},
    {"pages", "N", "Only the first N list pages (default: as the window saved it)."},
    {"min-copies", "N", "Keep only items with more than N copies (default: as the window saved it)."},
    {"max-applicants", "N", "Keep only items with fewer than N applicants (default: as the window saved it)."},
    {"price", "MIN-MAX", "Keep only items whose value lies strictly between MIN and MAX (default: the saved "
                         "price row, when it is on)."},
    {"exclude", "TEXT", "Keywords separated by *, as the exclude field (default: the saved row, when it is on)."},
    {"require", "TEXT", "Keywords separated by *, as the require field (default: the saved row, when it is on)."},
    {"phrases", "TEXT", "Leave-message phrases separated by * (default: the saved list)."},
    {"format", "table|csv|json", "How the listed items are printed (default table)."},
    {"dry-run", nullptr, "Read and filter every item, send no application and record nothing."},
    {"reapply", nullptr, "Apply also for items applied for in earlier runs (they are skipped otherwise)."},
    {"delay", "MS", "Pause between two applications (default: the saved \"run/delayms\", 0)."},
    {"max-applications", "N", "At most N applications per account today, counting earlier runs (default: the "
                               "saved \"run/dailymax\"; 0 no limit)."},
    {"notify", "URL", "Announce the run's end at this http or https address: a POST of JSON (title, text, "
                      "the summary's counts), or a GET when it holds {title} or {text} (default: the saved "
                      "\"notify/url\", which keeps its token out of the process list). The desktop is "
                      "told as well when it has a notification service."},
    {"wait-network", "SECONDS", "Before logging in, wait up to SECONDS (at most 3600) for the site to take a "
                                "connection: after a wake-up or a login the network may not be there yet. Tried "
                                "again whenever the system says the network changed, and every few seconds; "
                                "status 3 when it never does (the shipped systemd unit waits 300 and tries again "
                                "later). Default 0: no wait."},
};

// Known to the parser, not listed: shorten the back-off waits, the wait for a password pipe,
// the database lock wait and the notification's limit for tests.
const OptionText kHiddenOptionTexts[] = {
    {"backoff-ms", "MS", "First back-off wait."},
    {"password-wait-ms", "MS", "The wait for a --password-file pipe."},
    {"lock-wait-ms", "MS", "Database lock wait."},
    {"notify-wait-ms", "MS", "The notification's time limit."},
};

const char kHelpEpilogue[] =
    "\n"
    "Progress goes to standard error; standard output carries only the listed items.\n"
    "Standard error is in English; what the site wrote (item names, its answers and refusals,\n"
    "in quotes) is shown as the site wrote it. The listed items are the site's own texts.\n"
    "The last line of standard error counts the run's items:\n"
    "summary: applied=N already=N refused=N failed=N filtered=N unreadable=N skipped=N wouldapply=N lostpages=N lostitems=N\n"
    "(refused: the site answered no, in its words; failed: no usable answer; wouldapply: a dry run's items;\n"
    "lostpages, lostitems: list and item pages that did not come).\n"
    "Exit status:\n"
    "  0 all pages walked, or the listing ended, or today's limit reached\n"
    "  2 a bad option or no account\n"
    "  3 login failed or timed out, the session expired and logging in again failed, or the site\n"
    "    took no connection within --wait-network\n"
    "  4 no page count\n"
    "  5 settings file missing, no site address (--site or the saved \"weburl/rooturl\"), or the\n"
    "    database can't be used or written (the run stops at once)\n"
    "  6 the site's pages could not be read (the site may have changed)\n"
    "  7 the site kept failing (10 pages or applications in a row without an answer)\n"
    "  8 the listed items could not be written to standard output\n"
    "  9 the site refused the account (a daily quota, a ban, or 3 items in a row refused alike)\n"
    " 10 every page walked, but some list or item pages could not be read\n"
    " 11 the site wants a person to finish the login (a code, a slider, or 3 logins in a row refused):\n"
    "    open miaolu and log in once; later runs take up that session\n"
    "130 interrupted (Ctrl-C or SIGTERM).\n"
    "A login's session is kept for the account, sealed with the password key, in the folder\n"
    "\"sessions\" beside the settings file; the next run takes it up without the login form\n"
    "while the site still takes it, and logs in with the password once it does not.\n";

// Used by both parseOptions and helpText, so the help is drawn from the same definitions that the
// command line is parsed with. help, version and password are members because parseOptions later
// asks isSet with these very objects.
struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This text.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("The program's version.")};
    // Known only to say why it is refused.
    QCommandLineOption password{QStringLiteral("password"), QString(), QStringLiteral("VALUE")};

    Parser()
    {
        // "-platform" is one unknown option, not the letters p, l, a…
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            QStringLiteral("One application run without a window: log in, walk the trial list pages, apply for "
                           "the items that pass the filters."));
        for (const OptionText& o : kOptionTexts) {
            QCommandLineOption option(QString::fromLatin1(o.name), QString::fromUtf8(o.description));
            // The value name is what makes the parser expect a value. Without it the option is a
            // switch, and "--dry-run=1" is a parse error.
            if (o.valueName)
                option.setValueName(QString::fromLatin1(o.valueName));
            parser.addOption(option);
        }
        parser.addOption(help);
        parser.addOption(version);
        // Because this option has a value name, the word after it is taken as its value and does
        // not end up as a stray argument. parseOptions then finds the option set and can point to
        // --password-env.
        password.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(password);
        for (const OptionText& o : kHiddenOptionTexts) {
            QCommandLineOption option(QString::fromLatin1(o.name), QString::fromUtf8(o.description));
            option.setValueName(QString::fromLatin1(o.valueName));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

// Expects the name without dashes. The hidden options all take a value, so their rows need no test
// for a value name. --password is in neither table; parseOptions refuses it separately.
bool takesValue(const QString& name)
{
    for (const OptionText& o : kOptionTexts)
        if (o.valueName && name == QLatin1String(o.name))
            return true;
    for (const OptionText& o : kHiddenOptionTexts)
        if (name == QLatin1String(o.name))
            return true;
    return false;
}
}

// Stops at the first problem, in this order: missing values, parser errors, --password, stray
// words, then the single values. On an error the options may be half filled, so the error has to
// be looked at first. Asking for help does not skip the checks: "--help --pages 0" still reports
// the bad page count.
ParseResult parseOptions(const QStringList& arguments)
{
    ParseResult result;
    Options& o = result.options;
    Parser p;
    // The parser would take "--config --dry-run" as a file named "--dry-run".
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // After a bare "--" the parser treats each word as positional, so no option can lack its
        // value there.
        if (arg == QLatin1String("--"))
            break;
        if (!arg.startsWith(QLatin1String("--")) || arg.contains(QLatin1Char('=')) || !takesValue(arg.mid(2)))
            continue;
        // Only two dashes count as the next option: "--password-file -" must get through, as -
        // means standard input. A value that really begins with two dashes can be given as
        // "--config=--name". An option at the very end without a value is left to the parser's own
        // error.
        if (i + 1 < arguments.size() && arguments.at(i + 1).startsWith(QLatin1String("--"))) {
            result.error = optionError(arg, QStringLiteral("wants a value"));
            return result;
        }
    }
    // parse skips the first entry as the program's name, and arguments comes without one, so a
    // name is put in front.
    if (!p.parser.parse(QStringList{QStringLiteral("miaolu-cli")} + arguments)) {
        if (p.parser.errorText().contains(QLatin1String("'password'")))
            result.error = optionError(QStringLiteral("--password"),
                                       QStringLiteral("the password is never an argument; use --password-env VAR"));
        else
            result.error = p.parser.errorText() + QStringLiteral(" (see --help)");
        return result;
    }
    if (p.parser.isSet(p.password)) {
        result.error = optionError(QStringLiteral("--password"),
                                   QStringLiteral("the password is never an argument; use --password-env VAR"));
        return result;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        // The argument itself is not repeated: it might be a password typed by mistake.
        const qsizetype at = arguments.indexOf(p.parser.positionalArguments().constFirst());
        result.error = QStringLiteral("unexpected argument #%1 (options start with --; see --help)").arg(at + 1);
        return result;
    }
    o.help = p.parser.isSet(p.help);
    o.version = p.parser.isSet(p.version);
    // Switches have no value to check and therefore no setter; they are read straight from the
    // parser.
    o.dryRun = p.parser.isSet(QStringLiteral("dry-run"));
    o.reapply = p.parser.isSet(QStringLiteral("reapply"));
    for (const auto& [name, setter] : valueOptions()) {
        const QString key = name.mid(2);
        if (!p.parser.isSet(key))
            continue;
        // Every value is checked; the last of a repeated option counts.
        for (const QString& value : p.parser.values(key)) {
            const QString problem = setter(o, value);
            if (!problem.isEmpty()) {
                result.error = optionError(name, problem);
                return result;
            }
        }
    }
    // Checked after the loop, when both options have been seen whatever their order. They name two
    // sources for the same password, and neither is given precedence.
    if (o.passwordEnv && o.passwordFile)
        result.error = optionError(QStringLiteral("--password-file"), QStringLiteral("give either it or --password-env"));
    return result;
}

// Returns an empty text and fills *password on success; on a refusal it returns the message and
// leaves *password alone. *interrupted may be null and is only ever set to true, so the caller has
// to start it at false. Outside Unix the checks of file type, mode and owner don't apply, and
// neither does the time limit.
QString readPasswordFile(const QString& path, QString* password, int waitMs, bool* interrupted)
{
    const auto refuse = [&](const QString& why) { return optionError(QStringLiteral("--password-file"), why); };
    const bool fromStdin = path == QLatin1String("-");
    const QString shown = fromStdin ? QStringLiteral("standard input") : path;
#ifdef Q_OS_UNIX
    // Opened without blocking: a FIFO that no one writes to must not hold the program before
    // it is even looked at. Standard input is taken as it is (its flags are the shell's too).
    const int fd = fromStdin ? ::fcntl(0, F_DUPFD_CLOEXEC, 3)
                             : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // For standard input fd is a duplicate, so closing it later leaves descriptor 0 open for the
    // rest of the program. The 3 asks for a number above the three standard streams.
    if (fd < 0)
        return refuse(QStringLiteral("%1 can't be read (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on each of the many returns below. The deleter takes a pointer, hence
    // the small heap copy of the number; fd itself stays valid until the function ends.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    // The file as opened, not the name: it can't be swapped between the check and the read.
    struct stat st;
    // Leaves regular files and FIFOs, which includes shell pipes. A terminal is a character
    // device, so "-" without a redirection is refused and the password can't be typed in visibly.
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)))
        return refuse(QStringLiteral("%1 is neither a file nor a pipe").arg(shown));
    // Who may read it learns the password; who may write it can put in one of theirs.
    if (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("%1 can be read or written by other users; make it yours alone (chmod 600)").arg(shown));
    // The mode test alone would pass another user's file of mode 600 when this runs as root. The
    // effective user counts, so under sudo the file has to belong to root.
    if (st.st_uid != ::geteuid())
        return refuse(QStringLiteral("%1 belongs to another user").arg(shown));

    QByteArray head;
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    // Reads until the first line break, the end of the data, or more than kPasswordLineMax bytes.
    // Going past the limit is deliberate: it lets the length check below tell a line that is too
    // long from one that just fits.
    while (!ended && !head.contains('\n') && head.size() <= kPasswordLineMax) {
        // The limit covers the whole read, not each chunk, so a writer that trickles single bytes
        // can't stretch it. With waitMs 5000 and 4000 ms gone, poll waits at most 1000 ms more.
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0)
            return refuse(QStringLiteral("no password came from %1 within %2 s").arg(shown).arg(waitMs / 1000.0));
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        // A signal ends the wait instead of restarting it; otherwise Ctrl-C would seem dead until
        // the limit. The flag lets the caller tell this from an unusable file.
        if (polled < 0 && errno == EINTR) {
            if (interrupted)
                *interrupted = true;
            return refuse(QStringLiteral("interrupted while waiting for the password from %1").arg(shown));
        }
        // After a timeout the next turn finds no time left and refuses there.
        if (polled <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero bytes means the end of the file or that the writers have closed the pipe, so a
        // password without a final line break is still taken. EAGAIN and EINTR only lead back to
        // poll.
        if (n > 0)
            head.append(chunk, n);
        else if (n == 0)
            ended = true;
        else if (errno != EAGAIN && errno != EINTR)
            return refuse(QStringLiteral("%1 can't be read (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno))));
    }
#else
    Q_UNUSED(waitMs)
    Q_UNUSED(interrupted)
    QFile file(path);
    if (fromStdin ? !file.open(stdin, QIODevice::ReadOnly) : !file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("%1 can't be read (%2)").arg(shown, file.errorString()));
    // Two bytes more than the limit leave room for CR and LF after a password of exactly the
    // longest length, and still show when a line is too long.
    const QByteArray head = file.read(kPasswordLineMax + 2);
#endif
    // Only the first line counts: "secret", CR, LF, "note" gives "secret". Without a line break
    // the whole content is the line.
    const qsizetype end = head.indexOf('\n');
    QByteArray line = head.left(end < 0 ? head.size() : end);
    if (line.endsWith('\r'))
        line.chop(1);
    // A password is one line; anything longer is the wrong file, and cutting it would send a
    // password the user never chose.
    if (line.size() > kPasswordLineMax)
        return refuse(QStringLiteral("the first line of %1 is longer than %2 bytes").arg(shown).arg(kPasswordLineMax));
    // Trimming serves this test alone. Blanks around a password are kept, since they may belong to
    // it.
    if (line.trimmed().isEmpty())
        return refuse(QStringLiteral("%1 holds no password on its first line").arg(shown));
    *password = QString::fromUtf8(line);
    return QString();
}

QString helpText()
{
    Parser p;
    // The parser names whatever program it runs in (a test, or none); the usage line names ours.
    QString text = p.parser.helpText();
    // Only the first line is exchanged; its line break and the option list after it stay.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    text.replace(0, lineEnd, QStringLiteral("Usage: miaolu-cli [options]"));
    return text + QLatin1String(kHelpEpilogue);
}

QString versionText()
{
    // MIAOLU_VERSION has to be defined as a string literal by the build, since QStringLiteral
    // can't take a number or a bare word.
    return QStringLiteral("miaolu-cli %1\n").arg(QStringLiteral(MIAOLU_VERSION));
}

QString priceRangeMessage()
{
    return QStringLiteral("wants a MAX above MIN");
}

QString categoryName(int category)
{
    // The window's category buttons, in the program's own words.
    static const char* const names[] = {"all",
                                        "clothing, shoes and bags",
                                        "phones and digital",
                                        "home appliances",
                                        "beauty and jewellery",
                                        "mother and baby",
                                        "household goods and building materials",
                                        "food and local specialities",
                                        "sports and outdoors",
                                        "culture and entertainment",
                                        "daily home goods"};
    if (category < 0 || category >= int(std::size(names)))
        return QString();
    return QString::fromLatin1(names[category]);
}

// The reverse of the --sort setter: 1 gives "online", 4 gives "popular", and a number outside the
// list, such as 0 or 5, gives an empty text.
QString sortKindName(int sortKind)
{
    return sortKind >= 1 && sortKind <= kSortKinds.size() ? kSortKinds.at(sortKind - 1) : QString();
}

// The words must stay those the --format setter accepts.
QString formatName(Format format)
{
    switch (format) {
    case Format::Table: return QStringLiteral("table");
    case Format::Csv: return QStringLiteral("csv");
    case Format::Json: return QStringLiteral("json");
    }
    return QString();
}

RunChoices runChoicesFor(const Options& o, RunChoices c)
{
    c.categoryId = o.category.value_or(c.categoryId);
    c.sortKind = o.sortKind.value_or(c.sortKind);
    c.sortOrder = o.direction.value_or(c.sortOrder);
    if (o.pages) {
        c.pageLimit = true;
        c.pageLimitText = QString::number(*o.pages);
    }
    if (o.minPrice && o.maxPrice) {
        c.priceFilter = true;
        c.minPrice = *o.minPrice;
        c.maxPrice = *o.maxPrice;
    }
    c.excludeFilter = c.excludeFilter || o.exclude.has_value();
    c.requireFilter = c.requireFilter || o.require.has_value();
    c.dryRun = o.dryRun;
    c.reapply = o.reapply;
    c.delayMs = qMax(0, o.delayMs.value_or(c.delayMs));
    c.dailyMax = qMax(0, o.maxApplications.value_or(c.dailyMax));
    if (o.backoffMs) {
        c.backoffFirstMs = *o.backoffMs;
        c.backoffMaxMs = *o.backoffMs * (RunPolicy::kBackoffMaxMs / RunPolicy::kBackoffFirstMs);
    }
    return c;
}

LiveFilters liveFiltersFor(const Options& o, LiveFilters f)
{
    if (o.minCopies) {
        f.keepCopies = true;
        f.keepCopiesText = QString::number(*o.minCopies);
    }
    if (o.maxApplicants) {
        f.keepPeople = true;
        f.keepPeopleText = QString::number(*o.maxApplicants);
    }
    f.exclude = o.exclude.value_or(f.exclude);
    f.require = o.require.value_or(f.require);
    return f;
}

// Parts are neither trimmed nor dropped when empty: "a * b" gives "a " and " b". A blank text
// would give one empty phrase, which is why the --phrases setter refuses it before calling this.
QStringList splitPhrases(const QString& text)
{
    // As the editor does: only the ends of the whole text are trimmed.
    return text.trimmed().split(QLatin1Char('*'));
}

}
