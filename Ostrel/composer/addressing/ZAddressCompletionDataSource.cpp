/*
 * Turns the last part of an address field's text into a sorted list of candidates, and a chosen
 * candidate into the text to insert. A query takes one history index, collects the history's
 * candidates, then runs three address book searches whose finds are checked against that index and
 * against each other. What is left is sorted by position and handed out as variants. The
 * description and string methods later unpack those variants, so the candidates themselves carry
 * what is needed after the query.
 */
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"

#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/addressing/ZAddressCandidate.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Ostrel/composer/addressing/ZAddressHistoryIndex.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/addresses/ZInetAddress.h"

#include <QCollator>
#include <QMultiHash>
#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// The book's comparisons (the plug-in's search elements).
constexpr qint64 equalCaseInsensitive = 6;
constexpr qint64 containsCaseInsensitive = 8;
constexpr qint64 prefixCaseInsensitive = 10;

// Only space and tab count, both for the blanks skipped before a part and for the trailing one
// that asks for an exact match.
bool isCompletionBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

using Candidate = std::shared_ptr<ZInetAddressCandidate>;

// "addr-spec (name)", or the addr-spec without a name.
QString specDescription(const QString &spec, const QString &name)
{
    if (name.isEmpty()) return spec;
    if (spec.isNull()) return zFormat("%@ (%@)", spec, name);
    return spec + QLatin1String(" (") + name + QLatin1Char(')');
}

// An invalid answer gives an empty list, and entries that are not a ZInetAddress are dropped, so
// callers need no null test.
ZInetAddressList foundAddressList(const QVariant &found)
{
    ZInetAddressList list;
    const QVariantList values = found.toList();
    list.reserve(values.size());
    for (const QVariant &value : values)
        if (auto address = zObject<ZInetAddress>(value)) list << address;
    return list;
}

} // namespace

ZAddressCompletionDataSource *ZAddressCompletionDataSource::sharedDataSource()
{
    static ZAddressCompletionDataSource *const shared = [] {
        ZOLoadAddressBookBundle();
        return new ZAddressCompletionDataSource(ZAddressHistory::sharedAddressHistory(),
                                                ZComposeProperty::sharedProperty(), [] {
                                                    // Asked at each query, so the book is not held here;
                                                    // without the class the query goes on with the
                                                    // history alone.
                                                    ZClass *cls = ZOABAddressBookClass();
                                                    return cls ? zObject(cls->performSelector(zsel("sharedAddressBook")))
                                                               : nullptr;
                                                });
    }();
    return shared;
}

