#pragma once
// ZComposedCharacters: the composed character sequences of a text (its
// extended grapheme clusters: a letter with its combining marks, a
// surrogate pair, a Hangul syllable in jamo), so that code which cuts text
// never separates what the reader sees as one character. Ranges are in
// UTF-16 units.
//
// Keeps the text and a break iterator over it; used by one thread at a time.

#include <QString>

#include <memory>

#include "Platform/core/ZRange.h"

struct UBreakIterator;

class ZComposedCharacters {
public:
    explicit ZComposedCharacters(const QString &text);
    ~ZComposedCharacters();
    ZComposedCharacters(const ZComposedCharacters &) = delete;
    ZComposedCharacters &operator=(const ZComposedCharacters &) = delete;

    const QString &text() const { return m_text; }

    // The sequence holding the unit at index. Raises NSRangeException for an
    // index outside the text.
    ZRange rangeOfComposedCharacterSequenceAtIndex(qint64 index);
    // From the start of the sequence holding the range's first unit to the
    // end of the sequence holding its last. An empty range gives an empty
    // range at the start of the sequence holding its location (at the end
    // of the text: the end). Raises NSRangeException for a range outside the
    // text.
    ZRange rangeOfComposedCharacterSequencesForRange(ZRange range);
    // The number of sequences.
    qint64 count();

private:
    qint64 sequenceStart(qint64 index);
    qint64 sequenceEnd(qint64 index);

    QString m_text;
    UBreakIterator *m_iterator = nullptr;
};
