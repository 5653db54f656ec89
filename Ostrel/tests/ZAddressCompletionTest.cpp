// Address completion over the history and a vCard folder read by the
// address-book plug-in, loaded as the program loads it.
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/addressing/ZAddressCandidate.h"
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZSettingsTestSupport.h"

#include <QCollator>
#include <QFile>
#include <algorithm>

namespace {

// Gives typed text to the completion data source and compares the candidates it returns, first
// with fixed lists and at the end with a slower second implementation kept here. The fixture makes
// a book from its own folder of cards, an address history and the compose settings, and hands all
// three to the source. used() sets the clock the history reads and adds an address at that date;
// complete() and descriptions() then ask the source. The source gets the book through a callback
// that reads m_book when called, so a test can put another book in its place after SetUp.
void writeCardFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray cardText(const char *uid, const char *name, const char *email)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:") + uid + "\r\nFN:" + name + "\r\nEMAIL:" + email +
           "\r\nEND:VCARD\r\n";
}

class ZAddressCompletionTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        ostrel::resetAddressBookLoader();
        writeCardFile(m_cards.filePath("ann.vcf"), cardText("ann", "Ann Lee", "al@example.org"));
        writeCardFile(m_cards.filePath("bob.vcf"), cardText("bob", "Bob Smith", "bob@other.net"));
        writeCardFile(m_cards.filePath("joan.vcf"), cardText("joan", "Joan Doe", "joan@exa.org"));
        writeCardFile(m_cards.filePath("team.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:team\r\nFN:Team\r\n"
                                                "MEMBER:urn:uuid:ann\r\nMEMBER:urn:uuid:bob\r\nEND:VCARD\r\n");
        ASSERT_TRUE(ZOLoadAddressBookBundle());
        m_book = zObject(ZOABAddressBookClass()->performSelector(zsel("addressBookWithFolder:"), m_cards.path()));
        ASSERT_TRUE(m_book);
        m_settings = std::make_shared<ZComposeProperty>();
        m_history = ZAddressHistory::historyWithFolder(QString(), m_settings, [this] { return m_now; });
        m_source = std::make_unique<ZAddressCompletionDataSource>(m_history, m_settings, [this] { return m_book; });
    }
    void TearDown() override
    {
        m_source.reset();
        ostrel::resetAddressBookLoader();
        ZSettingsTest::TearDown();
    }

    // Moves the clock daysAgo days back from 1700000000 and adds the address at that date: 1 gives
    // 1699913600, and 0.5 is half a day. The clock stays there until it is set again.
    void used(const QString &address, double daysAgo)
    {
        m_now = ZDate::withTimeIntervalSince1970(1700000000 - daysAgo * 86400);
        m_history->addElementsWithAddresses({ZInetAddress::initMailboxWithString(address)});
    }
    // Answers the candidates in the source's order. The source also writes the part of the text it
    // completes into the range; callers that don't ask for it have a local one filled.
    QList<std::shared_ptr<ZInetAddressCandidate>> complete(const QString &text, ZRange *range = nullptr)
    {
        ZRange ignored;
        QList<std::shared_ptr<ZInetAddressCandidate>> out;
        for (const QVariant &value : m_source->completionControllerCandidatesForString(nullptr, text, range ? range : &ignored))
            out << zObject<ZInetAddressCandidate>(value);
        return out;
    }
    QStringList descriptions(const QString &text)
    {
        QStringList out;
        for (const auto &candidate : complete(text))
            out << candidate->description();
        return out;
    }

    // Declared before the book and the source, so it is destroyed after them and the folder is
    // there as long as they are.
    ZTempDir m_cards;
    std::shared_ptr<ZObject> m_book;
    std::shared_ptr<ZComposeProperty> m_settings;
    std::shared_ptr<ZAddressHistory> m_history;
    std::unique_ptr<ZAddressCompletionDataSource> m_source;
    ZDate m_now = ZDate::withTimeIntervalSince1970(1700000000);
};

} // namespace