ZAddressCompletionDataSource::ZAddressCompletionDataSource(std::shared_ptr<ZAddressHistory> history,
                                                           std::shared_ptr<ZComposeProperty> settings,
                                                           AddressBook addressBook, QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_settings(std::move(settings)),
      m_addressBook(std::move(addressBook))
{}

ZAddressCompletionDataSource::~ZAddressCompletionDataSource() = default;

ZRange ZAddressCompletionDataSource::partialRangeForString(const QString &string)
{
    qsizetype start = 0;
    // Scans backwards for the last separator; i is the index just after the examined character, so
    // it is already the start of the part. For "ann, bo" the comma at 3 gives start 4, the blank
    // moves it to 5, and the range is (5, 2). Without a separator the whole text is the part.
    for (qsizetype i = string.size(); i > 0; --i) {
        const QChar c = string.at(i - 1);
        if (c == QLatin1Char(',') || c == QLatin1Char(':')) {
            start = i;
            break;
        }
    }
    while (start < string.size() && isCompletionBlank(string.at(start)))
        ++start;
    return ZRange{qint64(start), qint64(string.size() - start)};
}

QVariantList ZAddressCompletionDataSource::completionControllerCandidatesForString(ZCompletionController *,
                                                                                   const QString &string,
                                                                                   ZRange *partialRange)
{
    if (string.isNull()) {
        if (partialRange) *partialRange = ZRange{0, 0};
        return {};
    }
    const ZRange range = partialRangeForString(string);
    if (partialRange) *partialRange = range;
    // Past this point token holds at least one character and does not start with a blank;
    // token.back() below relies on that.
    if (range.length == 0) return {};
    const QString token = string.mid(range.location, range.length);

    // One index of the history for the whole call: its candidates, and the
    // use of the book's finds.
    const auto index = m_history ? m_history->completionIndex() : nullptr;
    // Indexed by history position, as collect uses it; a null pointer there means no shown text to
    // compare with.
    std::vector<const QString *> shown;
    QList<Candidate> candidates;
    if (index) candidates = index->candidatesForString(token, &shown);

    // The address book's three searches, in this order; the order counts in
    // the sort. Its finds carry the history's use of their address; those
    // equal to a history candidate are left out (the history's wins), but
    // keep their place in the book's order.
    QList<Candidate> fromBook;
    if (const std::shared_ptr<ZObject> book = m_addressBook ? m_addressBook() : nullptr) {
        // A trailing space asks for an exact name.
        const bool exact = isCompletionBlank(token.back());
        // For "bob " the term is "bob" with the exact comparison; for "bob" it is the same term
        // with the prefix comparison.
        const QString term = exact ? token.trimmed() : token;
        const qint64 mode = exact ? equalCaseInsensitive : prefixCaseInsensitive;
        // A term such as "@ex" is looked for anywhere in the address, as a prefix comparison would
        // test it against the part before the "@". This holds even with a trailing blank. A lone
        // "@" keeps the ordinary mode, since nearly every address contains it.
        const qint64 specMode = term.startsWith(QLatin1Char('@')) && term.size() > 1 ? containsCaseInsensitive : mode;
        // Every find so far (in the history or not), to leave out equal ones:
        // the same address (by hash) shown the same way.
        std::vector<std::pair<std::shared_ptr<ZInetAddress>, QString>> finds;
        QMultiHash<size_t, qsizetype> findsByAddress;
        auto collect = [&](const ZInetAddressList &found, auto describe) {
            finds.reserve(finds.size() + size_t(found.size()));
            findsByAddress.reserve(findsByAddress.size() + found.size());
            fromBook.reserve(fromBook.size() + found.size());
            for (const auto &address : found) {
                const size_t hash = ostrel::completionAddressHash(*address);
                QString description = describe(*address);
                bool known = false;
                for (auto [it, end] = findsByAddress.equal_range(hash); it != end && !known; ++it) {
                    const auto &[earlier, shownAs] = finds[size_t(*it)];
                    // A shared hash does not prove equal addresses, so isEqual has the last word.
                    known = shownAs.compare(description, Qt::CaseInsensitive) == 0 && earlier->isEqual(*address);
                }
                if (known) continue;
                const qsizetype used = index ? index->positionOfAddress(*address, hash) : -1;
                // The same address shown by the history under another text is no duplicate and
                // stays a candidate of its own.
                const bool inHistory = used >= 0 && shown[size_t(used)] &&
                                       shown[size_t(used)]->compare(description, Qt::CaseInsensitive) == 0;
                // Noted before the history check ends the round, so a later search finding the
                // same address and text is dropped and takes no second position.
                findsByAddress.insert(hash, qsizetype(finds.size()));
                finds.emplace_back(address, description);
                if (inHistory) {
                    fromBook << nullptr; // still counted in the book's positions
                    continue;
                }
                // The history's date and count go with the find even though its text differs; an
                // address the history lacks gets no date and a count of 0.
                const auto element = used >= 0 ? index->entry(used).element : nullptr;
                fromBook << std::make_shared<ZInetAddressCandidate>(
                    address, element ? std::optional<ZDate>(element->lastUsedDate()) : std::nullopt,
                    element ? element->useCount() : 0, true, std::move(description));
            }
        };
        // The searches differ in how a find is described: address first, full text, or a group's
        // name alone. As the text takes part in the duplicate check, a person found by both
        // address and name can be offered twice, once in each form.
        collect(foundAddressList(book->performSelector(zsel("personInetAddressesForAddrSpec:label:comparison:"),
                                                       term, QVariant(), specMode)),
                [](const ZInetAddress &a) { return specDescription(a.addrSpec(), a.displayName()); });
        collect(foundAddressList(
                    book->performSelector(zsel("personInetAddressesForDisplayName:comparison:"), term, mode)),
                [](const ZInetAddress &a) { return a.string(); });
        collect(foundAddressList(
                    book->performSelector(zsel("groupInetAddressesForDisplayName:comparison:"), term, mode)),
                [](const ZInetAddress &a) { return a.displayName(); });
    }

    // The sort works on prepared keys, made when first compared (the sort by
    // use rarely gets to the descriptions): a collation per comparison would
    // cost more than the searches for a one-letter query. It orders
    // positions, the earlier first among equals, which keeps the order of
    // equal candidates as a stable sort would without moving the entries.
    struct Entry {
        Candidate candidate;
        qsizetype bookPosition;
        std::optional<QCollatorSortKey> key;
    };
    QCollator collator;
    std::vector<Entry> entries;
    entries.reserve(size_t(candidates.size() + fromBook.size()));
    for (const Candidate &candidate : std::as_const(candidates))
        entries.push_back({candidate, -1, std::nullopt});
    // A history candidate wins over an equal one from the book.
    for (qsizetype i = 0; i < fromBook.size(); ++i)
        if (fromBook[i]) entries.push_back({fromBook[i], i, std::nullopt});
    // The reference returned points into the entry itself, so entries must not grow once sorting
    // starts.
    const auto keyOf = [&](Entry &entry) -> const QCollatorSortKey & {
        if (!entry.key) entry.key.emplace(collator.sortKey(entry.candidate->description()));
        return *entry.key;
    };

    const bool alphabetically = m_settings ? m_settings->showsCandidatesAlphabetically() : true;
    // By use, a dated candidate goes before one without a date, then come the later date, the
    // higher count, history before book, and the book's own order. One used once yesterday goes
    // before one used nine times last week. Two finds of the book differ in position, so their
    // texts are not compared in this mode.
    const auto order = [&](Entry &ea, Entry &eb) -> int {
        if (!alphabetically) {
            const ZInetAddressCandidate &a = *ea.candidate, &b = *eb.candidate;
            const auto da = a.lastUsedDate();
            const auto db = b.lastUsedDate();
            if (da.has_value() != db.has_value()) return da.has_value() ? -1 : 1;
            if (da && *da != *db) return *da > *db ? -1 : 1;
            if (a.useCount() != b.useCount()) return a.useCount() > b.useCount() ? -1 : 1;
            if (a.fromAddressBook() != b.fromAddressBook()) return a.fromAddressBook() ? 1 : -1;
            if (a.fromAddressBook() && ea.bookPosition != eb.bookPosition)
                return ea.bookPosition < eb.bookPosition ? -1 : 1;
        }
        return keyOf(ea).compare(keyOf(eb));
    };
    std::vector<quint32> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0u);
    std::sort(positions.begin(), positions.end(), [&](quint32 a, quint32 b) {
        const int c = order(entries[a], entries[b]);
        return c != 0 ? c < 0 : a < b;
    });

    QVariantList result;
    result.reserve(qsizetype(entries.size()));
    for (const quint32 position : positions)
        result << zVariant(entries[position].candidate);
    return result;
}

QString ZAddressCompletionDataSource::completionControllerDescriptionForCandidate(ZCompletionController *,
                                                                                  const QVariant &candidate)
{
    // The base class is enough, since only the text is needed; anything else gives a null string.
    const auto object = zObject<ZAddressCandidate>(candidate);
    return object ? object->description() : QString();
}

QString ZAddressCompletionDataSource::completionControllerStringValueForCandidate(ZCompletionController *,
                                                                                  const QVariant &candidate)
{
    const auto object = zObject<ZInetAddressCandidate>(candidate);
    const auto address = object ? object->inetAddress() : nullptr;
    if (!address) return QStringLiteral("");
    // Members are listed only for a group that came from the book; a group from the history goes
    // in by its own string, and so does a book group when the setting is off or there are no
    // settings.
    if (address->isGroup() && object->fromAddressBook() && m_settings && m_settings->expandsPrivateAliases())
        return ZInetAddress::stringWithAddresses(address->mailboxes());
    return address->string();
}
