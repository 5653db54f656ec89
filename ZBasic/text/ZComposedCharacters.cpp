/*
 * Finds the borders of composed characters with an ICU break iterator over a private copy of the
 * text. Each lookup first finds the end of a sequence and then steps back to its start. The
 * iterator's position is shared state, but every lookup passes its own offset and the count
 * restarts from the front, so calls may come in any order.
 */
#include "ZBasic/text/ZComposedCharacters.h"

#include "Platform/core/ZException.h"

#include <unicode/ubrk.h>

namespace {
[[noreturn]] void raiseComposedRange(const char *selector)
{
    ZException::raise(NSRangeException, "*** -[NSString %@]: Range or index out of bounds",
                      selector);
}
} // namespace

ZComposedCharacters::ZComposedCharacters(const QString &text) : m_text(text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the text's buffer, which m_text keeps alive.
    m_iterator = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(m_text.utf16()),
                           int32_t(m_text.size()), &status);
    // A constructor that raises never reaches the destructor, so the iterator is closed here
    // first.
    if (U_FAILURE(status)) {
        ubrk_close(m_iterator);
        ZException::raise(NSInternalInconsistencyException,
                          "*** ZComposedCharacters: no character break iterator (%s)",
                          u_errorName(status));
    }
}

ZComposedCharacters::~ZComposedCharacters()
{
    ubrk_close(m_iterator);
}

// The iterator reads an index inside a surrogate pair as the start of the
// pair, so the start is found back from the end, which is always right.
qint64 ZComposedCharacters::sequenceStart(qint64 index)
{
    // For "e", U+0301, "b" and index 1, the end is 2 and the boundary before that is 0.
    return ubrk_preceding(m_iterator, int32_t(sequenceEnd(index)));
}

qint64 ZComposedCharacters::sequenceEnd(qint64 index)
{
    // Gives the first boundary strictly after index, so index must lie below the text's size; from
    // there on ICU returns UBRK_DONE, which is -1.
    return ubrk_following(m_iterator, int32_t(index));
}

ZRange ZComposedCharacters::rangeOfComposedCharacterSequenceAtIndex(qint64 index)
{
    if (index < 0 || index >= m_text.size())
        raiseComposedRange("rangeOfComposedCharacterSequenceAtIndex:");
    const qint64 end = sequenceEnd(index);
    const qint64 start = ubrk_preceding(m_iterator, int32_t(end));
    return ZRange(start, end - start);
}

ZRange ZComposedCharacters::rangeOfComposedCharacterSequencesForRange(ZRange range)
{
    // The length is compared with what is left after location, because adding the two could
    // overflow.
    if (range.location < 0 || range.length < 0 || range.location > m_text.size() ||
        range.length > m_text.size() - range.location)
        raiseComposedRange("rangeOfComposedCharacterSequencesForRange:");
    // No unit starts at the end of the text, so this must return before the iterator is asked.
    if (range.location == m_text.size())
        return ZRange(range.location, 0);
    const qint64 start = sequenceStart(range.location);
    if (range.length == 0)
        return ZRange(start, 0);
    // The end is looked up from the last unit inside the range. In "x", "e", U+0301, "y" the range
    // (1, 1) grows to (1, 2).
    return ZRange(start, sequenceEnd(range.location + range.length - 1) - start);
}

qint64 ZComposedCharacters::count()
{
    qint64 n = 0;
    // The boundary at 0 is skipped, and each later one closes a sequence. An empty text has no
    // later one and gives 0.
    for (int32_t at = ubrk_first(m_iterator); (at = ubrk_next(m_iterator)) != UBRK_DONE;)
        ++n;
    return n;
}
