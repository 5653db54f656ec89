#pragma once
// The text of a range of a page's document with the quote depth of every
// part of it: the number of BLOCKQUOTE elements around it. Reply quoting
// reads the depths to quote HTML as it quotes plain text.
//
// The walk goes from the range's start node to its end node in document
// order, iteratively (no recursion, whatever the tree's depth): a quote open
// around the start counts from the first character, a quote entered counts
// from where the walk enters it to where it leaves it, or to the end when
// the range ends inside it. The text is the rendered text as a reader copies
// it: blanks collapse (except in preformatted text), blocks and quotes start
// and end lines, a line break is one. Any thread.

#include "Platform/core/ZRange.h"

#include <QList>
#include <QString>

namespace zak {

class ZQuoteNodeTree;

struct ZQuoteDepthRun {
    ZRange range;
    qint64 depth = 0;
    friend bool operator==(const ZQuoteDepthRun &, const ZQuoteDepthRun &) = default;
};

// Text with the runs that have a depth, in text order, not overlapping,
// neighbours of one depth merged; text outside every run is not quoted.
struct ZQuoteDepthText {
    QString text;
    QList<ZQuoteDepthRun> runs;
};

ZQuoteDepthText quoteDepthText(const ZQuoteNodeTree &tree);

} // namespace zak
