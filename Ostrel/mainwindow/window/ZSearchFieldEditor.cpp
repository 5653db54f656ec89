/*
 * Carries out find and replace commands on a single-line text field. The finder's tag picks one
 * search, replace or take-selection method, and the outcome goes back as a count or as 1 or 0. A
 * successful search leaves its match selected, and that selection is where the next search starts
 * and what a single replace overwrites. The field can be destroyed while this object lives, so the
 * guarded pointer is tested before use.
 */
#include "Ostrel/mainwindow/window/ZSearchFieldEditor.h"

#include "Platform/core/ZRange.h"
#include "ZAppKit/text/ZTextFinder.h"
#include "ZAppKit/text/ZTextFinding.h"

#include <QLineEdit>
#include <algorithm>

namespace {

// Without a selection, selectionStart() is -1, so the cursor stands in as an empty range: a cursor
// after three characters gives location 3, length 0.
ZRange selectionOf(const QLineEdit &field)
{
    return field.hasSelectedText() ? ZRange(field.selectionStart(), field.selectionLength())
                                   : ZRange(field.cursorPosition(), 0);
}

} // namespace

qint64 ZSearchFieldEditor::performTextFinderAction(ZTextFinder *finder)
{
    if (!m_field)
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
                                          finder->matchOption(), ZRange(0, m_field->text().size()));
    case ZTextFinder::ReplaceAllInSelection:
        return replaceOccurrencesOfString(finder->findString(), finder->replacementString(), caseOption,
                                          finder->matchOption(), selectionOf(*m_field));
    case ZTextFinder::Replace: return replaceSelectionWithString(finder->replacementString()) ? 1 : 0;
    case ZTextFinder::SetFindString: takeFindStringFromSelection(); return 1;
    default: return 0;
    }
}

bool ZSearchFieldEditor::isEditable() const
{
    // Only the replacing methods ask this; searchFor does not, since a read-only field can still
    // show a selection.
    return m_field && m_field->isEnabled() && !m_field->isReadOnly();
}

bool ZSearchFieldEditor::searchFor(const QString &find, ZStringCompareOptions options, bool wrap,
                                   qint64 matchOption)
{
    if (!m_field || m_field->text().isEmpty())
        return false;
    const ZRange found =
        zak::rangeOfStringSelectedRange(m_field->text(), find, selectionOf(*m_field), options,
                                        wrap ? zak::ZFindWrap::On : zak::ZFindWrap::Off, matchOption);
    if (found.isNotFound())
        return false;
    m_field->setSelection(int(found.location), int(found.length));
    // With a Tab or shortcut reason QLineEdit would select its whole text on gaining focus and
    // lose the match just selected.
    m_field->setFocus(Qt::OtherFocusReason);
    return true;
}

// The selection is not compared with the find string; with nothing selected, the string goes in at
// the cursor.
bool ZSearchFieldEditor::replaceSelectionWithString(const QString &string)
{
    if (!isEditable())
        return false;
    // insert() replaces the selection as typing would: one undo step, and
    // the field's change signals fire.
    m_field->insert(string);
    return true;
}

qint64 ZSearchFieldEditor::replaceOccurrencesOfString(const QString &find, const QString &replacement,
                                                      ZStringCompareOptions options, qint64 matchOption, ZRange range)
{
    if (!isEditable())
        return 0;
    const QString text = m_field->text();
    QList<ZRange> matches = zak::rangeValuesOfString(text, find, range, options, matchOption);
    // Leaving here keeps a search without matches from adding an undo step or firing change
    // signals.
    if (matches.isEmpty())
        return 0;
    // Ascending order is what lets the loop below run backwards. Replacing "a" with "bb" in "a-a"
    // changes position 2 first, then 0, giving "bb-bb"; front to back, the second match would have
    // moved to 3.
    std::sort(matches.begin(), matches.end(),
              [](ZRange a, ZRange b) { return zak::compareRangeValues(a, b) < 0; });
    QString replaced = text;
    // From the last match back, so that the positions of the earlier ones hold.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it)
        replaced.replace(int(it->location), int(it->length), replacement);
    // The whole text replaced through the selection keeps it one undo step.
    m_field->selectAll();
    m_field->insert(replaced);
    return matches.size();
}

void ZSearchFieldEditor::takeFindStringFromSelection()
{
    if (m_field)
        ZTextFinder::sharedInstance()->setFindString(m_field->selectedText());
}
