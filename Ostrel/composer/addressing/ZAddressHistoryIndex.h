#pragma once
// ZAddressHistoryIndex: what completion asks of the address history, worked
// out once per element rather than at every keystroke: each element's
// addr-spec and display names folded for the case-insensitive tests, the
// texts its candidates show, and the elements by address. Completion over a
// history of thousands made all of that for every entry at every pause in
// typing.
//
// Immutable once made, so any thread reads it without a lock; the history
// makes a new one after its list changed (ZAddressHistory::completionIndex),
// reusing the entries of elements it still holds.

#include <QList>
#include <QMultiHash>
#include <QString>
#include <memory>
#include <vector>

#include "ZMessage/addresses/ZInetAddress.h"

class ZAddressHistoryElement;
class ZInetAddressCandidate;

namespace ostrel {

// The text with each character case-folded alone, as the case-insensitive
// comparisons of QString fold, so that a folded text starts with (or
// contains) a folded prefix exactly when the texts do without regard to
// case. Null stays null and empty stays empty: the comparisons tell them
// apart.
QString foldedForCompletion(const QString &text);

// A hash equal for addresses that ZInetAddress::isEqual finds equal. Made
// without the key text for ASCII addr-specs.
size_t completionAddressHash(const ZInetAddress &address);

} // namespace ostrel

class ZAddressHistoryIndex {
public:
    struct Entry {
        std::shared_ptr<ZAddressHistoryElement> element;
        bool group = false;
        QString foldedSpec;       // a mailbox's addr-spec
        QString foldedName;       // the display name
        QString foldedAfterSpace; // the display name after its first white space; null without one
        QString specDescription;  // a mailbox found by addr-spec: "addr-spec (name)" or the addr-spec
        QString nameDescription;  // found by name: the full text; a group: its display name
        size_t addressHash = 0;
    };
    using Candidates = QList<std::shared_ptr<ZInetAddressCandidate>>;

    // From the elements in history order; entries of `previous` are reused
    // for the elements it holds.
    static std::shared_ptr<const ZAddressHistoryIndex>
    indexWithElements(const QList<std::shared_ptr<ZAddressHistoryElement>> &elements,
                      const ZAddressHistoryIndex *previous);

    qsizetype count() const { return qsizetype(m_entries.size()); }
    const Entry &entry(qsizetype position) const { return *m_entries[size_t(position)]; }

    // The history's candidates for the text, in its order. When `shown` is
    // given it receives, per entry position, the description of the
    // entry's candidate, or null when the entry gave none.
    Candidates candidatesForString(const QString &string, std::vector<const QString *> *shown = nullptr) const;

    // The position of the entry whose address equals this one (hash from
    // ostrel::completionAddressHash); -1 when none.
    qsizetype positionOfAddress(const ZInetAddress &address, size_t hash) const;

private:
    std::vector<std::shared_ptr<const Entry>> m_entries;
    QMultiHash<size_t, qsizetype> m_byAddress;
};
