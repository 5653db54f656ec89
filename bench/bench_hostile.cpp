// Hostile text must cost time in proportion to its length. Two workloads, each
// at 1 MB and at 4 MB of text:
// - header text: a subject made of malformed encoded words (every word is
//   logged as one problem of the header, kept as its ASCII bytes), decoded
//   with zm::stringByDecodingText;
// - link detection: a plain-text body full of bare mail addresses with a URL
//   now and then, linked with zak::addURLLinksWithSchemes as the viewer does
//   (http and mailto, bare links included).
// Each size runs seven times; the fastest run is kept (the machine is shared,
// and a slower run measures the other work on it). Target: four times the
// text takes less than six times the time. The program prints both times
// and the ratio of each workload and exits 1 when a ratio misses it;
// "bench_hostile header" or "bench_hostile links" runs one workload.

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "Platform/core/ZLog.h"
#include "ZAppKit/text/ZLinkDetection.h"
#include "ZMessage/codecs/ZEncodedWords.h"

namespace {

constexpr qsizetype kSmall = 1 << 20;
constexpr qsizetype kLarge = 4 << 20;
constexpr double kTargetRatio = 6.0;

// Whole pieces up to about size bytes.
QByteArray repeated(const QByteArray &piece, qsizetype size)
{
    QByteArray out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out;
}

QByteArray malformedSubject(qsizetype size)
{
    return repeated("=?utf-8??abc?= ", size);
}

QString textWithAddresses(qsizetype size)
{
    QString out;
    out.reserve(size + 200);
    for (int line = 0; out.size() < size; ++line) {
        out += QStringLiteral("Write to user%1@example.org or ask team%1@mail.example.com today.\n").arg(line);
        if (line % 20 == 0)
            out += QStringLiteral("See http://example.org/page/%1 for more.\n").arg(line);
    }
    return out;
}

// The time of one run in milliseconds.
double elapsedMilliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// run does its preparation and returns the time of the measured work.
double fastestMilliseconds(const std::function<double()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < 7; ++i)
        times.push_back(run());
    return *std::min_element(times.begin(), times.end());
}

double decodeSubject(qsizetype size)
{
    const QByteArray subject = malformedSubject(size);
    return fastestMilliseconds([&] {
        return elapsedMilliseconds([&] {
            const QString text = zm::stringByDecodingText(subject, QString());
            if (text.size() < subject.size() / 2)
                std::abort();
        });
    });
}

// The detection alone: the document is made before the clock starts.
double detectLinks(qsizetype size)
{
    const QString text = textWithAddresses(size);
    QTextCharFormat style;
    style.setFontUnderline(true);
    const QStringList schemes = {QStringLiteral("http"), QStringLiteral("mailto")};
    return fastestMilliseconds([&] {
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        document.setPlainText(text);
        return elapsedMilliseconds([&] {
            zak::addURLLinksWithSchemes(&document, schemes, zak::ZBareLinks::Include, style,
                                        ZRange(0, text.size()));
        });
    });
}

bool report(const char *name, double small, double large)
{
    const double ratio = large / small;
    const bool met = ratio < kTargetRatio;
    std::printf("%-16s 1 MB %9.1f ms   4 MB %9.1f ms   ratio %5.2f (target < %.0f) %s\n", name, small,
                large, ratio, kTargetRatio, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every decoded subject logs its one line; the bench measures the work.
    zAddLogSink([](const QString &) {}, ZLogEcho::No);
    // An argument ("header" or "links") runs that workload alone, for a profiler.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool met = true;
    if (only.isEmpty() || only == QLatin1String("header"))
        met = report("header text", decodeSubject(kSmall), decodeSubject(kLarge)) && met;
    if (only.isEmpty() || only == QLatin1String("links"))
        met = report("link detection", detectLinks(kSmall), detectLinks(kLarge)) && met;
    return met ? 0 : 1;
}
