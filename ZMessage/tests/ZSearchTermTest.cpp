#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAddressTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

#include <gtest/gtest.h>

namespace {

// Answers a fixed value and counts how often it was asked.
class ZProbeTerm : public ZSearchTerm {
public:
    explicit ZProbeTerm(bool answer) : answer(answer) {}
    bool matchesMessage(const std::shared_ptr<ZMessage> &) const override
    {
        ++calls;
        return answer;
    }
    bool answer;
    mutable int calls = 0;
};

std::shared_ptr<ZProbeTerm> probe(bool answer)
{
    return std::make_shared<ZProbeTerm>(answer);
}

// Writes whatever groups a test wants; the archive is then made to name a
// term class in its place.
class ZTermForgery : public ZObject, public ZCoding {
    Z_OBJECT(ZTermForgery)
public:
    QList<QPair<const char *, QVariant>> groups;
    void encodeWithCoder(ZArchiver &coder) const override
    {
        for (const auto &group : groups)
            coder.encodeValueOfObjCType(group.first, group.second);
    }
    void initWithCoder(ZUnarchiver &) override {}
};

Z_DEFINE_CLASS(ZTermForgery, ZObject, 0) {}

std::shared_ptr<ZMessage> message()
{
    return std::make_shared<ZMessage>(nullptr, QByteArray("Subject: hi\r\n\r\nbody\r\n"));
}

template <typename T> std::shared_ptr<T> roundTrip(const std::shared_ptr<ZSearchTerm> &term)
{
    const QVariant read = ZUnarchiver::unarchiveObjectWithData(
        ZArchiver::archivedDataWithRootObject(term));
    auto copy = zObject<T>(read);
    EXPECT_TRUE(copy) << "read back as "
                      << (zObject(read) ? zObject(read)->className() : QString("nil")).toStdString();
    return copy;
}

TEST(ZSearchTermTest, LogicalTermsAnswerByTheirSubTerms)
{
    const auto all = ZAllTerm::term();
    const auto none = ZNotTerm::termWithTerm(ZAllTerm::term());
    struct Case {
        const char *name;
        std::shared_ptr<ZSearchTerm> term;
        bool matches;
    } cases[] = {
        {"all", all, true},
        {"empty and", ZAndTerm::termWithTerms(ZSearchTermList()), false},
        {"nil and", ZAndTerm::termWithTerms(std::nullopt), false},
        {"empty or", ZOrTerm::termWithTerms(ZSearchTermList()), false},
        {"nil or", ZOrTerm::termWithTerms(std::nullopt), false},
        {"and of two nils", ZAndTerm::termWithTerm(nullptr, nullptr), false},
        {"and of nil and all", ZAndTerm::termWithTerm(nullptr, all), true},
        {"and of none and nil", ZAndTerm::termWithTerm(none, nullptr), false},
        {"and of all and none", ZAndTerm::termWithTerm(all, none), false},
        {"or of none and all", ZOrTerm::termWithTerm(none, all), true},
        {"or of none and none", ZOrTerm::termWithTerms(ZSearchTermList{none, none}), false},
        {"not of nil", ZNotTerm::termWithTerm(nullptr), false},
        {"not of all", none, false},
        {"not of empty or", ZNotTerm::termWithTerm(ZOrTerm::termWithTerms(ZSearchTermList())), true},
        {"not of nil not", ZNotTerm::termWithTerm(ZNotTerm::termWithTerm(nullptr)), true},
    };
    const auto m = message();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.term->matchesMessage(m), c.matches);
    }
    EXPECT_EQ(ZAndTerm::termWithTerm(nullptr, all)->terms()->size(), 1);
    EXPECT_FALSE(ZAndTerm::termWithTerms(std::nullopt)->terms());
}

TEST(ZSearchTermTest, JunctionsStopAtTheFirstDecidingAnswer)
{
    const auto first = probe(false);
    const auto second = probe(true);
    EXPECT_FALSE(ZAndTerm::termWithTerm(first, second)->matchesMessage(message()));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);

    const auto yes = probe(true);
    const auto later = probe(false);
    EXPECT_TRUE(ZOrTerm::termWithTerms(ZSearchTermList{probe(false), yes, later})
                    ->matchesMessage(message()));
    EXPECT_EQ(yes->calls, 1);
    EXPECT_EQ(later->calls, 0);
}

