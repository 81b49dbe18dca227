/*
 * Turns command-line arguments into an Options value and then into the settings a run needs. The
 * parser looks each option name up in a table of setters; a setter checks one value, stores it and
 * returns an empty string, or returns an error text that stops the parse. Most choices are
 * optionals, so "not given" stays distinct from zero or empty text. Two converters then split them
 * between RunChoices and LiveFilters, the form in which the run takes them.
 */
#include "cli/clioptions.h"
#include "app/messages.h"
#include "cli/cliformat.h"

#include <QRegularExpression>
#include <functional>
#include <map>

namespace Cli {

namespace {
// The order matters: the position plus one is the stored sort kind, and sortKindName() reads the
// list back the same way.
const QStringList kSortKinds = {QStringLiteral("online"), QStringLiteral("price"), QStringLiteral("copies"),
                                QStringLiteral("popular")};
// The window's price fields accept nothing beyond this.
constexpr int kPriceLimit = 100000;

// The two-argument form of arg() fills both places in one pass. Chained calls would also replace a
// %2 that the user typed inside the option name.
QString optionError(const QString& option, const QString& message)
{
    return QStringLiteral("%1: %2").arg(option, message);
}

// Accepts ASCII digits only, with blanks around them: " 12 " gives 12, while "+5", "-5" and "1.5"
// give nothing. The pattern alone is not enough, since 99999999999 matches it but overflows int,
// which toInt() reports through ok.
std::optional<int> wholeNumber(const QString& text)
{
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

// The target is written only when the value is accepted. The lower bound is inclusive: with low 1,
// as for --pages, 0 is refused and 1 is taken.
QString numberAtLeast(std::optional<int>& target, const QString& value, int low)
{
    const auto n = wholeNumber(value);
    if (!n || *n < low)
        return QStringLiteral("wants a whole number from %1").arg(low);
    target = *n;
    return QString();
}

// Built once and returned by reference, so that the find() and end() of separate calls belong to
// the same map and can be compared. Options without a value are not listed here; the parser
// handles them itself.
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
        {QStringLiteral("--user"),
         [](Options& o, const QString& v) {
             if (v.trimmed().isEmpty())
                 return QStringLiteral("wants an account name");
             o.user = v.trimmed();
             return QString();
         }},
        {QStringLiteral("--password-env"),
         [](Options& o, const QString& v) {
             // Only the variable's name is kept here, not its content. The error does not repeat
             // the value, which could be a password typed in the wrong place.
             static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
             if (!name.match(v).hasMatch())
                 return QStringLiteral("wants the name of an environment variable");
             o.passwordEnv = v;
             return QString();
         }},
        {QStringLiteral("--taobao"),
         [](Options& o, const QString& v) {
             // A blank value is accepted and stored as empty text.
             o.taobao = v.trimmed();
             return QString();
         }},
        {QStringLiteral("--category"),
         [](Options& o, const QString& v) {
             const auto n = wholeNumber(v);
             // Negative input needs no test of its own, because wholeNumber() refuses the minus
             // sign.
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
             // For example "Price" is found at index 1 after lowering and is stored as 2.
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
             // Blanks are allowed around both numbers and the dash, so "10-50" and " 10 - 50 "
             // both give 10 and 50.
             static const QRegularExpression range(QStringLiteral("^\\s*([0-9]+)\\s*-\\s*([0-9]+)\\s*$"));
             const auto m = range.match(v);
             bool lowOk = false;
             bool highOk = false;
             // Without a match both captures are empty and toInt() fails, so converting before
             // hasMatch() is tested does no harm; the same flags catch numbers too large for int.
             const int low = m.captured(1).toInt(&lowOk);
             const int high = m.captured(2).toInt(&highOk);
             if (!m.hasMatch() || !lowOk || !highOk || low > kPriceLimit || high > kPriceLimit)
                 return QStringLiteral("wants MIN-MAX, two whole numbers from 0 to %1").arg(kPriceLimit);
             // The filter keeps values strictly between the two, so equal ends such as 10-10 could
             // match nothing. This case gets the window's message instead of the general format
             // error.
             if (low >= high)
                 return priceRangeMessage();
             o.minPrice = low;
             o.maxPrice = high;
             return QString();
         }},
        {QStringLiteral("--exclude"),
         [](Options& o, const QString& v) {
             // The text is stored as given, even when empty; being set at all is what later
             // switches the filter on.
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
             // Replaces the whole list, so a repeated --phrases does not add to the earlier one.
             o.phrases = splitPhrases(v);
             return QString();
         }},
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

// Walks the arguments once and stops at the first error, so result.options is complete only when
// result.error is empty. When an option is repeated, the later value overwrites the earlier one.
ParseResult parseOptions(const QStringList& arguments)
{
    ParseResult result;
    Options& o = result.options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // The flags are compared whole, before the table lookup. A flag with "=" attached, such as
        // --dry-run=1, gets past this and is reported below as taking no value.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (arg == QLatin1String("--dry-run")) {
            o.dryRun = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            // The argument itself is not repeated: it might be a password typed by mistake.
            result.error = QStringLiteral("unexpected argument #%1 (options start with --; see --help)").arg(i + 1);
            return result;
        }
        // Only the first "=" separates, so a value may contain more: --exclude=a=b gives the name
        // --exclude and the value a=b.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const auto found = valueOptions().find(name);
        if (found == valueOptions().end()) {
            // These names are not in the table, but each deserves a more helpful answer than
            // "unknown option". The value part is left out of the message, so a password given
            // here is not echoed.
            if (name == QLatin1String("--password"))
                result.error = optionError(name, QStringLiteral("the password is never an argument; use --password-env VAR"));
            else if (name == QLatin1String("--dry-run") || name == QLatin1String("--help"))
                result.error = optionError(name, QStringLiteral("takes no value"));
            else
                result.error = optionError(name, QStringLiteral("unknown option (see --help)"));
            return result;
        }
        QString value;
        if (eq >= 0) {
            // May be empty, as in --exclude=, which counts as a value; the setter decides whether
            // to accept it.
            value = arg.mid(eq + 1);
        } else if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--"))) {
            // Consumes the next argument as well, so the loop does not see it again. A next
            // argument starting with "--" is taken for an option instead; such a value has to be
            // written with "=". A single dash passes, so "--pages -5" reaches the setter and is
            // refused there.
            value = arguments.at(++i);
        } else {
            result.error = optionError(name, QStringLiteral("wants a value"));
            return result;
        }
        const QString problem = found->second(o, value);
        if (!problem.isEmpty()) {
            result.error = optionError(name, problem);
            return result;
        }
    }
    return result;
}