TEST_F(ZAddressCompletionTest, CompletesTheLastAddressOfTheList)
{
    struct Case {
        QString text;
        ZRange range;
    } cases[] = {
        {QStringLiteral("ann@x.org, jo"), {11, 2}}, {QStringLiteral("a@b,"), {4, 0}},
        {QStringLiteral("Team: "), {6, 0}},         {QStringLiteral("jo"), {0, 2}},
        {QStringLiteral("a,\t b"), {4, 1}},          {QStringLiteral(""), {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ZRange range{99, 99};
        const auto candidates = complete(c.text, &range);
        EXPECT_EQ(range, c.range);
        if (c.range.length == 0) {
            EXPECT_TRUE(candidates.isEmpty());
        }
    }
    // Found by address and by name: one mailbox shown two ways.
    EXPECT_EQ(descriptions(QStringLiteral("ann@x.org, jo")),
              (QStringList{"Joan Doe <joan@exa.org>", "joan@exa.org (Joan Doe)"}));
    ZRange range{5, 5};
    EXPECT_TRUE(m_source->completionControllerCandidatesForString(nullptr, QString(), &range).isEmpty());
    EXPECT_EQ(range, (ZRange{0, 0}));
}

TEST_F(ZAddressCompletionTest, OneAddressInTheHistoryAndOnACardIsOfferedOnceAsTheHistorys)
{
    used(QStringLiteral("Ann Lee <al@example.org>"), 1);
    // "al" begins the address but neither word of Ann Lee, so the address is the one way to find
    // it; the card's copy gives way to the entry with a use count.
    const auto candidates = complete(QStringLiteral("al"));
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_FALSE(candidates[0]->fromAddressBook());
    EXPECT_EQ(candidates[0]->useCount(), 1u);
    EXPECT_EQ(candidates[0]->description(), QStringLiteral("al@example.org (Ann Lee)"));

    // "@" and more finds addresses by their domain, in the book and the
    // history alike.
    used(QStringLiteral("x@example.org"), 2);
    EXPECT_EQ(descriptions(QStringLiteral("@exa")),
              (QStringList{"al@example.org (Ann Lee)", "joan@exa.org (Joan Doe)", "x@example.org"}));
}

TEST_F(ZAddressCompletionTest, SortsByNameOrByRecentUse)
{
    used(QStringLiteral("Jo Last Year <jly@x.org>"), 365);
    used(QStringLiteral("jo.yesterday@x.org"), 1);
    const QStringList alphabetical{"Jo Last Year <jly@x.org>", "Joan Doe <joan@exa.org>", "jo.yesterday@x.org",
                                   "joan@exa.org (Joan Doe)"};
    EXPECT_EQ(descriptions(QStringLiteral("jo")), alphabetical);
    m_settings->setShowsCandidatesAlphabetically(false);
    // Used entries come first, the latest at the top: 1 day, then 365. The two of Joan's card have
    // no date and follow.
    EXPECT_EQ(descriptions(QStringLiteral("jo")),
              (QStringList{"jo.yesterday@x.org", "Jo Last Year <jly@x.org>", "joan@exa.org (Joan Doe)",
                           "Joan Doe <joan@exa.org>"}))
        << "the book's finds by address come before those by name";
}

TEST_F(ZAddressCompletionTest, GroupsOfTheBookInsertTheirMembersWhenExpanding)
{
    const auto candidates = complete(QStringLiteral("Te"));
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates[0]->description(), QStringLiteral("Team"));
    const QVariant team = zVariant(candidates[0]);
    // Expansion is on until the setting below changes, so the group is replaced by its members'
    // mailboxes.
    EXPECT_EQ(m_source->completionControllerStringValueForCandidate(nullptr, team),
              QStringLiteral("Ann Lee <al@example.org>, Bob Smith <bob@other.net>"));
    m_settings->setExpandsPrivateAliases(false);
    EXPECT_TRUE(m_source->completionControllerStringValueForCandidate(nullptr, team).startsWith(QStringLiteral("Team:")));
    EXPECT_EQ(m_source->completionControllerStringValueForCandidate(nullptr, QVariant(QStringLiteral("x"))), QString(""));
    EXPECT_EQ(m_source->completionControllerDescriptionForCandidate(nullptr, team), QStringLiteral("Team"));

    // A trailing space asks the book for the exact name; the history still
    // takes the text as typed.
    used(QStringLiteral("Bob Jones <bj@x.org>"), 1);
    // The book is asked for "Bob" as a whole name, which Bob Smith is not, while the history still
    // finds "Bob " at the start of Bob Jones.
    EXPECT_EQ(descriptions(QStringLiteral("Bob ")), QStringList{"Bob Jones <bj@x.org>"});
    EXPECT_EQ(descriptions(QStringLiteral("bob smith ")), QStringList{"Bob Smith <bob@other.net>"});
}

namespace {

// Completion written the plain way, pair by pair and with a collator per
// comparison: what the data source answers must be this, in this order.
QStringList plainCompletion(const ZAddressHistory &history, const std::shared_ptr<ZObject> &book, const QString &token,
                            bool alphabetically)
{
    using Candidate = std::shared_ptr<ZInetAddressCandidate>;
    const auto startsWith = [](const QString &text, const QString &prefix) {
        return text.startsWith(prefix, Qt::CaseInsensitive);
    };
    const auto specDescription = [](const ZInetAddress &a) {
        return a.displayName().isEmpty() ? a.addrSpec() : a.addrSpec() + " (" + a.displayName() + ")";
    };
    const auto equalTo = [](const QList<Candidate> &list, const Candidate &candidate) {
        return std::any_of(list.cbegin(), list.cend(), [&](const Candidate &c) { return c->isEqual(*candidate); });
    };
    const auto elements = history.elements();
    QList<Candidate> all;
    // One more character after "@" turns the search from the start of the address to anywhere in
    // it; "@" alone is still compared with the start.
    const bool contains = token.startsWith('@') && token.size() >= 2;
    // Each history entry gives at most one candidate: a group by its name, a mailbox by its
    // address if that fits and by its name otherwise. A mailbox of the book can appear in both
    // ways.
    for (const auto &element : elements) {
        const auto a = element->address();
        QString description;
        if (a->isGroup()) {
            if (!startsWith(a->displayName(), token)) continue;
            description = a->displayName();
        } else if (contains ? a->addrSpec().contains(token, Qt::CaseInsensitive) : startsWith(a->addrSpec(), token)) {
            description = specDescription(*a);
        } else {
            const QString name = a->displayName();
            // Without a space this is name.size(), which the condition below excludes. Just the
            // first space counts: "smi" finds John Smith, but in Anna Maria Smith the second try
            // starts at "Maria Smith" and fails.
            const qsizetype space = std::find_if(name.cbegin(), name.cend(), [](QChar c) { return c.isSpace(); }) -
                                    name.cbegin();
            if (name.isEmpty() ||
                !(startsWith(name, token) || (space < name.size() && startsWith(name.mid(space + 1), token))))
                continue;
            description = a->string();
        }
        auto candidate = std::make_shared<ZInetAddressCandidate>(a, element->lastUsedDate(), element->useCount(),
                                                                 false, description);
        if (!equalTo(all, candidate)) all << candidate;
    }
    // Kept apart from the history's candidates, because its order, by address, then by name, then
    // groups, later decides between book entries.
    QList<Candidate> fromBook;
    // Needs a token that is not empty, since back() is called on it.
    const bool exact = token.back().isSpace();
    const QString term = exact ? token.trimmed() : token;
    // A closing space is cut from the term and changes the comparison: "ann " is searched as "ann"
    // with 6, "ann" with 10.
    const qint64 mode = exact ? 6 : 10;
    const auto search = [&](const char *selector, QVariantList arguments, auto describe) {
        for (const QVariant &value : book->performSelectorWithArguments(zsel(selector), arguments).toList()) {
            const auto a = zObject<ZInetAddress>(value);
            std::shared_ptr<ZAddressHistoryElement> used;
            // There is no break, so the last equal entry counts. Its date and count go into the
            // book's candidate, which without one has no date and a count of 0.
            for (const auto &element : elements)
                if (element->address()->isEqual(*a)) used = element;
            auto candidate = std::make_shared<ZInetAddressCandidate>(
                a, used ? std::optional<ZDate>(used->lastUsedDate()) : std::nullopt, used ? used->useCount() : 0,
                true, describe(*a));
            if (!equalTo(fromBook, candidate)) fromBook << candidate;
        }
    };
    // The address search alone turns to 8 for "@" and more; the two name searches below keep the
    // mode.
    search("personInetAddressesForAddrSpec:label:comparison:",
           {term, QVariant(), term.startsWith('@') && term.size() > 1 ? 8 : mode}, specDescription);
    search("personInetAddressesForDisplayName:comparison:", {term, mode}, [](const ZInetAddress &a) { return a.string(); });
    search("groupInetAddressesForDisplayName:comparison:", {term, mode},
           [](const ZInetAddress &a) { return a.displayName(); });
    // The history's candidates are in already, so a book candidate equal to one of them is dropped
    // and the history's stays.
    for (const Candidate &candidate : std::as_const(fromBook))
        if (!equalTo(all, candidate)) all << candidate;

    QCollator collator;
    // By use, the keys are: dated before undated, later date, higher count, history before book,
    // place among the book's finds, and then the text shown. By name, the text alone counts. The
    // sort is stable, so candidates with equal text keep the order they were gathered in.
    std::stable_sort(all.begin(), all.end(), [&](const Candidate &a, const Candidate &b) {
        if (!alphabetically) {
            if (a->lastUsedDate().has_value() != b->lastUsedDate().has_value()) return a->lastUsedDate().has_value();
            if (a->lastUsedDate() && *a->lastUsedDate() != *b->lastUsedDate())
                return *a->lastUsedDate() > *b->lastUsedDate();
            if (a->useCount() != b->useCount()) return a->useCount() > b->useCount();
            if (a->fromAddressBook() != b->fromAddressBook()) return !a->fromAddressBook();
            if (a->fromAddressBook()) {
                const qsizetype pa = fromBook.indexOf(a), pb = fromBook.indexOf(b);
                if (pa != pb) return pa < pb;
            }
        }
        return collator.compare(a->description(), b->description()) < 0;
    });
    QStringList out;
    // Adds the mailbox, the use count and the source to the text shown, so that candidates that
    // merely look alike do not compare equal.
    for (const Candidate &c : std::as_const(all))
        out << QStringLiteral("%1 | %2 %3 %4").arg(c->description(), c->inetAddress()->string()).arg(c->useCount())
                   .arg(c->fromAddressBook() ? "book" : "history");
    return out;
}

} // namespace

TEST_F(ZAddressCompletionTest, AnswersWhatThePlainWayAnswersInItsOrder)
{
    ZTempDir cards;
    // Among them are an address repeated in another case, two cards whose names differ only in
    // case, and an organisation. Literals are split before "e" because a hex escape would take
    // that letter as one more digit.
    const char *const bodies[] = {
        "UID:p1\nN:Lee;Ann;;;\nEMAIL:ann@example.org\nEMAIL:Ann.Lee@Work.example\nEMAIL:ANN@example.org",
        "UID:p2\nN:lee;ann;;;\nNICKNAME:Annie\nEMAIL:annie@example.org",
        "UID:p3\nN:Stra\xc3\x9f" "e;J\xc3\xbcrgen;;;\nEMAIL:j.strasse@example.de\nEMAIL:\"J. S.\" <js@example.de>\nEMAIL:stra\xc3\x9f" "e@example.de",
        "UID:p4\nKIND:org\nFN:Annex Ltd\nORG:Annex Ltd\nEMAIL:office@annex.example",
        "UID:p5\nN:\xc3\x89tienne;\xc3\x89mile;;;\nEMAIL:emile@example.fr",
        "UID:p6\nN:Smith;John;;;\nEMAIL:john@example.org",
        "UID:p7\nN:\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1;;;;\nEMAIL:sofia@example.gr",
    };
    int n = 0;
    for (const char *body : bodies)
        writeCardFile(cards.filePath(QString::number(n++) + ".vcf"),
                      QByteArray("BEGIN:VCARD\nVERSION:4.0\n") + body + "\nEND:VCARD\n");
    writeCardFile(cards.filePath("g.vcf"), "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nUID:g\nFN:Annual dinner\n"
                                           "MEMBER:urn:uuid:p1\nMEMBER:urn:uuid:p6\nEND:VCARD\n");
    // Replaces the book of SetUp; the source's callback answers this one from now on.
    m_book = zObject(ZOABAddressBookClass()->performSelector(zsel("addressBookWithFolder:"), cards.path()));
    ASSERT_TRUE(m_book);

    // The history shares some addresses with the book, under the same or
    // another name, and holds a group and people the book lacks.
    used(QStringLiteral("Ann Lee <ANN@example.org>"), 3);
    used(QStringLiteral("John Smith <john@example.org>"), 1);
    used(QStringLiteral("john@example.org"), 0.5);
    used(QStringLiteral("Anna Maria Smith <ams@other.example>"), 10);
    used(QStringLiteral("j.STRASSE@example.de"), 2);
    used(QStringLiteral("STRASSE@example.de"), 4);
    used(QString::fromUtf8("\xc3\x89mile \xc3\x89tienne <emile@example.fr>"), 2);
    used(QStringLiteral("annie@example.org"), 2);
    // The clock is set by hand because used() makes mailboxes only, and this entry is a group.
    m_now = ZDate::withTimeIntervalSince1970(1700000000 - 5 * 86400);
    m_history->addElementsWithAddresses(
        {ZInetAddress::initGroupWithString(QStringLiteral("Annual: ann@example.org, john@example.org;"))});

    const char *const tokens[] = {"a",     "A",  "an",   "ann ",   "Ann Lee ", "annie", "j",       "jo",  "smi",
                                  "@",     "@e", "@EX",  "@annex", "e",        "\xc3\xa9", "\xc3\x89mi", "str",
                                  "stra\xc3\x9f", "\xcf\x83", "x",   "lee",      "annual", "Annex "};
    // Summed over all tokens and both orders, so that comparing empty lists with empty lists
    // cannot pass for a result.
    qsizetype fromBook = 0, fromHistory = 0;
    for (const bool alphabetically : {true, false}) {
        m_settings->setShowsCandidatesAlphabetically(alphabetically);
        for (const char *text : tokens) {
            const QString token = QString::fromUtf8(text);
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(token, alphabetically ? "by name" : "by use").toStdString());
            QStringList ours;
            // An address before the token makes the source cut the token out itself; the plain
            // version gets it alone.
            for (const auto &c : complete(QStringLiteral("x@y.org, ") + token)) {
                ours << QStringLiteral("%1 | %2 %3 %4").arg(c->description(), c->inetAddress()->string())
                            .arg(c->useCount()).arg(c->fromAddressBook() ? "book" : "history");
                ++(c->fromAddressBook() ? fromBook : fromHistory);
            }
            EXPECT_EQ(ours, plainCompletion(*m_history, m_book, token, alphabetically));
        }
    }
    // The table reaches both sources.
    EXPECT_GT(fromBook, 20);
    EXPECT_GT(fromHistory, 20);
}
