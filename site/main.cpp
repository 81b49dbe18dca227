// miaolu-site: the local trial site as a process, for demos and benchmarks.
#include "site/trialsite.h"
#include "core/platform/keyring.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringEncoder>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Turns the command line into a configured TrialSite, starts it listening, prints a report of what
// it serves and then runs the event loop until SIGINT or SIGTERM. The options are checked and
// handed to the site before it listens, and the settings file and the report come after, when the
// port is known. A wrong option ends the process through fail() with status 2, a failure while
// starting up with status 1. This socket pair links the signal handler to the event loop:
// onSignal() writes to the first end, and a notifier in main() watches the second.
int g_signalPipe[2] = {-1, -1};

// POSIX allows few calls inside a signal handler; write() is one of them, while quitting the Qt
// application from here is not. So the handler sends one byte, and the notifier at the other end
// calls quit() from the event loop.
void onSignal(int)
{
    const char byte = 1;
    if (::write(g_signalPipe[0], &byte, 1) < 0) {
        // Nothing to do from a signal handler; the next signal tries again.
    }
}

// Flushes after each line because stdout is block-buffered when it goes to a pipe or a file: a
// script waiting for a line would otherwise not see it while the site runs. The text goes through
// fputs, not as a printf format, so a percent sign in an address or message prints as it is.
void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Does not return, so callers go on after their check without an else branch or a dummy value.
// std::exit does not unwind the stack: the destructors of main()'s local objects do not run.
[[noreturn]] void fail(const QString& message, int status)
{
    std::fputs(("miaolu-site: " + message + '\n').toUtf8().constData(), stderr);
    std::exit(status);
}

// Reads the option's value, or its default when it was not given, and ends the process unless it
// is a whole number within low and high, both included. Empty text does not convert, so options
// declared without a default, such as not-logged-in-bytes, are read here only after isSet().
int number(const QCommandLineParser& parser, const QString& option, int low, int high)
{
    bool ok = false;
    const int v = parser.value(option).toInt(&ok);
    if (!ok || v < low || v > high)
        fail(QStringLiteral("--%1 wants a whole number from %2 to %3").arg(option).arg(low).arg(high), 2);
    return v;
}

