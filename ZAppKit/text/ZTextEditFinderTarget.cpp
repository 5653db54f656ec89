/*
 * Carries out the actions of a text finder on a QTextEdit, chosen by the finder's tag. The edit's
 * selection links the steps: a search starts from it and moves it to the match, and a replace then
 * overwrites it. Replacing all leaves the selection out of it, except as the range to search when
 * the action asks for that. Actions answer with a number: the count of replacements when replacing
 * all, otherwise 1 or 0.
 */
#include "ZAppKit/text/ZTextEditFinderTarget.h"

#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextFinder.h"
#include "ZAppKit/text/ZTextFinding.h"

#include <QTextCursor>
#include <algorithm>

namespace {

// Without a selection this is an empty range at the caret; positions 4 to 9 give location 4,
// length 5.
ZRange selectionOf(const QTextCursor &cursor)
{
    return ZRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

} // namespace

qint64 ZTextEditFinderTarget::performTextFinderAction(ZTextFinder *finder)
{
    // The QPointer becomes null when the widget is destroyed, so this object may outlive the text
    // edit.
    if (!m_textEdit)
        return 0;
    const ZStringCompareOptions caseOption = finder->caseSensitive() ? 0 : NSCaseInsensitiveSearch;
    switch (finder->tag()) {
    case ZTextFinder::FindNext:
    case ZTextFinder::FindPrevious:
        return searchFor(finder->findString(),
                         caseOption | (finder->tag() == ZTextFinder::FindPrevious ? NSBackwardsSearch : 0),
                         finder->wrap(), finder->matchOption())
                   ? 1
                   : 0;
    case ZTextFinder::ReplaceAll:
        return replaceOccurrencesOfString(finder->findString(), finder->replacementString(), caseOption,
                                          finder->matchOption(),
                                          ZRange(0, zak::documentLength(m_textEdit->document())));
    case ZTextFinder::ReplaceAllInSelection:
        return replaceOccurrencesOfString(finder->findString(), finder->replacementString(), caseOption,
                                          finder->matchOption(), selectionOf(m_textEdit->textCursor()));
    case ZTextFinder::Replace: return replaceSelectionWithString(finder->replacementString()) ? 1 : 0;
    case ZTextFinder::SetFindString: takeFindStringFromSelection(); return 1;
    default: return 0;
    }
}

bool ZTextEditFinderTarget::searchFor(const QString &find, ZStringCompareOptions options, bool wrap,
                                      qint64 matchOption)
{
    const QString text = zak::documentText(m_textEdit->document());
    if (text.isEmpty())
        return false;
    const ZRange found = zak::rangeOfStringSelectedRange(text, find, selectionOf(m_textEdit->textCursor()), options,
                                                         wrap ? zak::ZFindWrap::On : zak::ZFindWrap::Off,
                                                         matchOption);
    if (found.isNotFound())
        return false;
    QTextCursor cursor = m_textEdit->textCursor();
    // The first call sets the anchor, the second moves only the caret: a match at 4 of length 3
    // selects 4 to 7. textCursor() returns a copy, so the edit shows nothing until setTextCursor.
    cursor.setPosition(int(found.location));
    cursor.setPosition(int(found.maxRange()), QTextCursor::KeepAnchor);
    m_textEdit->setTextCursor(cursor);
    m_textEdit->ensureCursorVisible();
    m_textEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool ZTextEditFinderTarget::replaceSelectionWithString(const QString &string)
{
    if (!m_textEdit || m_textEdit->isReadOnly())
        return false;
    QTextCursor cursor = m_textEdit->textCursor();
    // insertText removes the selected text first; with no selection it just inserts at the caret.
    cursor.insertText(string);
    m_textEdit->setTextCursor(cursor);
    return true;
}

qint64 ZTextEditFinderTarget::replaceOccurrencesOfString(const QString &find, const QString &replacement,
                                                         ZStringCompareOptions options, qint64 matchOption,
                                                         ZRange range)
{
    if (!m_textEdit || m_textEdit->isReadOnly())
        return 0;
    QTextDocument *document = m_textEdit->document();
    // All matches are found in the unchanged text, so a replacement that contains the find string
    // is not matched again.
    const QString text = zak::documentText(document);
    QList<ZRange> matches = zak::rangeValuesOfString(text, find, range, options, matchOption);
    // Returning before the edit block opens leaves the document and its undo history untouched.
    if (matches.isEmpty())
        return 0;
    // The backward pass needs ascending order. With X replaced by YY in aXbX, the match at 3 goes
    // first, and the one at 1 still holds.
    std::sort(matches.begin(), matches.end(),
              [](ZRange a, ZRange b) { return zak::compareRangeValues(a, b) < 0; });
    // From the last match back, so that the positions of the earlier ones
    // hold; one edit block is one change and one undo step.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        // Read again on each pass, as the replacements already made change the length.
        const qint64 length = zak::documentLength(document);
        QTextCharFormat format;
        QTextCursor probe(document);
        // charFormat() describes the character before the cursor, so the probe stands one past the
        // match's start: for a match at 4 it is at 5. At the end of the document it cannot move
        // further.
        probe.setPosition(int(std::min(it->location + (it->location < length ? 1 : 0), length)));
        format = probe.charFormat();
        cursor.setPosition(int(it->location));
        cursor.setPosition(int(it->maxRange()), QTextCursor::KeepAnchor);
        // The format is passed explicitly and was read before the insertion, while the match's
        // first character still existed.
        cursor.insertText(replacement, format);
    }
    cursor.endEditBlock();
    return matches.size();
}

// Sets the string on the shared finder. Without a selection that string is empty.
void ZTextEditFinderTarget::takeFindStringFromSelection()
{
    if (m_textEdit)
        ZTextFinder::sharedInstance()->setFindString(m_textEdit->textCursor().selectedText());
}
