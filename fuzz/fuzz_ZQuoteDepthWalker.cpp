// The quote-depth walk over any serialised tree: a tree is refused or walked;
// a walked tree's runs lie in its text, in order, without overlap, each
// with a depth no larger than the tree's number of quotes, and the text
// stays within a bound of the tree's texts (a blank before each character,
// a few line ends per node).
#include "ZAppKit/text/ZQuoteDepthWalker.h"
#include "ZAppKit/text/ZQuoteNodeTree.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<zak::ZQuoteNodeTree> tree = zak::ZQuoteNodeTree::fromSerialized(input, &error);
    if (!tree) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    qint64 quotes = 0;
    qint64 bound = 0;
    for (qsizetype node = 0; node < tree->size(); ++node) {
        quotes += tree->kind(node) == zak::ZQuoteNodeTree::Kind::Quote ? 1 : 0;
        bound += 2 * tree->text(node).size() + 3;
    }
    const zak::ZQuoteDepthText result = zak::quoteDepthText(*tree);
    if (result.text.size() > bound)
        std::abort();
    qint64 end = 0;
    for (const zak::ZQuoteDepthRun &run : result.runs) {
        if (run.depth < 1 || run.depth > quotes || run.range.length <= 0 || run.range.location < end ||
            run.range.maxRange() > result.text.size())
            std::abort();
        end = run.range.maxRange();
    }
    return 0;
}