// ROUTE[@N][#N]:KIND[=VALUE], ROUTE one of the route names or "all"; @N: every n-th request
// only; #N: the first n requests only.
void addFault(TrialSite& site, const QString& option)
{
    const qsizetype colon = option.indexOf(QLatin1Char(':'));
    QString routeText = option.left(colon);
    int every = 1;
    int firstOnly = 0;
    // Takes the suffixes off from the right, so their order does not matter. For "list@3#2" the
    // first round finds '#', sets firstOnly to 2 and leaves "list@3"; the second sets every to 3
    // and leaves "list", which ends the loop. If a mark is repeated, the leftmost one is read last
    // and wins.
    while (true) {
        const qsizetype at = qMax(routeText.lastIndexOf(QLatin1Char('@')), routeText.lastIndexOf(QLatin1Char('#')));
        if (at < 0)
            break;
        const QChar mark = routeText.at(at);
        bool ok = false;
        const int n = routeText.mid(at + 1).toInt(&ok);
        if (!ok || n < 1 || n > 1000000)
            fail(QStringLiteral("--fault %1: %2N wants a whole number from 1 to 1000000").arg(option, mark), 2);
        (mark == QLatin1Char('@') ? every : firstOnly) = n;
        routeText.truncate(at);
    }
    const QString kindText = colon < 0 ? QString() : option.mid(colon + 1);
    // Splits at the first equals sign, so a redirect address may carry a query with more of them.
    // Without one, left(-1) makes the whole text the kind and the value stays empty.
    const qsizetype eq = kindText.indexOf(QLatin1Char('='));
    const QString kind = kindText.left(eq);
    const QString value = eq < 0 ? QString() : kindText.mid(eq + 1);

    QList<TrialSite::Route> routes;
    if (routeText == QLatin1String("all")) {
        routes = {TrialSite::Route::LoginPage, TrialSite::Route::LoginForm, TrialSite::Route::List,
                  TrialSite::Route::Item, TrialSite::Route::Apply, TrialSite::Route::Thumbnail};
    } else if (const auto route = TrialSite::routeFromName(routeText)) {
        routes = {*route};
    } else {
        fail(QStringLiteral("unknown route in --fault %1 (login-page, login-form, list, item, apply, thumbnail, all)")
                 .arg(option),
             2);
    }
    auto wantNumber = [&](const QString& text, int low, int high) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok || v < low || v > high)
            fail(QStringLiteral("--fault %1 wants a number from %2 to %3").arg(option).arg(low).arg(high), 2);
        return v;
    };
    // The size an error page grows to.
    auto wantBytes = [&](const QString& text) -> qint64 {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok || v < 1 || v > TrialSite::kMaxPageBytes)
            fail(QStringLiteral("--fault %1 wants a page size in bytes from 1 to %2").arg(option).arg(TrialSite::kMaxPageBytes), 2);
        return v;
    };
    // CODE[/BYTES] of status and gateway.
    auto statusPage = [&](int& status, qint64& bytes) {
        const qsizetype slash = value.indexOf(QLatin1Char('/'));
        status = wantNumber(value.left(slash), 100, 599);
        bytes = slash < 0 ? 0 : wantBytes(value.mid(slash + 1));
    };
    for (TrialSite::Route route : routes) {
        // Starts from the fault the route already has, so repeated options add up:
        // list:latency=100 followed by list:truncate leaves both set on the list route.
        TrialSite::Fault f = site.fault(route);
        if (kind == QLatin1String("latency"))
            f.latencyMs = wantNumber(value, 0, 3600000);
        else if (kind == QLatin1String("never-complete"))
            f.neverComplete = true;
        else if (kind == QLatin1String("truncate"))
            f.truncateBody = true;
        else if (kind == QLatin1String("status"))
            statusPage(f.httpStatus, f.bodyBytes);
        else if (kind == QLatin1String("non-json")) {
            // The size is kept in the same bodyBytes field that status and gateway use, so the
            // last of these given for a route sets it.
            f.nonJson = true;
            f.bodyBytes = value.isEmpty() ? 0 : wantBytes(value);
        } else if (kind == QLatin1String("empty"))
            f.emptyBody = true;
        else if (kind == QLatin1String("zero-byte"))
            f.zeroByte = true;
        else if (kind == QLatin1String("redirect") && !value.isEmpty())
            f.redirectTo = value;
        else if (kind == QLatin1String("endless"))
            f.endless = true;
        else if (kind == QLatin1String("gateway"))
            statusPage(f.gatewayStatus, f.bodyBytes);
        else if (kind == QLatin1String("lose-answer"))
            f.loseAnswer = true;
        else if (kind == QLatin1String("huge")) {
            // Starts as true because the conversion that sets it is skipped when no size is given
            // and the default applies.
            bool ok = true;
            f.hugeBytes = value.isEmpty() ? TrialSite::kDefaultHugeBytes : value.toLongLong(&ok);
            if (!ok || f.hugeBytes < 1)
                fail(QStringLiteral("--fault %1 wants a size in bytes of at least 1").arg(option), 2);
        }
        else
            fail(QStringLiteral("unknown fault in --fault %1 (latency=MS, never-complete, truncate, status=CODE[/BYTES], "
                                "gateway=CODE[/BYTES], non-json[=BYTES], empty, zero-byte, redirect=URL, endless, "
                                "huge[=BYTES], lose-answer)")
                     .arg(option),
                 2);
        // A route has one pair of these counters for all its faults, and the last option for the
        // route decides them: after list@3:empty, a plain list:truncate sets every back to 1 for
        // both.
        f.every = every;
        f.firstOnly = firstOnly;
        site.setFault(route, f);
    }
}

