#pragma once
// A QTextEdit as the Find panel's target: finds from the selection, replaces
// the selection, replaces all matches of the text or of the selection (one
// undo step, each replacement in the attributes of its match's first
// character), and takes the find string from the selection. Main thread only.

#include "ZAppKit/text/ZTextFinderTarget.h"
#include "Platform/core/ZRange.h"
#include "Platform/text/ZSearchOptions.h"

#include <QPointer>
#include <QTextEdit>

class ZTextEditFinderTarget : public ZTextFinderTarget {
public:
    explicit ZTextEditFinderTarget(QTextEdit *textEdit) : m_textEdit(textEdit) {}

    qint64 performTextFinderAction(ZTextFinder *finder) override;

    // Selects the next match from the selection, shows it and takes the
    // focus; false for an empty text or no match.
    bool searchFor(const QString &find, ZStringCompareOptions options, bool wrap, qint64 matchOption);
    // False for a read-only view.
    bool replaceSelectionWithString(const QString &string);
    // The number of replacements; 0 for a read-only view or no match.
    qint64 replaceOccurrencesOfString(const QString &find, const QString &replacement, ZStringCompareOptions options,
                                      qint64 matchOption, ZRange range);
    void takeFindStringFromSelection();

private:
    QPointer<QTextEdit> m_textEdit;
};
