// Address completion over the history and a vCard folder read by the
// address-book plug-in, loaded as the program loads it.
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/addressing/ZAddressCandidate.h"
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZSettingsTestSupport.h"

#include <QFile>

namespace {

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

    void used(const QString &address, double daysAgo)
    {
        m_now = ZDate::withTimeIntervalSince1970(1700000000 - daysAgo * 86400);
        m_history->addElementsWithAddresses({ZInetAddress::initMailboxWithString(address)});
    }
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
    EXPECT_EQ(m_source->completionControllerStringValueForCandidate(nullptr, team),
              QStringLiteral("Ann Lee <al@example.org>, Bob Smith <bob@other.net>"));
    m_settings->setExpandsPrivateAliases(false);
    EXPECT_TRUE(m_source->completionControllerStringValueForCandidate(nullptr, team).startsWith(QStringLiteral("Team:")));
    EXPECT_EQ(m_source->completionControllerStringValueForCandidate(nullptr, QVariant(QStringLiteral("x"))), QString(""));
    EXPECT_EQ(m_source->completionControllerDescriptionForCandidate(nullptr, team), QStringLiteral("Team"));

    // A trailing space asks the book for the exact name; the history still
    // takes the text as typed.
    used(QStringLiteral("Bob Jones <bj@x.org>"), 1);
    EXPECT_EQ(descriptions(QStringLiteral("Bob ")), QStringList{"Bob Jones <bj@x.org>"});
    EXPECT_EQ(descriptions(QStringLiteral("bob smith ")), QStringList{"Bob Smith <bob@other.net>"});
}
