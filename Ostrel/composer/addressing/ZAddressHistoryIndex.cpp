/*
 * Turns history elements into prepared search entries and answers completion and address lookups
 * from them. indexWithElements makes or takes over an entry for each usable element and files its
 * position under the address hash. candidatesForString folds the typed text as the entries were
 * folded, so plain string tests are enough, and walks the entries in order; positionOfAddress goes
 * through the hash instead.
 */
#include "Ostrel/composer/addressing/ZAddressHistoryIndex.h"

#include "Ostrel/composer/addressing/ZAddressCandidate.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Platform/core/ZFormat.h"
#include "Platform/text/ZStringCompare.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>

namespace ostrel {

QString foldedForCompletion(const QString &text)
{
    if (text.isNull())
        return QString();
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        // A surrogate pair is joined and folded as one character, because its halves carry no case
        // of their own; the ++i consumes the second half. A lone surrogate is folded as it stands.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i]);
        code = QChar::toCaseFolded(code);
        if (QChar::requiresSurrogates(code)) {
            out[length++] = QChar(QChar::highSurrogate(code));
            out[length++] = QChar(QChar::lowSurrogate(code));
        } else {
            out[length++] = QChar(char16_t(code));
        }
    }
    // A character and its folding take as many code units in every case
    // Unicode defines; the resize keeps this right should one not.
    folded.resize(length);
    return folded;
}

size_t completionAddressHash(const ZInetAddress &address)
{
    if (address.isGroup())
        return address.hash();
    // Equality compares the case-insensitive key; for ASCII that key is the
    // text in lower case, hashed here without making it.
    const QString spec = address.addrSpec();
    QVarLengthArray<char16_t, 128> lower(spec.size());
    for (qsizetype i = 0; i < spec.size(); ++i) {
        const char16_t unit = spec[i].unicode();
        if (unit >= 0x80)
            return qHash(zComparisonKey(spec, NSCaseInsensitiveSearch | NSLiteralSearch));
        lower[i] = unit >= 'A' && unit <= 'Z' ? char16_t(unit + ('a' - 'A')) : unit;
    }
    return qHash(QStringView(lower.data(), lower.size()));
}

} // namespace ostrel

namespace {

std::shared_ptr<const ZAddressHistoryIndex::Entry> entryFor(const std::shared_ptr<ZAddressHistoryElement> &element)
{
    using ostrel::foldedForCompletion;
    auto entry = std::make_shared<ZAddressHistoryIndex::Entry>();
    entry->element = element;
    const auto address = element->address();
    const QString name = address->displayName();
    entry->group = address->isGroup();
    entry->foldedName = foldedForCompletion(name);
    if (entry->group) {
        entry->nameDescription = name;
    } else {
        const QString spec = address->addrSpec();
        entry->foldedSpec = foldedForCompletion(spec);
        // Only the first white space splits the name: "Ann Mary Lee" stores "mary lee", so typing
        // "mary" or "ann m" finds it but "lee" does not.
        const auto space = std::find_if(name.cbegin(), name.cend(), [](QChar c) { return c.isSpace(); });
        if (space != name.cend())
            entry->foldedAfterSpace = foldedForCompletion(name.mid(space - name.cbegin() + 1));
        entry->specDescription = name.isEmpty() ? spec : zFormat("%@ (%@)", spec, name);
        entry->nameDescription = address->string();
    }
    entry->addressHash = ostrel::completionAddressHash(*address);
    return entry;
}

} // namespace

std::shared_ptr<const ZAddressHistoryIndex>
ZAddressHistoryIndex::indexWithElements(const QList<std::shared_ptr<ZAddressHistoryElement>> &elements,
                                        const ZAddressHistoryIndex *previous)
{
    // Keyed by object, not by address: a new use makes a new element, whose display name may
    // differ, and so needs a new entry. The previous entries own their elements, so no pointer
    // here can belong to a freed one.
    QHash<const ZAddressHistoryElement *, std::shared_ptr<const Entry>> known;
    if (previous) {
        known.reserve(qsizetype(previous->m_entries.size()));
        for (const auto &entry : previous->m_entries)
            known.insert(entry->element.get(), entry);
    }
    auto index = std::make_shared<ZAddressHistoryIndex>();
    index->m_entries.reserve(size_t(elements.size()));
    index->m_byAddress.reserve(elements.size());
    for (const auto &element : elements) {
        // Skipped elements leave no gap, so positions count entries of this index and can differ
        // from positions in the list passed in.
        if (!element || !element->address())
            continue;
        auto entry = known.value(element.get());
        if (!entry)
            entry = entryFor(element);
        // The size before push_back is the position the entry is about to take: with two entries
        // stored, the third is filed under 2. Swapping these lines would shift each position by
        // one and read an entry already moved away.
        index->m_byAddress.insert(entry->addressHash, qsizetype(index->m_entries.size()));
        index->m_entries.push_back(std::move(entry));
    }
    return index;
}

ZAddressHistoryIndex::Candidates ZAddressHistoryIndex::candidatesForString(const QString &string,
                                                                           std::vector<const QString *> *shown) const
{
    // Clears whatever the caller's vector held and gives it one slot per entry, so entries skipped
    // below stay null.
    if (shown)
        shown->assign(m_entries.size(), nullptr);
    // A lone "@" is a prefix like any other; "@exa" finds domains.
    const bool contains = string.startsWith(QLatin1Char('@')) && string.size() >= 2;
    const QString term = ostrel::foldedForCompletion(string);
    Candidates candidates;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = *m_entries[i];
        const QString *description = nullptr;
        if (entry.group) {
            if (!entry.foldedName.startsWith(term))
                continue;
            description = &entry.nameDescription;
        } else if (contains ? entry.foldedSpec.contains(term) : entry.foldedSpec.startsWith(term)) {
            description = &entry.specDescription;
        } else {
            // The null check keeps a name without white space from matching a null term, since a
            // null string counts as starting with null. The empty name check below likewise drops
            // mailboxes that have no name to show.
            const bool nameMatches = entry.foldedName.startsWith(term)
                                     || (!entry.foldedAfterSpace.isNull() && entry.foldedAfterSpace.startsWith(term));
            if (!nameMatches || entry.foldedName.isEmpty())
                continue;
            description = &entry.nameDescription;
        }
        // One element per address, so no two of these candidates are equal.
        candidates << std::make_shared<ZInetAddressCandidate>(entry.element->address(), entry.element->lastUsedDate(),
                                                              entry.element->useCount(), false, *description);
        // Points into the entry itself, so the caller may use it only while the index, or another
        // owner of that entry, is alive.
        if (shown)
            (*shown)[i] = description;
    }
    return candidates;
}

qsizetype ZAddressHistoryIndex::positionOfAddress(const ZInetAddress &address, size_t hash) const
{
    // Different addresses can share a hash, so isEqual decides among the positions filed under it.
    // A hash made any other way can miss an address that is present.
    for (auto [it, end] = m_byAddress.equal_range(hash); it != end; ++it)
        if (m_entries[size_t(*it)]->element->address()->isEqual(address))
            return *it;
    return -1;
}
