// Runs a fuzz target over files and folders of inputs, once each, without libFuzzer.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

// Supplied by the one fuzz target linked with this program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Returns 1 only for a file that cannot be opened. A target whose check fails traps or aborts,
// which ends the whole process, so the inputs after it do not run.
static int replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return 0;
}

int main(int argc, char** argv)
{
    int inputs = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QStringList files;
        if (QFileInfo(arg).isDir()) {
            for (const QString& name : QDir(arg).entryList(QDir::Files, QDir::Name))
                files << QDir(arg).filePath(name);
        } else {
            files << arg;
        }
        for (const QString& f : files) {
            failures += replay(f);
            ++inputs;
        }
    }
    std::printf("%d inputs replayed\n", inputs);
    // Zero inputs count as failure, so an empty folder does not pass for a good run. A path that
    // does not exist is tried as a file and fails in replay.
    return inputs == 0 || failures != 0 ? 1 : 0;
}
