// Replays inputs through a fuzz target's entry point when no fuzzing engine is
// linked: the first argument names the target, each further one is a file, or
// a directory whose files are each run once. A crash, a sanitizer report or an exception that escapes ends the run
// as it would end a fuzzer; a directory that holds no input is a failure too,
// so a target cannot lose its corpus unnoticed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/ZFuzzTargets.h"

namespace {
using Entry = int (*)(const uint8_t *data, size_t size);

Entry entryNamed(const char *name)
{
    for (const ZFuzzTarget *t = ZFuzzTargets; t->name; ++t) {
        if (std::strcmp(t->name, name) == 0)
            return t->entry;
    }
    return nullptr;
}

bool runFile(Entry entry, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::fprintf(stderr, "replaying %s (%lld bytes)\n", qPrintable(path), qlonglong(bytes.size()));
    entry(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    const Entry entry = argc > 1 ? entryNamed(argv[1]) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "usage: ZFuzzReplay TARGET INPUT...; the targets are:\n");
        for (const ZFuzzTarget *t = ZFuzzTargets; t->name; ++t)
            std::fprintf(stderr, "  %s\n", t->name);
        return 2;
    }
    int failures = 0;
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            const QDir dir(path);
            const QStringList names = dir.entryList(QDir::Files, QDir::Name);
            if (names.isEmpty()) {
                std::fprintf(stderr, "no inputs in %s\n", qPrintable(path));
                ++failures;
            }
            for (const QString &name : names)
                runFile(entry, dir.filePath(name)) ? ++replayed : ++failures;
        } else if (QFileInfo::exists(path)) {
            runFile(entry, path) ? ++replayed : ++failures;
        } else {
            std::fprintf(stderr, "no corpus at %s\n", qPrintable(path));
            ++failures;
        }
    }
    std::fprintf(stderr, "%d inputs replayed, %d failures\n", replayed, failures);
    return failures || replayed == 0 ? 1 : 0;
}