// Written by hand apart from the option table, so a changed option, range or default has to be
// changed here too.
QString helpText()
{
    return QStringLiteral(
        "miaolu-cli [options]\n"
        "  --config FILE          settings file (default: miaoluuto.xdv in the program's folder)\n"
        "  --user NAME            site account (default: the saved \"main/lguser\")\n"
        "  --password-env VAR     read the site password from environment variable VAR\n"
        "                         (default: the saved \"main/lgpasswd\"); never an argument\n"
        "  --taobao NAME          bound Taobao account (default: the saved \"main/tbuser\")\n"
        "  --category N           0 to 10 (default 0, all)\n"
        "  --sort KIND            online | price | copies | popular   (default online)\n"
        "  --order DIR            desc | asc   (desc = direction \"1\", asc = \"2\"; default desc)\n"
        "  --pages N              only the first N list pages\n"
        "  --min-copies N         keep only items with more than N copies\n"
        "  --max-applicants N     keep only items with fewer than N applicants\n"
        "  --price MIN-MAX        keep only items whose value lies strictly between MIN and MAX\n"
        "  --exclude TEXT         keywords separated by *, as the exclude field\n"
        "  --require TEXT         keywords separated by *, as the require field\n"
        "  --phrases TEXT         leave-message phrases separated by * (default: the saved list)\n"
        "  --format table|csv|json  how the listed items are printed (default table)\n"
        "  --dry-run              read and filter every item, send no application\n"
        "  --help                 this text\n"
        "\n"
        "Progress goes to standard error; standard output carries only the listed items.\n"
        "Exit status: 0 all pages walked, 2 usage, 3 login failed or timed out, 4 no page count,\n"
        "5 settings file missing or database unusable, 130 interrupted (Ctrl-C or SIGTERM).\n");
}

// Reuses the window's rich-text message with its markup removed, so both programs word the rule
// alike.
QString priceRangeMessage()
{
    return plainText(Messages::priceRange());
}

// The inverse of the --sort setter: 2 gives "price", and a number outside 1 to 4 gives an empty
// string.
QString sortKindName(int sortKind)
{
    return sortKind >= 1 && sortKind <= kSortKinds.size() ? kSortKinds.at(sortKind - 1) : QString();
}

QString formatName(Format format)
{
    switch (format) {
    case Format::Table: return QStringLiteral("table");
    case Format::Csv: return QStringLiteral("csv");
    case Format::Json: return QStringLiteral("json");
    }
    // Reached only by a value outside the three enumerators; leaving out a default lets compilers
    // warn when a new format is not handled above.
    return QString();
}

// Splits each optional into a flag and a value, because the run reads them separately: --pages 3
// gives pageLimit true and the text "3", no --pages gives false and empty text. The exclude and
// require flags are set here while their texts travel in LiveFilters, so both results must come
// from the same Options.
RunChoices runChoicesFor(const Options& o, const QString& listTemplate, const QString& rootUrl, const QString& curUser)
{
    RunChoices c;
    c.listTemplate = listTemplate;
    c.rootUrl = rootUrl;
    c.fenleiId = o.category;
    c.paixuType = o.sortKind;
    c.paixuDescOrAsc = o.direction;
    c.pageLimit = o.pages.has_value();
    c.pageLimitText = o.pages ? QString::number(*o.pages) : QString();
    // The setter stores both ends together, so after parsing either both are present or neither
    // is. The zeros below are placeholders that mean nothing while the flag is false.
    c.priceFilter = o.minPrice.has_value() && o.maxPrice.has_value();
    c.minPrice = o.minPrice.value_or(0);
    c.maxPrice = o.maxPrice.value_or(0);
    c.excludeFilter = o.exclude.has_value();
    c.requireFilter = o.require.has_value();
    c.dryRun = o.dryRun;
    c.curUser = curUser;
    return c;
}

// Numbers become text here, and the flag carries whether they were given: --min-copies 0 gives
// true with "0", which still drops items with no copies, while leaving it out gives false.
LiveFilters liveFiltersFor(const Options& o)
{
    LiveFilters f;
    f.keepCopies = o.minCopies.has_value();
    f.keepCopiesText = o.minCopies ? QString::number(*o.minCopies) : QString();
    f.keepPeople = o.maxApplicants.has_value();
    f.keepPeopleText = o.maxApplicants ? QString::number(*o.maxApplicants) : QString();
    f.exclude = o.exclude.value_or(QString());
    f.require = o.require.value_or(QString());
    return f;
}

// Blanks next to a "*" stay and empty parts are kept: " a * b " gives "a " and " b", and "a**b"
// gives three entries with an empty one in the middle.
QStringList splitPhrases(const QString& text)
{
    // As the editor does: only the ends of the whole text are trimmed.
    return text.trimmed().split(QLatin1Char('*'));
}

}