TEST(ZSearchTermTest, AbstractTermsRaiseAndSubTermExceptionsPassThrough)
{
    EXPECT_EQ(zRaisedName([] { ZSearchTerm().matchesMessage(message()); }), NSGenericException);
    EXPECT_EQ(zRaisedName([] { ZStringTerm("x", 0).matchesMessage(message()); }),
              NSGenericException);
    const auto broken = ZBodyTerm::termWithPattern("(", ZStringTerm::RegularExpression);
    const auto tree = ZNotTerm::termWithTerm(ZOrTerm::termWithTerm(probe(false), broken));
    EXPECT_EQ(zRaisedName([&] { tree->matchesMessage(message()); }), QStringLiteral("ZBRegexException"));
}

TEST(ZSearchTermTest, ArchivedTreeReadsBackWithItsClassesAndValues)
{
    const auto subject = std::make_shared<ZSubjectTerm>("Invoice", ZStringTerm::BeginsWith,
                                                        NSCaseInsensitiveSearch | NSLiteralSearch);
    const auto flags = ZFlagsTerm::termWithFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Work"}),
                                                 false);
    const auto from = ZFromTerm::termWithAddress(
        ZInetAddress::initMailboxWithAddrSpec("ann@example.org", "Ann"));
    const auto cc = ZRecipientStringTerm::termWithPattern("Bob", ZStringTerm::Equals, 1);
    const auto header = ZHeaderTerm::termWithPattern("list-id", ZStringTerm::EndsWith, "List-Id");
    const auto tree = ZOrTerm::termWithTerms(ZSearchTermList{
        ZNotTerm::termWithTerm(subject), ZAndTerm::termWithTerm(flags, from), cc, header,
        ZHeadersTerm::termWithHeaderName("X-Spam"), ZAttachmentTerm::term(),
        ZNotTerm::termWithTerm(nullptr), ZAndTerm::termWithTerms(std::nullopt)});

    const auto read = roundTrip<ZOrTerm>(tree);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->terms());
    const ZSearchTermList &terms = *read->terms();
    ASSERT_EQ(terms.size(), 8);
    QStringList classes;
    for (const auto &term : terms)
        classes.append(term->className());
    EXPECT_EQ(classes, (QStringList{"ZNotTerm", "ZAndTerm", "ZRecipientStringTerm", "ZHeaderTerm",
                                    "ZHeadersTerm", "ZAttachmentTerm", "ZNotTerm", "ZAndTerm"}));

    const auto readSubject = std::dynamic_pointer_cast<ZSubjectTerm>(
        std::static_pointer_cast<ZNotTerm>(terms[0])->term());
    ASSERT_TRUE(readSubject);
    EXPECT_EQ(readSubject->pattern(), "Invoice");
    EXPECT_EQ(readSubject->matchStyle(), ZStringTerm::BeginsWith);
    EXPECT_EQ(readSubject->options(), NSCaseInsensitiveSearch | NSLiteralSearch);

    const auto pair = std::static_pointer_cast<ZAndTerm>(terms[1]);
    ASSERT_EQ(pair->terms()->size(), 2);
    const auto readFlags = std::dynamic_pointer_cast<ZFlagsTerm>(pair->terms()->at(0));
    ASSERT_TRUE(readFlags && readFlags->flags());
    EXPECT_FALSE(readFlags->set());
    EXPECT_TRUE(readFlags->flags()->isEqual(*flags->flags()));
    const auto readFrom = std::dynamic_pointer_cast<ZFromTerm>(pair->terms()->at(1));
    ASSERT_TRUE(readFrom && readFrom->address());
    EXPECT_EQ(readFrom->address()->string(), "Ann <ann@example.org>");

    const auto readCc = std::static_pointer_cast<ZRecipientStringTerm>(terms[2]);
    EXPECT_EQ(readCc->type(), 1);
    EXPECT_EQ(readCc->matchStyle(), ZStringTerm::Equals);
    const auto readHeader = std::static_pointer_cast<ZHeaderTerm>(terms[3]);
    EXPECT_EQ(readHeader->headerName(), "List-Id");
    EXPECT_EQ(readHeader->matchStyle(), ZStringTerm::EndsWith);
    EXPECT_EQ(readHeader->options(), NSCaseInsensitiveSearch);
    EXPECT_EQ(std::static_pointer_cast<ZHeadersTerm>(terms[4])->headerName(), "X-Spam");
    EXPECT_FALSE(std::static_pointer_cast<ZNotTerm>(terms[6])->term());
    EXPECT_FALSE(std::static_pointer_cast<ZAndTerm>(terms[7])->terms());
}

