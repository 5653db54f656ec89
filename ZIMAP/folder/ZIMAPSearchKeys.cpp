/*
 * Turns a tree of search terms into the keys of an IMAP SEARCH command, and tells beforehand
 * whether the texts in such a tree fit a character encoding. Both jobs walk the tree recursively
 * under the same depth limit, but the check answers false where the builder raises
 * ZSearchException. The builder encodes text with loss allowed, so a caller that needs exact
 * matching has to run the check first with the same encoding. A term that SEARCH cannot express
 * raises instead of being left out, because a missing key would change which messages match.
 */
#include "ZIMAP/folder/ZIMAPSearchKeys.h"

#include <QTimeZone>

#include "Platform/core/ZException.h"
#include "Platform/text/ZSearchOptions.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/addresses/ZAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAddressTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"
#include "ZMessage/search/ZSearchTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/service/ZArgument.h"

namespace {
constexpr double secondsPerDay = 86400;

template <typename T> const T *as(const ZSearchTerm &term)
{
    // Matches derived classes too, so in the chains below a special term must be tested before a
    // more general one.
    return dynamic_cast<const T *>(&term);
}

bool converts(const QString &text, ZStringEncoding encoding)
{
    // Null text passes because addText() sends it as an empty string.
    return text.isNull() || zCanConvertString(text, encoding);
}

[[noreturn]] void tooComplex()
{
    ZException::raise(ZSearchException, "Searching criteria too complex");
}

const char *recipientKey(qint64 type)
{
    switch (type) {
    case 0:
        return "TO";
    case 1:
        return "CC";
    case 2:
        return "BCC";
    default:
        ZException::raise(ZSearchException, "Illegal recipient type %ld", type);
    }
}

// SEARCH knows one match: case-insensitive "contains". The literal bit only
// says how characters compare, which the server decides anyway.
void checkMatchStyle(const ZStringTerm &term)
{
    if (term.matchStyle() != ZStringTerm::Contains)
        ZException::raise(ZSearchException, "Cannot handle match style %ld", term.matchStyle());
    // After the literal bit is masked out, case-insensitive must be the one option left; a
    // case-sensitive search with no options therefore raises as well.
    if ((term.options() & ~NSLiteralSearch) != NSCaseInsensitiveSearch)
        ZException::raise(ZSearchException, "Cannot handle search options 0x%lx", quint64(term.options()));
}

class ZKeyBuilder {
public:
    explicit ZKeyBuilder(ZStringEncoding encoding) : m_encoding(encoding) {}

    void addKey(const ZSearchTerm &term, ZArgument &key, int depth);

private:
    void addText(ZArgument &key, const QString &text) const
    {
        // Characters the encoding lacks may be replaced here. If no bytes come back at all, the
        // text goes out as UTF-8.
        const std::optional<QByteArray> bytes =
            zBytesFromString(text.isNull() ? QStringLiteral("") : text, m_encoding, ZEncodingLoss::Allow);
        key.addAString(bytes ? *bytes : text.toUtf8());
    }
    // A term that may expand to several keys goes in parentheses.
    void addOperand(const ZSearchTerm &term, ZArgument &key, int depth)
    {
        auto operand = ZArgument::argument();
        addKey(term, *operand, depth + 1);
        // NOT and OR each bind to the single key that follows. Without the parentheses, NOT over
        // SEEN and FLAGGED would read as "NOT SEEN FLAGGED" and negate only the first.
        if (as<ZAndTerm>(term) || as<ZFlagsTerm>(term))
            key.addArgument(operand);
        else
            key.appendArgument(operand);
    }
    void addDateKey(const ZDateTerm &term, bool sent, ZArgument &key) const;
    void addFlagKeys(const ZFlagsTerm &term, ZArgument &key) const;
    void addStringKey(const ZStringTerm &term, ZArgument &key) const;