// Writes a fault back in the wording of the --fault option, for the start-up report. Several parts
// may be set at once and are joined by spaces: a latency of 200 with every at 4 becomes
// "latency=200 (every 4th request)". A new kind in addFault() needs its own part here, or the
// report leaves it out.
QString describe(const TrialSite::Fault& f)
{
    QStringList parts;
    if (f.latencyMs > 0)
        parts << QStringLiteral("latency=%1").arg(f.latencyMs);
    if (f.neverComplete)
        parts << QStringLiteral("never-complete");
    if (f.truncateBody)
        parts << QStringLiteral("truncate");
    // Made once because status and gateway share the size: 503 with 2000 bytes prints as
    // "status=503/2000", and without a size the suffix is empty.
    const QString pageBytes = f.bodyBytes > 0 ? QStringLiteral("/%1").arg(f.bodyBytes) : QString();
    if (f.httpStatus)
        parts << QStringLiteral("status=%1").arg(f.httpStatus) + pageBytes;
    if (f.nonJson)
        parts << (f.bodyBytes > 0 ? QStringLiteral("non-json=%1").arg(f.bodyBytes) : QStringLiteral("non-json"));
    if (f.emptyBody)
        parts << QStringLiteral("empty");
    if (f.zeroByte)
        parts << QStringLiteral("zero-byte");
    if (!f.redirectTo.isEmpty())
        parts << QStringLiteral("redirect=") + f.redirectTo;
    if (f.endless)
        parts << QStringLiteral("endless");
    if (f.hugeBytes > 0)
        parts << QStringLiteral("huge=%1").arg(f.hugeBytes);
    if (f.gatewayStatus)
        parts << QStringLiteral("gateway=%1").arg(f.gatewayStatus) + pageBytes;
    if (f.loseAnswer)
        parts << QStringLiteral("lose-answer");
    // The defaults, 1 for every and 0 for firstOnly, put no limit on the fault, so they are not
    // printed.
    if (f.every > 1)
        parts << QStringLiteral("(every %1th request)").arg(f.every);
    if (f.firstOnly > 0)
        parts << QStringLiteral("(first %1 requests)").arg(f.firstOnly);
    return parts.join(QLatin1Char(' '));
}
}

