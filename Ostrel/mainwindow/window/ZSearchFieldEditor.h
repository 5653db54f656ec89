#pragma once
// ZSearchFieldEditor: the main window's own editor for the message list's
// search field, so that the Find panel works on the text being typed there:
// find next and previous select the match in the field (wrapping as the
// panel says), replace changes the selection, replace all every match of
// the field or of its selection, and "use selection for find" takes the
// field's selected text. It edits the field through the field's own editing
// calls, so the field's undo and its change signals follow.
//
// It is not the field's delegate and does not see its keys: typing, Return
// and Escape stay the field's and the list's.
//
// Main thread only. The window makes it the first time it is asked for the
// search field's finder target and keeps it; it does not own the field.

#include "ZAppKit/text/ZTextFinderTarget.h"
#include "Platform/text/ZSearchOptions.h"

#include <QPointer>

class QLineEdit;
struct ZRange;

class ZSearchFieldEditor : public ZTextFinderTarget {
public:
    explicit ZSearchFieldEditor(QLineEdit *field) : m_field(field) {}

    QLineEdit *field() const { return m_field; }

    qint64 performTextFinderAction(ZTextFinder *finder) override;

    // Selects the next match from the selection (the previous one with a
    // backwards search); false for an empty field or no match.
    bool searchFor(const QString &find, ZStringCompareOptions options, bool wrap, qint64 matchOption);
    // False for a read-only or disabled field.
    bool replaceSelectionWithString(const QString &string);
    // The number of replacements; 0 for a read-only field or no match.
    qint64 replaceOccurrencesOfString(const QString &find, const QString &replacement, ZStringCompareOptions options,
                                      qint64 matchOption, ZRange range);
    void takeFindStringFromSelection();

private:
    bool isEditable() const;

    QPointer<QLineEdit> m_field;
};
