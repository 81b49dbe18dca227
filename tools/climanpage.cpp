// Writes a command-line program's manual page from what the built program prints for --help
// (and --version), so the page never lists an option the program lacks or misses one it has.
// Usage: climanpage [--version-text TEXT] [--append FILE] PROGRAM OUTPUT
//   --version-text  for a program without --version
//   --append        roff sections kept by hand (FILES, SEE ALSO), added at the end
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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

// Text for roff: backslashes and hyphens kept as written, no line read as a request, and
// anything beyond ASCII (the site's Chinese defaults) named by its code point, which every
// troff reads whatever the page's encoding is taken to be.
QString roff(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    QString out;
    for (const uint c : text.toUcs4()) {
        if (c < 0x80)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\[u") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')) + QLatin1Char(']');
    }
    return out;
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
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("version-text"), QStringLiteral("Version line of a program without --version."),
                        QStringLiteral("TEXT")},
                       {QStringLiteral("append"), QStringLiteral("Roff sections added at the end."), QStringLiteral("FILE")}});
    parser.addPositionalArgument(QStringLiteral("PROGRAM"), QStringLiteral("The built program."));
    parser.addPositionalArgument(QStringLiteral("OUTPUT"), QStringLiteral("The page to write."));
    parser.process(app);
    if (parser.positionalArguments().size() != 2) {
        QTextStream(stderr) << "usage: climanpage [--version-text TEXT] [--append FILE] PROGRAM OUTPUT\n";
        return 2;
    }
    const QString program = parser.positionalArguments().at(0);
    const QString name = QFileInfo(program).fileName();
    const QString help = output(program, QStringLiteral("--help"));
    const QString version = parser.isSet(QStringLiteral("version-text")) ? parser.value(QStringLiteral("version-text"))
                                                                          : output(program, QStringLiteral("--version")).trimmed();
    QString appended;
    if (parser.isSet(QStringLiteral("append"))) {
        QFile extra(parser.value(QStringLiteral("append")));
        if (!extra.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "climanpage: can't read " << extra.fileName() << "\n";
            return 1;
        }
        appended = QString::fromUtf8(extra.readAll());
    }
    QStringList lines = help.split(QLatin1Char('\n'));
    const qsizetype optionsAt = lines.indexOf(QStringLiteral("Options:"));
    if (help.isEmpty() || version.isEmpty() || optionsAt < 2) {
        QTextStream(stderr) << "climanpage: no usable --help or --version from " << program << "\n";
        return 1;
    }

    QString page;
    QTextStream out(&page);
    out << ".\\\" Generated from " << name << " --help by tools/climanpage; edit the program, not this file.\n";
    out << ".TH " << roff(name.toUpper()) << " 1 \"\" \"" << roff(version) << "\" \"User Commands\"\n";
    const QStringList about = lines.mid(1, optionsAt - 1).join(QLatin1Char(' ')).simplified().split(QLatin1Char(':'));
    QString what = about.value(0).trimmed();
    if (!what.isEmpty())
        what[0] = what.at(0).toLower();
    out << ".SH NAME\n" << roff(name) << " \\- " << roff(what) << "\n";
    out << ".SH SYNOPSIS\n.B " << roff(name) << "\n[\\fIoptions\\fR]\n";
    out << ".SH DESCRIPTION\n" << roff(lines.mid(1, optionsAt - 1).join(QLatin1Char(' ')).simplified()) << "\n";
    out << ".SH OPTIONS\n";

    static const QRegularExpression optionLine(QStringLiteral("^  (-\\S.*?)(?:\\s{2,}(.*))?$"));
    qsizetype i = optionsAt + 1;
    QString description;
    auto flush = [&] {
        if (!description.isEmpty())
            out << roff(description.simplified()) << "\n";
        description.clear();
    };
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
            for (const QString& l : para.split(QLatin1Char('\n')))
                out << roff(l) << "\n.br\n";
        }
    }
    out << appended;
    out.flush();

    QFile file(parser.positionalArguments().at(1));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page.toUtf8()) != page.toUtf8().size()) {
        QTextStream(stderr) << "climanpage: can't write " << file.fileName() << "\n";
        return 1;
    }
    return 0;
}