int main(int argc, char** argv)
{
    // Has to exist before the parser processes its arguments and before the site, the event loops
    // and the notifier below are used.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("miaolu-site"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in of the trial website, served on loopback only."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port on the address; 0 lets the system choose."), QStringLiteral("P"),
         QStringLiteral("0")},
        {QStringLiteral("address"), QStringLiteral("Loopback address to listen on, 127.0.0.X (127.0.0.0/8 only)."),
         QStringLiteral("A"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the catalogue."), QStringLiteral("S"), QStringLiteral("1")},
        {QStringLiteral("items"), QStringLiteral("Number of items in the catalogue."), QStringLiteral("N"),
         QString::number(TrialSite::kDefaultItemCount)},
        {QStringLiteral("per-page"), QStringLiteral("Items on one list page."), QStringLiteral("N"),
         QString::number(TrialSite::kDefaultItemsPerPage)},
        {QStringLiteral("latency-ms"), QStringLiteral("Delay of every answer, of any address."), QStringLiteral("MS"),
         QStringLiteral("0")},
        {QStringLiteral("fault"),
         QStringLiteral("A fault, repeatable: ROUTE[@N][#N]:KIND[=VALUE]. ROUTE: login-page, login-form, list, item, "
                        "apply, thumbnail, all; @N: only every N-th request of the route; #N: only its first N requests. "
                        "KIND: latency=MS, never-complete, truncate, status=CODE[/BYTES] (the site's error page, at least "
                        "BYTES long), gateway=CODE[/BYTES] (a proxy's page), non-json[=BYTES], empty, zero-byte, "
                        "redirect=URL, endless, huge[=BYTES], lose-answer (handled as usual, then the connection closes "
                        "without a byte of the answer)."),
         QStringLiteral("ROUTE:KIND")},
        {QStringLiteral("error-page"), QStringLiteral("The login address answers the site's error page.")},
        {QStringLiteral("session-expires-after"), QStringLiteral("A session ends after this many applications; 0 never."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("not-logged-in"),
         QStringLiteral("How an application without a valid session is answered: json[=MESSAGE] (default \"请先登录\"), "
                        "login-page[=ACTION] (the login page, its form posting to ACTION), redirect[=LOCATION] (302 to "
                        "the login address, or to LOCATION such as /?ReturnUrl=%2FHome%2FApply), status[=CODE] (401 "
                        "unless given)."),
         QStringLiteral("KIND"), QStringLiteral("json")},
        {QStringLiteral("not-logged-in-bytes"),
         QStringLiteral("With --not-logged-in login-page: that page is at least N bytes (a long footer), its form near "
                        "the top."),
         QStringLiteral("N")},
        {QStringLiteral("item-needs-login"),
         QStringLiteral("Item pages without a valid session answer 302 to the login address with ?ReturnUrl=%2F<id>.html.")},
        {QStringLiteral("list-ignores-page"), QStringLiteral("Every list page answers page 1 of its listing.")},
        {QStringLiteral("login-captcha"),
         QStringLiteral("Once the login form is posted, it comes back asking for a picture code (field code); only a "
                        "post with the right code starts a session.")},
        {QStringLiteral("refuse"),
         QStringLiteral("Applications N to M (1-based; N alone: from N on) are refused with MESSAGE: a quota, a "
                        "ban, an item refusal."),
         QStringLiteral("N[-M]=MESSAGE")},
        {QStringLiteral("charset"), QStringLiteral("Send pages and answers in this charset (gbk) and declare it."),
         QStringLiteral("NAME")},
        {QStringLiteral("pager-total"), QStringLiteral("The pager shows this many pages; 0 as many as there are."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("past-end"), QStringLiteral("What a list page past the last shows: empty (no items) or last "
                                                    "(the last page's items again)."),
         QStringLiteral("KIND"), QStringLiteral("empty")},
        {QStringLiteral("page-overlap"), QStringLiteral("Every list page after the first begins with the last N items "
                                                        "of the page before."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("login-limit"), QStringLiteral("Accept at most this many logins; 0 no limit."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("verification"),
         QStringLiteral("After the login form the account must pass a verification page before its session starts: "
                        "code (type the code the page shows) or slider (press the page's button)."),
         QStringLiteral("KIND")},
        {QStringLiteral("verification-from"),
         QStringLiteral("The verification page only from the N-th login whose account and password match on."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("new-item-layout"), QStringLiteral("Item pages in a redesigned layout without the old markers.")},
        {QStringLiteral("empty-list-page"), QStringLiteral("This list page shows the pager but no item; 0 none."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("log-requests"),
         QStringLiteral("Print a line for each request as it arrives: \"request\", the monotonic clock in "
                        "microseconds, the requests under way (itself included), method and path.")},
        {QStringLiteral("write-settings"),
         QStringLiteral("Merge the site's addresses and the demo account into this settings file."),
         QStringLiteral("FILE")},
        {QStringLiteral("account"), QStringLiteral("Demo account for --write-settings (default: the first)."),
         QStringLiteral("NAME")},
    });
    // Answers --help and reports unknown options by itself, ending the process in both cases, so
    // the code below sees only options from the list above.
    parser.process(app);

    const quint16 port = quint16(number(parser, QStringLiteral("port"), 0, 65535));
    const QHostAddress address(parser.value(QStringLiteral("address")));
    if (address.protocol() != QAbstractSocket::IPv4Protocol
        || !address.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8))
        fail(QStringLiteral("--address wants a loopback address 127.0.0.X; the site never listens beyond loopback"), 2);
    bool seedOk = false;
    // Converted here and not through number(), because a seed may use the full unsigned 64 bits
    // and number() works with int.
    const quint64 seed = parser.value(QStringLiteral("seed")).toULongLong(&seedOk);
    if (!seedOk)
        fail(QStringLiteral("--seed wants a whole number"), 2);

    TrialSite site(seed);
    site.setItemCount(number(parser, QStringLiteral("items"), 0, 50000));
    site.setItemsPerPage(number(parser, QStringLiteral("per-page"), 1, 10000));
    site.setLatency(number(parser, QStringLiteral("latency-ms"), 0, 3600000));
    // values() returns each --fault in the order given, which matters because addFault() builds on
    // what earlier ones left. The other options are read with value(), which takes the last
    // occurrence.
    for (const QString& option : parser.values(QStringLiteral("fault")))
        addFault(site, option);
    site.setErrorPageMode(parser.isSet(QStringLiteral("error-page")));
    site.setSessionExpiresAfter(number(parser, QStringLiteral("session-expires-after"), 0, 1000000));
    const QString notLoggedIn = parser.value(QStringLiteral("not-logged-in"));
    const QString notLoggedInKind = notLoggedIn.section(QLatin1Char('='), 0, 0);
    // Section 1 to the end keeps later equals signs: "redirect=/?ReturnUrl=a" gives the kind
    // "redirect" and the value "/?ReturnUrl=a". Without an equals sign the value is empty.
    const QString notLoggedInValue = notLoggedIn.section(QLatin1Char('='), 1);
    if (notLoggedInKind == QLatin1String("json")) {
        if (!notLoggedInValue.isEmpty())
            site.setNotLoggedInMessage(notLoggedInValue);
    } else if (notLoggedInKind == QLatin1String("login-page")) {
        site.setNotLoggedInAnswer(TrialSite::NotLoggedIn::LoginPage);
        site.setNotLoggedInAddress(notLoggedInValue);
    } else if (notLoggedInKind == QLatin1String("redirect")) {
        site.setNotLoggedInAnswer(TrialSite::NotLoggedIn::Redirect);
        site.setNotLoggedInAddress(notLoggedInValue);
    } else if (notLoggedInKind == QLatin1String("status")) {
        // True from the start, since a bare "status" takes 401 without any conversion.
        bool ok = true;
        const int code = notLoggedInValue.isEmpty() ? 401 : notLoggedInValue.toInt(&ok);
        if (!ok || code < 100 || code > 599)
            fail(QStringLiteral("--not-logged-in status wants a code from 100 to 599"), 2);
        site.setNotLoggedInAnswer(TrialSite::NotLoggedIn::Status);
        site.setNotLoggedInStatus(code);
    } else {
        fail(QStringLiteral("--not-logged-in wants json[=MESSAGE], login-page[=ACTION], redirect[=LOCATION] or "
                            "status[=CODE]"),
             2);
    }
    if (parser.isSet(QStringLiteral("not-logged-in-bytes"))) {
        // Asks the site which answer is set, so this block has to stay after the --not-logged-in
        // branches above.
        if (site.notLoggedInAnswer() != TrialSite::NotLoggedIn::LoginPage)
            fail(QStringLiteral("--not-logged-in-bytes goes with --not-logged-in login-page"), 2);
        site.setNotLoggedInPageBytes(number(parser, QStringLiteral("not-logged-in-bytes"), 0, int(TrialSite::kMaxPageBytes)));
    }
    site.setItemPagesNeedLogin(parser.isSet(QStringLiteral("item-needs-login")));
    site.setListIgnoresPage(parser.isSet(QStringLiteral("list-ignores-page")));
    site.setLoginCaptcha(parser.isSet(QStringLiteral("login-captcha")));
    if (parser.isSet(QStringLiteral("refuse"))) {
        // "3-5=full" refuses applications 3 to 5 with the message "full"; "3=full" and "3-=full"
        // leave the upper end empty, which becomes 0 and means from 3 on. The first equals sign
        // ends the numbers, so the message may contain others, but it may not be empty.
        static const QRegularExpression refuse(QStringLiteral("^(\\d+)(?:-(\\d*))?=(.+)$"));
        const auto m = refuse.match(parser.value(QStringLiteral("refuse")));
        // Read before hasMatch() is tested: without a match the captures are empty strings and
        // convert to 0, and the condition below then refuses the option.
        const int from = m.captured(1).toInt();
        const int to = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        if (!m.hasMatch() || from < 1 || (to != 0 && to < from))
            fail(QStringLiteral("--refuse wants N[-M]=MESSAGE, N from 1"), 2);
        site.setRefusal(from, to, m.captured(3));
    }
    if (parser.isSet(QStringLiteral("charset"))) {
        const QByteArray name = parser.value(QStringLiteral("charset")).toLatin1();
        // Tries the name at start-up, so a charset this Qt build cannot encode ends the program
        // here and not at the first page. "gbk" is therefore accepted or refused depending on the
        // Qt library in use.
        if (!QStringEncoder(name.constData()).isValid())
            fail(QStringLiteral("--charset: no encoder for %1").arg(QLatin1String(name)), 2);
        site.setCharset(name);
    }
    site.setPagerTotal(number(parser, QStringLiteral("pager-total"), 0, 1000000));
    const QString pastEnd = parser.value(QStringLiteral("past-end"));
    if (pastEnd != QLatin1String("empty") && pastEnd != QLatin1String("last"))
        fail(QStringLiteral("--past-end wants empty or last"), 2);
    // Only "empty" and "last" get past the check above, so one comparison settles the flag.
    site.setPastEndRepeatsLast(pastEnd == QLatin1String("last"));
    site.setPageOverlap(number(parser, QStringLiteral("page-overlap"), 0, 10000));
    site.setLoginLimit(number(parser, QStringLiteral("login-limit"), 0, 1000000));
    site.setNewItemLayout(parser.isSet(QStringLiteral("new-item-layout")));
    if (parser.isSet(QStringLiteral("verification"))) {
        const QString kind = parser.value(QStringLiteral("verification"));
        if (kind != QLatin1String("code") && kind != QLatin1String("slider"))
            fail(QStringLiteral("--verification wants code or slider"), 2);
        site.setVerification(kind == QLatin1String("code") ? TrialSite::VerifyStep::Code : TrialSite::VerifyStep::Slider,
                             number(parser, QStringLiteral("verification-from"), 1, 1000000));
    } else if (parser.isSet(QStringLiteral("verification-from"))) {
        // isSet() tells a given option from its default: value() would return "1" here even when
        // nobody passed --verification-from.
        fail(QStringLiteral("--verification-from goes with --verification"), 2);
    }
    site.setEmptyListPage(number(parser, QStringLiteral("empty-list-page"), 0, 1000000));

    const QString accountName = parser.isSet(QStringLiteral("account")) ? parser.value(QStringLiteral("account"))
                                                                         : site.accounts().constFirst().name;
    // Looked up even when no settings file is to be written, so a wrong --account name ends the
    // program before the port is opened.
    const auto account = site.account(accountName);
    if (!account)
        fail(QStringLiteral("no demo account named %1").arg(accountName), 2);

    // Everything from here on may use the site's real address. With --port 0 the system picks the
    // port during this call, so the settings file and the report below must not move above it.
    if (!site.listen(port, address))
        fail(QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(port), 1);

    if (parser.isSet(QStringLiteral("write-settings"))) {
        const QString file = parser.value(QStringLiteral("write-settings"));
        // The demo password is sealed with the key the programs use: the keyring's, when there is one.
        bool keyKnown = false;
        // Waits for the keyring before the settings file is written. The callback may run before
        // open() returns, and a quit() sent before exec() has no effect, so the flag decides
        // whether to enter the loop; without it exec() could wait for a call that has already
        // come. The callback holds references to these two locals, which is why the code does not
        // go on until it has run.
        QEventLoop keyring;
        Keyring::open(Keyring::kHeadlessWaitMs, [&] {
            keyKnown = true;
            keyring.quit();
        });
        if (!keyKnown)
            keyring.exec();
        QString why;
        if (!site.writeSettingsFile(file, *account, &why))
            fail(QStringLiteral("cannot write the settings file %1: %2").arg(file, why), 1);
        print(QStringLiteral("settings:      %1 (account %2)").arg(file, account->name));
    }

    // Takes the numbers from the site and not from the options, so the port shown is the one in
    // use even when --port was 0.
    print(QStringLiteral("site:          %1:%2, seed %3, %4 items, %5 a page")
              .arg(site.address().toString())
              .arg(site.port())
              .arg(seed)
              .arg(site.catalogue().size())
              .arg(site.itemsPerPage()));
    for (TrialSite::Route route : {TrialSite::Route::LoginPage, TrialSite::Route::LoginForm, TrialSite::Route::List,
                                   TrialSite::Route::Item, TrialSite::Route::Apply, TrialSite::Route::Thumbnail})
        if (const TrialSite::Fault f = site.fault(route); !f.isNone())
            print(QStringLiteral("fault:         %1 %2").arg(TrialSite::routeName(route), describe(f)));
    if (site.errorPageMode())
        print(QStringLiteral("fault:         login address shows the error page"));
    if (site.sessionExpiresAfter() > 0)
        print(QStringLiteral("fault:         sessions end after %1 applications").arg(site.sessionExpiresAfter()));
    // Prints when either the kind or the message differs from the defaults. The text compared with
    // has to stay equal to the site's default message; otherwise a plain start would report a
    // fault that nobody asked for.
    if (site.notLoggedInAnswer() != TrialSite::NotLoggedIn::Json || site.notLoggedInMessage() != QStringLiteral("请先登录"))
        print(QStringLiteral("fault:         applications without a session get %1").arg(parser.value(QStringLiteral("not-logged-in"))));
    // "That login page" refers to the line printed just before. A size is accepted only with the
    // login-page answer, so whenever this line prints, the one above has printed too.
    if (site.notLoggedInPageBytes() > 0)
        print(QStringLiteral("fault:         that login page is at least %1 bytes").arg(site.notLoggedInPageBytes()));
    if (site.itemPagesNeedLogin())
        print(QStringLiteral("fault:         item pages without a session redirect to the login address"));
    if (site.listIgnoresPage())
        print(QStringLiteral("fault:         every list page answers page 1"));
    if (site.loginCaptcha())
        print(QStringLiteral("fault:         the login form asks for a picture code"));
    // Shows the option as typed, so --refuse 3-5=full prints "applications 3-5=full".
    if (parser.isSet(QStringLiteral("refuse")))
        print(QStringLiteral("fault:         applications %1").arg(parser.value(QStringLiteral("refuse"))));
    if (!site.charset().isEmpty())
        print(QStringLiteral("fault:         pages and answers in %1").arg(QLatin1String(site.charset())));
    if (site.pagerTotal() > 0)
        print(QStringLiteral("fault:         the pager promises %1 pages").arg(site.pagerTotal()));
    if (site.pastEndRepeatsLast())
        print(QStringLiteral("fault:         pages past the last show the last again"));
    if (site.pageOverlap() > 0)
        print(QStringLiteral("fault:         each list page repeats the last %1 items of the page before").arg(site.pageOverlap()));
    if (site.loginLimit() > 0)
        print(QStringLiteral("fault:         at most %1 logins accepted").arg(site.loginLimit()));
    if (site.verification() != TrialSite::VerifyStep::None)
        print(QStringLiteral("fault:         a %1 verification after the login form, from login %2 on")
                  .arg(parser.value(QStringLiteral("verification")))
                  .arg(site.verificationFrom()));
    if (site.newItemLayout())
        print(QStringLiteral("fault:         item pages in a new layout"));
    if (site.emptyListPage() > 0)
        print(QStringLiteral("fault:         list page %1 holds no items").arg(site.emptyListPage()));
    print(QStringLiteral("demo accounts (name / password / nickname / taobao):"));
    for (const TrialSite::Account& a : site.accounts())
        print(QStringLiteral("  %1 / %2 / %3 / %4").arg(a.name, a.password, a.nickname, a.taobao));
    print(QStringLiteral("root URL:      ") + site.rootUrl());
    print(QStringLiteral("list template: ") + site.listTemplate());
    // Last, so a script can wait for this line.
    print(QStringLiteral("login URL:     ") + site.loginUrl());

    if (parser.isSet(QStringLiteral("log-requests"))) {
        // Connected after the report, so request lines come after the login URL line that scripts
        // wait for. With the site as context object, the connection ends when the site is
        // destroyed.
        QObject::connect(&site, &TrialSite::requestHandled, &site, [](const TrialSite::Request& r) {
            // The clock other programs read too (CLOCK_MONOTONIC), so a benchmark can line up its own times.
            const qint64 us = QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1000;
            // The clock's nanoseconds were divided down to microseconds: 5000123000 prints as
            // 5000123, giving a line such as "request 5000123 2 GET /7.html" when one other
            // request is under way. The cast makes the argument match %lld on platforms where
            // qint64 is another type.
            std::printf("request %lld %d %s %s\n", static_cast<long long>(us), r.underWay, r.method.constData(),
                        r.path.toUtf8().constData());
            std::fflush(stdout);
        });
    }

    // The pair must exist before the handlers are installed, because until then both ends are -1
    // and onSignal() would have nowhere to write. Up to that point SIGINT and SIGTERM keep the
    // action the process started with.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        fail(QStringLiteral("cannot set up signal handling"), 1);
    // The byte is not read back: the first activation already calls quit(), which ends the loop. A
    // signal that arrives after the handlers are set but before exec() is not lost, since its byte
    // waits in the socket until the loop looks at it.
    QSocketNotifier notifier(g_signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // The braces zero the whole structure, so no flags are set; the empty mask below means no
    // further signals are held back while the handler runs.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    // Returns 0 after quit(), so stopping the site with SIGINT or SIGTERM counts as a normal end
    // for the calling script. Unlike an exit through fail(), this path destroys the local objects,
    // the notifier before the site and the application last.
    return app.exec();
}
