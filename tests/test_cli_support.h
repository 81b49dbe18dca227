#pragma once
// Running the built miaolu-cli as a process against a stand-in site hosted in the test.
// The site answers from this process's event loop, so every wait here spins it.
#include "cli/cliformat.h"
#include "core/platform/singleinstance.h"
#include "site/trialsite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace CliTest {

// Every file of a folder with its bytes and time of change, to show nothing was written.
inline QMap<QString, QPair<QByteArray, QDateTime>> folderSnapshot(const QString& folder)
{
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(info.filePath());
        f.open(QIODevice::ReadOnly);
        files.insert(info.fileName(), {f.readAll(), info.lastModified()});
    }
    return files;
}

// A bound for a child that hangs, never a measurement.
constexpr int kProcessLimitMs = 240000;
inline const QString kPasswordVar = QStringLiteral("MIAOLU_TEST_SITE_PASSWORD");

struct Result
{
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
};

// Private folders for one child: configuration (with the password key), runtime, data,
// database, and the settings file given with --config.
class Sandbox
{
public:
    Sandbox()
    {
        for (const char* sub : {"config", "runtime", "data", "cache", "appdata", "settings", "home"})
            QDir().mkpath(path(QLatin1String(sub)));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This process seals the saved password; the child must find the same key.
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toUtf8());
        QFile::copy(QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/miaoluuto.xdv"), settingsFile());
        QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::WriteOwner);
        // The program takes the window's saved filters; here each test gives the options it is
        // about, so the shipped file's rows start switched off.
        for (const char* row : {"show/keyword_pai", "show/keyword_zhi", "show/keyword_price"})
            setSetting(QLatin1String(row), 0);
    }

    QString path(const QString& sub) const { return m_root.path() + QLatin1Char('/') + sub; }
    QString settingsFile() const { return path(QStringLiteral("settings/miaoluuto.xdv")); }
    QString program() const { return m_program; }

    // Runs a copy of the program from a folder of its own, so that what lies beside it
    // (settings, log marker, database fallback) belongs to this test alone.
    QString useOwnAppFolder()
    {
        const QString folder = path(QStringLiteral("app"));
        QDir().mkpath(folder);
        m_program = folder + QStringLiteral("/miaolu-cli");
        QFile::remove(m_program);
        QFile::copy(QStringLiteral(MIAOLU_APP_DIR "/miaolu-cli"), m_program);
        return folder;
    }

    void setSetting(const QString& key, const QVariant& value) const
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("APPDATA"), path(QStringLiteral("appdata")));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        // No display and no platform chosen: the program must pick the offscreen one itself.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(kPasswordVar);
        return env;
    }

private:
    QTemporaryDir m_root;
    QString m_program = QStringLiteral(MIAOLU_APP_DIR "/miaolu-cli");
};

// Starts the program and spins the event loop until it ends; whileRunning runs once it started.
inline Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                  const std::function<void(QProcess&)>& whileRunning = {}, const std::function<void()>& inChild = {})
{
    Result r;
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(arguments);
    QSignalSpy finished(&p, &QProcess::finished);
    QSignalSpy started(&p, &QProcess::started);
    p.start();
    if (p.state() == QProcess::Starting && started.isEmpty() && !started.wait(30000))
        return r;
    if (p.state() == QProcess::NotRunning && finished.isEmpty())
        return r;   // it never started
    if (whileRunning)
        whileRunning(p);
    if (finished.isEmpty() && !finished.wait(kProcessLimitMs)) {
        p.kill();
        QSignalSpy(&p, &QProcess::finished).wait(10000);
        return r;
    }
    r.finished = true;
    r.exitCode = p.exitCode();
    r.exitStatus = p.exitStatus();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline QString describe(const Result& r)
{
    return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3").arg(r.exitCode).arg(r.outText(), r.errText());
}

// The JSON output as rows in field order; empty with ok false when it is no such array.
inline QList<QStringList> jsonRows(const QByteArray& out, bool* ok)
{
    *ok = false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<QStringList> rows;
    const QStringList names = Cli::fieldNames();
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || o.keys().size() != names.size())
            return {};
        QStringList row;
        for (const QString& n : names) {
            if (!o.value(n).isString())
                return {};
            row << o.value(n).toString();
        }
        rows << row;
    }
    *ok = true;
    return rows;
}

// RFC 4180 read back: quoted fields with doubled quotes, commas and line breaks inside.
inline QList<QStringList> csvRecords(const QString& text, bool* ok)
{
    *ok = false;
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (fieldStarted)
                return {};   // a quote inside an unquoted field
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n'))
                return {};   // records end with CRLF
            record << field;
            records << record;
            record.clear();
            field.clear();
            fieldStarted = false;
            ++i;
        } else if (c == QLatin1Char('\n')) {
            return {};
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted || fieldStarted || !record.isEmpty())
        return {};   // the last record must end with CRLF too
    *ok = true;
    return records;
}

// The table's cells, cut at the display columns where the header's names begin.
inline QList<QStringList> tableRows(const QString& text, bool* ok)
{
    *ok = false;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 3 || !lines.last().isEmpty())
        return {};
    lines.removeLast();
    const QString header = lines.takeFirst();
    lines.removeFirst();   // the rule under the header
    QList<int> starts;
    const QStringList names = Cli::fieldNames();
    qsizetype from = 0;
    for (const QString& n : names) {
        const qsizetype at = header.indexOf(n, from);
        if (at < 0)
            return {};
        starts << int(at);   // the header is plain ASCII: characters are columns
        from = at + n.size();
    }
    QList<QStringList> rows;
    for (const QString& line : lines) {
        // Walk the line by display columns.
        QList<qsizetype> cut;
        int column = 0;
        qsizetype next = 0;
        for (qsizetype i = 0; i <= line.size() && next < starts.size();) {
            if (column == starts.at(next)) {
                cut << i;
                ++next;
            } else if (column > starts.at(next)) {
                return {};   // a wide character straddles a column start
            }
            if (i == line.size())
                break;
            const qsizetype units = line.at(i).isHighSurrogate() ? 2 : 1;
            column += Cli::displayWidth(line.mid(i, units));
            i += units;
        }
        QStringList row;
        for (qsizetype c = 0; c < names.size(); ++c) {
            const qsizetype begin = c < cut.size() ? cut.at(c) : line.size();
            const qsizetype end = c + 1 < cut.size() ? cut.at(c + 1) : line.size();
            row << line.mid(begin, end - begin).trimmed();
        }
        rows << row;
    }
    *ok = true;
    return rows;
}

inline QStringList column(const QList<QStringList>& rows, int field)
{
    QStringList out;
    for (const QStringList& r : rows)
        out << r.value(field);
    return out;
}

inline QStringList appliedIds(const TrialSite& site)
{
    QStringList ids;
    for (const TrialSite::Application& a : site.applications())
        ids << a.id;
    return ids;
}

// Field positions in a row.
enum Field { Id, Name, Thumbnail, Value, Refund, Copies, Applicants, Status, User, Link };

}