TEST(ZSearchTermTest, ArchivesRecordEveryClassOfTheChainWithItsVersion)
{
    const auto term = ZSentDateTerm::termWithType(ZComparisonTerm::Less, -3, ZDateTerm::Day);
    ZUnarchiver reader(ZArchiver::archivedDataWithRootObject(term));
    const auto read = zObject<ZSentDateTerm>(reader.decodeObject());
    ASSERT_TRUE(read);
    EXPECT_EQ(reader.versionForClassName("ZSentDateTerm"), 0);
    EXPECT_EQ(reader.versionForClassName("ZDateTerm"), 1);
    EXPECT_EQ(reader.versionForClassName("ZComparisonTerm"), 0);
    EXPECT_EQ(reader.versionForClassName("ZSearchTerm"), 0);
    EXPECT_EQ(read->type(), ZComparisonTerm::Less);
    EXPECT_EQ(read->timeDifference(), -3);
    EXPECT_EQ(read->unit(), ZDateTerm::Day);
    EXPECT_FALSE(read->date());
}

TEST(ZSearchTermTest, DateTermOfClassVersionZeroReadsTheDateAlone)
{
    const ZDate date = ZDate::withTimeIntervalSinceReferenceDate(600000000);
    const auto term = ZReceivedDateTerm::termWithType(ZComparisonTerm::Equal, date, 0);
    QByteArray archive = ZArchiver::archivedDataWithRootObject(term);
    // Version 0 wrote no time difference and unit: take the version down to 0
    // and cut the two one-byte "i" groups (type-string reference and value)
    // in front of the object's end marker.
    const qsizetype name = archive.indexOf("\x09ZDateTerm");
    ASSERT_GT(name, 0);
    ASSERT_EQ(archive.at(name + 10), '\x01');
    archive[name + 10] = '\x00';
    ASSERT_TRUE(archive.endsWith(QByteArray("\x00\x86", 2)));
    archive.remove(archive.size() - 5, 4);

    ZUnarchiver reader(archive);
    const auto read = zObject<ZReceivedDateTerm>(reader.decodeObject());
    ASSERT_TRUE(read);
    EXPECT_EQ(reader.versionForClassName("ZDateTerm"), 0);
    EXPECT_EQ(read->date(), date);
    EXPECT_EQ(read->timeDifference(), 0);
    EXPECT_EQ(read->unit(), 0);
    EXPECT_EQ(read->type(), ZComparisonTerm::Equal);
}

TEST(ZSearchTermTest, LargeFieldsKeepTheirArchivedWidths)
{
    const auto style = std::make_shared<ZBodyTerm>("x", ZStringTerm::RegularExpression,
                                                   (quint64(1) << 40) | NSCaseInsensitiveSearch);
    const auto read = roundTrip<ZBodyTerm>(style);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->matchStyle(), ZStringTerm::RegularExpression);
    EXPECT_EQ(read->options(), NSCaseInsensitiveSearch);

    const auto relative = ZSentDateTerm::termWithType(ZComparisonTerm::Greater,
                                                      -(qint64(1) << 32) - 5, ZDateTerm::Second);
    const auto readRelative = roundTrip<ZSentDateTerm>(relative);
    ASSERT_TRUE(readRelative);
    EXPECT_EQ(readRelative->timeDifference(), -5);
}

