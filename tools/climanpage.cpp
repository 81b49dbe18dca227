// Writes miaolu-cli's manual page from what the built program prints for --help and
// --version, so the page never lists an option the program lacks or misses one it has.
// Usage: climanpage PROGRAM OUTPUT
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

namespace {
// Runs the program with one option and returns its standard output as UTF-8. A failed start, a run
// over 60 seconds, a crash or a nonzero exit code gives a null string, which main() treats as
// empty.
QString output(const QString& program, const QString& option)
{
    QProcess p;
    p.start(program, {option});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Text for roff: backslashes and hyphens kept as written, no line read as a request.
QString roff(QString text)
{
    // Backslashes must be replaced first, because the hyphen step adds backslashes of its own that
    // would otherwise be escaped again. "--help" comes out as "\-\-help".
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // Just the start of the text is checked, so callers pass one output line at a time.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

// "-h, --help" and "--config <FILE>": names in bold, the value's name in italics.
QString optionSpec(const QString& spec)
{
    static const QRegularExpression value(QStringLiteral("<([^>]+)>"));
    QString out;
    // Marks the end of the last placeholder handled. For "--config <FILE>" the first 9 characters
    // turn bold, FILE turns italic without its brackets, and at reaches 15, the full length, so no
    // tail is left. "-h, --help" has no placeholder and goes out whole as the tail.
    qsizetype at = 0;
    auto m = value.globalMatch(spec);
    while (m.hasNext()) {
        const auto v = m.next();
        out += QStringLiteral("\\fB") + roff(spec.mid(at, v.capturedStart() - at)) + QStringLiteral("\\fR");
        out += QStringLiteral("\\fI") + roff(v.captured(1)) + QStringLiteral("\\fR");
        at = v.capturedEnd();
    }
    if (at < spec.size())
        out += QStringLiteral("\\fB") + roff(spec.mid(at)) + QStringLiteral("\\fR");
    return out;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: climanpage PROGRAM OUTPUT\n";
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QString help = output(program, QStringLiteral("--help"));
    const QString version = output(program, QStringLiteral("--version")).trimmed();
    QStringList lines = help.split(QLatin1Char('\n'));
    const qsizetype optionsAt = lines.indexOf(QStringLiteral("Options:"));
    if (help.isEmpty() || version.isEmpty() || optionsAt < 2) {
        QTextStream(stderr) << "climanpage: no usable --help or --version from " << program << "\n";
        return 1;
    }

    QString page;
    QTextStream out(&page);
    out << ".\\\" Generated from miaolu-cli --help by tools/climanpage; edit the program, not this file.\n";
    out << ".TH MIAOLU\\-CLI 1 \"\" \"" << roff(version) << "\" \"User Commands\"\n";
    const QStringList about = lines.mid(1, optionsAt - 1).join(QLatin1Char(' ')).simplified().split(QLatin1Char(':'));
    QString name = about.value(0).trimmed();
    if (!name.isEmpty())
        name[0] = name.at(0).toLower();
    out << ".SH NAME\nmiaolu\\-cli \\- " << roff(name) << "\n";
    out << ".SH SYNOPSIS\n.B miaolu\\-cli\n[\\fIoptions\\fR]\n";
    out << ".SH DESCRIPTION\n" << roff(lines.mid(1, optionsAt - 1).join(QLatin1Char(' ')).simplified()) << "\n";
    out << ".SH OPTIONS\n";

    // An option line has exactly two spaces before its dash. The first group stops at the first
    // run of two or more blanks and the second takes the description, so "  -h, --help  Show help"
    // splits into "-h, --help" and "Show help". Lines indented deeper don't match and count as
    // continuations.
    static const QRegularExpression optionLine(QStringLiteral("^  (-\\S.*?)(?:\\s{2,}(.*))?$"));
    qsizetype i = optionsAt + 1;
    QString description;
    // A description can span several lines, so it is held back until the next option or the end of
    // the list shows that it is complete.
    auto flush = [&] {
        if (!description.isEmpty())
            out << roff(description.simplified()) << "\n";
        description.clear();
    };
    // The first blank line ends the list, and i stays there because the notes are taken from that
    // point on.
    for (; i < lines.size() && !lines.at(i).trimmed().isEmpty(); ++i) {
        const QString& line = lines.at(i);
        const auto m = optionLine.match(line);
        if (m.hasMatch()) {
            flush();
            out << ".TP\n" << optionSpec(m.captured(1).trimmed()) << "\n";
            description = m.captured(2);
        } else {
            description += QLatin1Char(' ') + line.trimmed();
        }
    }
    flush();

    // What follows the options: output and exit status, one paragraph per sentence group.
    const QString rest = lines.mid(i).join(QLatin1Char('\n')).trimmed();
    if (!rest.isEmpty()) {
        out << ".SH NOTES\n";
        for (const QString& para : rest.split(QStringLiteral("\n\n"))) {
            out << ".PP\n";
            // Roff would fill these lines into one paragraph; the break request after each keeps
            // the program's own line ends.
            for (const QString& l : para.split(QLatin1Char('\n')))
                out << roff(l) << "\n.br\n";
        }
    }
    out << ".SH FILES\n"
           ".TP\n\\fI~/.config/miaolu/miaoluuto.xdv\\fR\n"
           "The settings file of an installed program (copied from the shipped one at the first start, or moved "
           "from ~/.local/share/miaolu where older versions kept it); run from a writable folder of its own, the "
           "program keeps it beside itself.\n"
           ".TP\n\\fI~/.local/state/miaolu/\\fR\n"
           "The daily logs of an installed program, when the marker file debug is in ~/.config/miaolu.\n"
           ".TP\n\\fI~/.config/miaolu/passwd.key\\fR\n"
           "The key that seals saved passwords.\n"
           ".SH SEE ALSO\n\\fBsystemd.timer\\fR(5); the service and timer examples in the documentation folder.\n";
    out.flush();

    QFile file(QString::fromLocal8Bit(argv[2]));
    // The lengths are compared in UTF-8 bytes, since a QString's size counts UTF-16 units and
    // differs for non-ASCII text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page.toUtf8()) != page.toUtf8().size()) {
        QTextStream(stderr) << "climanpage: can't write " << file.fileName() << "\n";
        return 1;
    }
    return 0;
}