    ZStringEncoding m_encoding;
};

void ZKeyBuilder::addKey(const ZSearchTerm &term, ZArgument &key, int depth)
{
    // The root has depth 0 and each nested AND, OR or NOT adds one, which bounds the recursion for
    // deeply nested trees.
    if (depth > zimap::maxSearchKeyDepth)
        tooComplex();
    if (const auto *orTerm = as<ZOrTerm>(term)) {
        const ZSearchTermList terms = orTerm->terms().value_or(ZSearchTermList());
        // OR needs two operands; one term is its own key, none cannot be sent.
        if (terms.isEmpty())
            tooComplex();
        // OR is a prefix operator with two operands, so n terms need n - 1 of them in front. Three
        // terms give "OR OR a b c", read as (a or b) or c.
        for (qsizetype i = 1; i < terms.size(); ++i)
            key.addAtom(QStringLiteral("OR"));
        for (const auto &sub : terms)
            addOperand(*sub, key, depth);
    } else if (const auto *andTerm = as<ZAndTerm>(term)) {
        // SEARCH joins keys standing side by side with AND, so the parts are simply added in turn.
        // An AND nested directly in another needs no parentheses.
        for (const auto &sub : andTerm->terms().value_or(ZSearchTermList()))
            addKey(*sub, key, depth + 1);
    } else if (const auto *notTerm = as<ZNotTerm>(term)) {
        if (!notTerm->term())
            tooComplex();
        key.addAtom(QStringLiteral("NOT"));
        addOperand(*notTerm->term(), key, depth);
    } else if (as<ZAllTerm>(term)) {
        key.addAtom(QStringLiteral("ALL"));
    } else if (const auto *from = as<ZFromTerm>(term)) {
        key.addAtom(QStringLiteral("FROM"));
        addText(key, from->address() ? from->address()->description() : QString());
    } else if (const auto *recipient = as<ZRecipientTerm>(term)) {
        key.addAtom(QLatin1String(recipientKey(recipient->type())));
        addText(key, recipient->address() ? recipient->address()->description() : QString());
    } else if (const auto *sentDate = as<ZSentDateTerm>(term)) {
        addDateKey(*sentDate, true, key);
    } else if (const auto *receivedDate = as<ZReceivedDateTerm>(term)) {
        addDateKey(*receivedDate, false, key);
    } else if (const auto *size = as<ZSizeTerm>(term)) {
        if (size->type() == ZComparisonTerm::LessOrEqual)
            key.addAtom(QStringLiteral("SMALLER"));
        else if (size->type() == ZComparisonTerm::GreaterOrEqual)
            key.addAtom(QStringLiteral("LARGER"));
        else
            ZException::raise(ZSearchException, "Cannot handle comparison type %ld", size->type());
        key.addAtom(QString::number(size->size()));
    } else if (const auto *flags = as<ZFlagsTerm>(term)) {
        addFlagKeys(*flags, key);
    } else if (const auto *headers = as<ZHeadersTerm>(term)) {
        key.addAtom(QStringLiteral("HEADER"));
        addText(key, headers->headerName());
        // HEADER with an empty string matches a message that has the field at all, whatever its
        // value.
        key.addAString(QByteArray(""));
    } else if (const auto *string = as<ZStringTerm>(term)) {
        addStringKey(*string, key);
    } else {
        tooComplex();
    }
}

void ZKeyBuilder::addStringKey(const ZStringTerm &term, ZArgument &key) const
{
    // Terms with a one-word key set it here and share the ending below. HEADER takes a field name
    // before the pattern, so its two cases write their keys themselves and return early.
    const char *word = nullptr;
    if (as<ZFromStringTerm>(term)) {
        word = "FROM";
    } else if (const auto *recipient = as<ZRecipientStringTerm>(term)) {
        word = recipientKey(recipient->type());
    } else if (as<ZBodyTerm>(term)) {
        word = "BODY";
    } else if (as<ZSubjectTerm>(term)) {
        word = "SUBJECT";
    } else if (as<ZTextTerm>(term)) {
        word = "TEXT";
    } else if (const auto *header = as<ZHeaderTerm>(term)) {
        // Checked before the first atom is added, as in the shared ending, so an unsupported style
        // does not leave half a key behind.
        checkMatchStyle(term);
        key.addAtom(QStringLiteral("HEADER"));
        addText(key, header->headerName());
        addText(key, term.pattern());
        return;
    } else if (as<ZMessageIDTerm>(term)) {
        checkMatchStyle(term);
        key.addAtom(QStringLiteral("HEADER"));
        key.addAtom(QStringLiteral("Message-ID"));
        addText(key, term.pattern());
        return;
    } else {
        tooComplex();
    }
    checkMatchStyle(term);
    key.addAtom(QLatin1String(word));
    addText(key, term.pattern());
}

void ZKeyBuilder::addDateKey(const ZDateTerm &term, bool sent, ZArgument &key) const
{
    // The SENT forms compare the Date header of the message, the others the internal date the
    // server keeps. IMAP compares whole days and ignores the time.
    const char *format = nullptr;
    double shift = 0;
    switch (term.type()) {
    case ZComparisonTerm::Less:
        format = sent ? "SENTBEFORE %1" : "BEFORE %1";
        break;
    case ZComparisonTerm::LessOrEqual:
        // SEARCH has no "on or before" key, so it is put together with OR. Both %1 markers are
        // replaced by the same date, and the result still counts as one key for a NOT in front.
        format = sent ? "OR SENTBEFORE %1 SENTON %1" : "OR BEFORE %1 ON %1";
        break;
    case ZComparisonTerm::Equal:
        format = sent ? "SENTON %1" : "ON %1";
        break;
    case ZComparisonTerm::NotEqual:
        format = sent ? "NOT SENTON %1" : "NOT ON %1";
        break;
    case ZComparisonTerm::GreaterOrEqual:
        format = sent ? "SENTSINCE %1" : "SINCE %1";
        break;
    case ZComparisonTerm::Greater:
        // SINCE includes the day itself: "after" starts on the next one.
        format = sent ? "SENTSINCE %1" : "SINCE %1";
        shift = secondsPerDay;
        break;
    default:
        ZException::raise(NSInternalInconsistencyException, "Illegal comparison type %ld", term.type());
    }
    // A date relative to now changes while a rule runs; such terms are
    // searched locally.
    if (!term.date())
        tooComplex();
    // For Greater, 10 March 15:00 becomes 11 March 15:00, so the key asks for SINCE 11 March. For
    // the other comparisons the shift is 0.
    const ZDate date = ZDate::withTimeIntervalSinceReferenceDate(term.date()->timeIntervalSinceReferenceDate() + shift);
    key.addAtom(QLatin1String(format).arg(zimap::IMAPDateDescriptionWithTimeZone(date, QTimeZone())));
}

void ZKeyBuilder::addFlagKeys(const ZFlagsTerm &term, ZArgument &key) const
{
    // IMAP has no UNRECENT key; OLD is its name for messages without the Recent flag.
    static const struct {
        quint32 flag;
        const char *set;
        const char *unset;
    } systemKeys[] = {
        {ZFlags::Answered, "ANSWERED", "UNANSWERED"}, {ZFlags::Flagged, "FLAGGED", "UNFLAGGED"},
        {ZFlags::Deleted, "DELETED", "UNDELETED"},    {ZFlags::Seen, "SEEN", "UNSEEN"},
        {ZFlags::Draft, "DRAFT", "UNDRAFT"},          {ZFlags::Recent, "RECENT", "OLD"},
    };
    if (!term.flags())
        return;
    // Each flag in the term adds its own key and the keys are joined by AND. A term for Seen and
    // Flagged with set() false gives "UNSEEN UNFLAGGED", which matches messages having neither.
    for (const auto &k : systemKeys)
        if (term.flags()->containsSystemFlags(k.flag))
            key.addAtom(QLatin1String(term.set() ? k.set : k.unset));
    for (const QString &name : term.flags()->userFlags()) {
        // The rule of the flag-list writers: a keyword goes out as an atom or
        // not at all. Written raw, "x {6+}" would announce a literal and a
        // space would add keys. Leaving it out would widen the search, so
        // the term is searched here instead.
        if (!zimap::isIMAPKeyword(name))
            ZException::raise(ZSearchException, "Keyword '%@' is not an IMAP atom", name);
        key.addAtom(term.set() ? QStringLiteral("KEYWORD") : QStringLiteral("UNKEYWORD"));
        key.addAtom(name);
    }
}

bool convertsTerm(const ZSearchTerm &term, ZStringEncoding encoding, int depth)
{
    // Too deep a tree counts as not convertible, so the caller gets an answer here rather than an
    // exception.
    if (depth > zimap::maxSearchKeyDepth)
        return false;
    if (const auto *junction = dynamic_cast<const ZJunctionTerm *>(&term)) {
        for (const auto &sub : junction->terms().value_or(ZSearchTermList()))
            if (!convertsTerm(*sub, encoding, depth + 1))
                return false;
        return true;
    }
    // A NOT without an inner term has no text to convert and passes; addKey() is where it raises.
    if (const auto *notTerm = as<ZNotTerm>(term))
        return !notTerm->term() || convertsTerm(*notTerm->term(), encoding, depth + 1);
    // Tests the address description, the same text that addKey() sends for sender and recipient
    // terms.
    if (const auto *address = dynamic_cast<const ZAddressTerm *>(&term))
        return !address->address() || converts(address->address()->description(), encoding);
    // Has to come before the general string case, which would look at the pattern and miss the
    // header name.
    if (const auto *header = as<ZHeaderTerm>(term))
        return converts(header->headerName(), encoding) && converts(header->pattern(), encoding);
    if (const auto *string = as<ZStringTerm>(term))
        return converts(string->pattern(), encoding);
    if (const auto *headers = as<ZHeadersTerm>(term))
        return converts(headers->headerName(), encoding);
    // What is left, such as dates, sizes and flags, is not sent through addText(). Keywords are
    // checked as atoms in addFlagKeys() instead.
    return true;
}
} // namespace

bool zimap::canBeConvertedToEncoding(const ZSearchTerm &term, ZStringEncoding encoding)
{
    return convertsTerm(term, encoding, 0);
}

std::shared_ptr<ZArgument> zimap::searchKeyArgumentUsingEncoding(const ZSearchTerm &term, ZStringEncoding encoding)
{
    auto key = ZArgument::argument();
    // Raises ZSearchException for a term the server cannot search, in which case the partly filled
    // key is dropped and the caller receives none.
    ZKeyBuilder(encoding).addKey(term, *key, 0);
    return key;
}