TEST(ZSearchTermTest, ReadsForgedFieldsOnlyWhenTheyHaveTheRightKinds)
{
    using Groups = QList<QPair<const char *, QVariant>>;
    const QVariant someString = QStringLiteral("x");
    struct Case {
        const char *name;
        QByteArray className;
        Groups groups;
        bool reads;
    } cases[] = {
        {"subject term as written", "ZSubjectTerm", {{"@", someString}, {"I", 9u}, {"c", 0}}, true},
        {"subject term cut short", "ZSubjectTerm", {{"@", someString}}, false},
        {"pattern that is a number", "ZSubjectTerm", {{"@", 5}, {"I", 9u}, {"c", 0}}, false},
        {"negated term that is a string", "ZNotTerm", {{"@", someString}}, false},
        {"sub-terms that are a string", "ZAndTerm", {{"@", someString}}, false},
        {"sub-term that is a string", "ZOrTerm", {{"@", QVariantList{someString}}}, false},
        {"size that is a string", "ZSizeTerm", {{"i", 6}, {"@", someString}}, false},
        {"date that is a string", "ZSentDateTerm", {{"i", 3}, {"@", someString}}, false},
        {"address that is a string", "ZFromTerm", {{"@", someString}}, false},
        {"flags that are a string", "ZFlagsTerm", {{"c", 1}, {"@", someString}}, false},
        {"header name that is a list", "ZHeadersTerm", {{"@", QVariantList{}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto forgery = std::make_shared<ZTermForgery>();
        forgery->groups = c.groups;
        const QByteArray archive = ZArchiver::archivedDataWithRootObject(forgery).replace(
            "\x0cZTermForgery", char(c.className.size()) + c.className);
        QVariant read;
        const QString raised = zRaisedName([&] { read = ZUnarchiver::unarchiveObjectWithData(archive); });
        if (c.reads) {
            EXPECT_EQ(raised, QString());
            ASSERT_TRUE(zObject(read));
            EXPECT_EQ(zObject(read)->className(), QString::fromLatin1(c.className));
        } else {
            EXPECT_EQ(raised, NSInvalidUnarchiveOperationException);
        }
    }
}

TEST(ZSearchTermTest, RefusesArchivedTreesThatNeverEndOrGrowTooLarge)
{
    // An and-term whose sub-term is the and-term itself.
    auto forgery = std::make_shared<ZTermForgery>();
    forgery->groups = {{"@", QVariantList{zVariant(forgery)}}};
    const QByteArray cycle = ZArchiver::archivedDataWithRootObject(forgery).replace(
        "\x0cZTermForgery", "\x08ZAndTerm");
    forgery->groups.clear();
    QString reason;
    EXPECT_EQ(zRaisedName([&] { ZUnarchiver::unarchiveObjectWithData(cycle); }, &reason),
              NSInvalidUnarchiveOperationException);
    EXPECT_TRUE(reason.contains("holds the term itself")) << reason.toStdString();

    // Sub-terms shared by reference count once per place they take.
    const auto fanOut = [](int width) {
        const ZSearchTermList leaves(width, ZAllTerm::term());
        const auto middle = ZAndTerm::termWithTerms(leaves);
        return ZOrTerm::termWithTerms(ZSearchTermList(width, middle));
    };
    const QByteArray fits = ZArchiver::archivedDataWithRootObject(fanOut(99)); // 9901 terms
    const auto read = zObject<ZOrTerm>(ZUnarchiver::unarchiveObjectWithData(fits));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->matchesMessage(message()));
    const QByteArray tooMany = ZArchiver::archivedDataWithRootObject(fanOut(100)); // 10101 terms
    EXPECT_LT(tooMany.size(), 2000);
    EXPECT_EQ(zRaisedName([&] { ZUnarchiver::unarchiveObjectWithData(tooMany); }, &reason),
              NSInvalidUnarchiveOperationException);
    EXPECT_TRUE(reason.contains("too many terms")) << reason.toStdString();
}

} // namespace
