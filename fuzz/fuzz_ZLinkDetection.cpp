// Finds links in any text, as the message viewer does in message bodies: the
// first byte is the link budget, the rest the text (UTF-8). Nothing may raise;
// no more links than the budget may appear, and none before the range given.
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZLinkDetection.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_ZLinkDetection";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    if (size < 1)
        return 0;
    const quint64 budget = data[0];
    QTextDocument document;
    document.setPlainText(QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    const qint64 start = zak::documentLength(&document) / 4;
    zak::addURLLinksWithSchemes(&document, {QStringLiteral("http"), QStringLiteral("mailto"), QStringLiteral("ftp")},
                                zak::ZBareLinks::Include, QTextCharFormat(), ZRange(start, 1 << 20), budget);
    quint64 links = 0;
    QString previous;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && it.fragment().position() < start)
                std::abort();
            if (!href.isEmpty() && href != previous)
                ++links;
            previous = href;
        }
    }
    // Adjacent links to the same target read as one, so this can only undercount.
    if (links > budget)
        std::abort();
    return 0;
}
