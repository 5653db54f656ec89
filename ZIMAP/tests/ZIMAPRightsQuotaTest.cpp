/*
 * Parses single IMAP response lines into access-control, rights and quota objects and checks what
 * those objects report. A raw line becomes a ZIMAPResponse first, and the initWithResponse and
 * initWithResponses functions build their objects from that. A failed parse shows up as a null
 * result and a log line, so the failure cases check both. Rights sets are also tested on their
 * own, built straight from strings of letters.
 */
#include "ZIMAP/mailbox/ZIMAPACL.h"
#include "ZIMAP/mailbox/ZIMAPQuota.h"
#include "ZIMAP/mailbox/ZIMAPRights.h"

#include "TestSupport/ZLogCapture.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

#include <gtest/gtest.h>

namespace {

// Callers pass .get() of the returned temporary, so the raw pointer is good only until the end of
// that statement. The objects parsed from it are read later and must not depend on that pointer.
std::shared_ptr<ZIMAPResponse> parsedInIMAPRightsQuota(const QByteArray &line)
{
    return ZIMAPResponse::responseWithData(line);
}

} // namespace

TEST(ZIMAPRightsQuota, HoldsRightLetters)
{
    const auto lrswi = ZIMAPRights::rightsWithRightsInBytes("lrswi");
    EXPECT_TRUE(lrswi->containsRights(ZIMAPRights::rightsWithRightsInBytes("lr").get()));
    // Each letter asked for has to be present: l is in lrswi but x is not, so the answer is false.
    EXPECT_FALSE(lrswi->containsRights(ZIMAPRights::rightsWithRightsInBytes("lx").get()));
    // An empty set counts as not contained, unlike the usual subset rule, and a null argument
    // gives the same answer.
    EXPECT_FALSE(lrswi->containsRights(ZIMAPRights::rights().get()));
    EXPECT_FALSE(lrswi->containsRights(nullptr));
    EXPECT_TRUE(ZIMAPRights::rights()->rightsData().isNull());
    EXPECT_TRUE(ZIMAPRights::rightsWithRightsInBytes(QByteArrayView())->isEqual(*ZIMAPRights::rights()));

    const auto rights = ZIMAPRights::rightsWithRightsInBytes("lr")->mutableCopy();
    rights->addRight('s');
    EXPECT_EQ(rights->rightsData(), "lrs");
    rights->removeRights(ZIMAPRights::rightsWithRight('r').get());
    EXPECT_EQ(rights->rightsData(), "ls");
    // Adding appends without looking for a duplicate, so ls becomes lsl, which is no longer equal
    // to ls. Removing l afterwards takes out both copies and leaves s.
    rights->addRight('l');
    EXPECT_EQ(rights->rightsData(), "lsl");
    EXPECT_FALSE(rights->isEqual(*ZIMAPRights::rightsWithRightsInBytes("ls")));
    rights->removeRight('l');
    EXPECT_EQ(rights->rightsData(), "s");
    // The copy is a snapshot: emptying the mutable set afterwards must leave it at s.
    const auto frozen = rights->copy();
    rights->removeAllRights();
    EXPECT_EQ(frozen->description(), "s");
    // Copying an immutable set hands back the same object, since comparing shared pointers
    // compares addresses.
    EXPECT_EQ(lrswi->copy(), lrswi);
    EXPECT_EQ(lrswi->hash(), ZIMAPRights::rightsWithRightsInBytes("lrswi")->hash());
}

TEST(ZIMAPRightsQuota, ReadsAccessControlLists)
{
    // After the mailbox come pairs of identifier and rights, so the four words behind INBOX make
    // two entries.
    const auto acl = ZIMAPACL::initWithResponse(parsedInIMAPRightsQuota("* ACL INBOX fred lrswipcda anyone lr").get());
    ASSERT_TRUE(acl);
    EXPECT_EQ(acl->mailbox(), "INBOX");
    ASSERT_EQ(acl->count(), 2);
    EXPECT_EQ(acl->identifierAtIndex(0), "fred");
    EXPECT_EQ(acl->identifierAtIndex(1), "anyone");
    EXPECT_TRUE(acl->rightsAtIndex(0)->containsRight('l'));
    EXPECT_FALSE(acl->rightsAtIndex(1)->containsRight('x'));
    // An index outside the list, past the end or negative, yields a null value instead of failing.
    EXPECT_TRUE(acl->identifierAtIndex(2).isNull());
    EXPECT_FALSE(acl->rightsAtIndex(-1));
    EXPECT_EQ(acl->description(), "ACL INBOX fred lrswipcda anyone lr");

    // Mailbox names arrive in modified UTF-7, where &APw- stands for the single character U+00FC.
    EXPECT_EQ(ZIMAPACL::initWithResponse(parsedInIMAPRightsQuota("* ACL \"Entw&APw-rfe\"").get())->mailbox(), "Entw\u00fcrfe");
    EXPECT_EQ(ZIMAPACL::initWithResponse(parsedInIMAPRightsQuota("* ACL INBOX").get())->count(), 0);
    // An identifier without rights behind it still counts as an entry, but its rights are null, so
    // callers must check before using them.
    const auto odd = ZIMAPACL::initWithResponse(parsedInIMAPRightsQuota("* ACL INBOX fred").get());
    ASSERT_EQ(odd->count(), 1);
    EXPECT_FALSE(odd->rightsAtIndex(0));

    // The first word after the identifier holds the required rights, la; each further word is one
    // optional group, here r and swicd.
    const auto list = ZIMAPListRights::initWithResponse(parsedInIMAPRightsQuota("* LISTRIGHTS ~/Mail/saved smith la r swicd").get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->mailbox(), "~/Mail/saved");
    EXPECT_EQ(list->identifier(), "smith");
    EXPECT_EQ(list->rights()->rightsData(), "la");
    ASSERT_EQ(list->optionalRights().size(), 2);
    EXPECT_EQ(list->optionalRights()[1]->rightsData(), "swicd");

    const auto mine = ZIMAPMyRights::initWithResponse(parsedInIMAPRightsQuota("* MYRIGHTS INBOX rwiptsldaex").get());
    EXPECT_EQ(mine->rights()->rightsData(), "rwiptsldaex");

    // Capturing starts only here, so the exact list compared below holds just the lines of the
    // three null calls.
    ZLogCapture log;
    EXPECT_FALSE(ZIMAPACL::initWithResponse(nullptr));
    EXPECT_FALSE(ZIMAPListRights::initWithResponse(nullptr));
    EXPECT_FALSE(ZIMAPMyRights::initWithResponse(nullptr));
    EXPECT_EQ(log.lines(), (QStringList{"*** ACL parse error: response not found",
                                        "*** LISTRIGHTS parse error: response not found",
                                        "*** MYRIGHTS parse error: response not found"}));
}

TEST(ZIMAPRightsQuota, ReadsQuotas)
{
    // Resources come in threes of name, usage and limit: STORAGE 10 512 gives usage 10 and limit
    // 512. The quoted empty string is a valid root name.
    const auto quota = ZIMAPQuota::initWithResponse(parsedInIMAPRightsQuota("* QUOTA \"\" (STORAGE 10 512 MESSAGE 3 100)").get());
    ASSERT_TRUE(quota);
    EXPECT_EQ(quota->quotaRoot(), "");
    ASSERT_TRUE(quota->resources());
    ASSERT_EQ(quota->resources()->size(), 2);
    EXPECT_EQ(quota->resources()->at(0)->name(), "STORAGE");
    EXPECT_EQ(quota->resources()->at(0)->usage(), 10);
    EXPECT_EQ(quota->resources()->at(0)->limits(), 512);
    EXPECT_EQ(quota->resources()->at(1)->name(), "MESSAGE");
    EXPECT_EQ(quota->description(), "QUOTA \"\" (STORAGE 10 512 MESSAGE 3 100)");

    // No list at all gives null resources, while an empty pair of parentheses gives a list with no
    // entries. Callers have to tell the two apart.
    const auto bare = ZIMAPQuota::initWithResponse(parsedInIMAPRightsQuota("* QUOTA user.fred").get());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->quotaRoot(), "user.fred");
    EXPECT_FALSE(bare->resources());
    EXPECT_TRUE(ZIMAPQuota::initWithResponse(parsedInIMAPRightsQuota("* QUOTA x ()").get())->resources()->isEmpty());

    ZLogCapture log;
    // A list that is never closed fails the whole parse, although the triple STORAGE 1 2 in it is
    // complete.
    EXPECT_FALSE(ZIMAPQuota::initWithResponse(parsedInIMAPRightsQuota("* QUOTA x (STORAGE 1 2").get()));
    EXPECT_EQ(log.lines(), QStringList{"*** QUOTA parse error: missing ')' at end of resource list"});
}

TEST(ZIMAPRightsQuota, TakesTheAnswersOfGetQuotaRoot)
{
    // Of the five responses, the QUOTAROOT and both QUOTA lines are consumed. The broken QUOTA
    // appears neither among the quotas nor in remaining, which receives the other two in their
    // original order.
    const QList<std::shared_ptr<ZResponse>> responses{
        parsedInIMAPRightsQuota("* QUOTAROOT INBOX \"\" user.fred"), parsedInIMAPRightsQuota("* QUOTA \"\" (STORAGE 10 512)"),
        parsedInIMAPRightsQuota("* 4 EXISTS"), parsedInIMAPRightsQuota("* QUOTA broken (STORAGE"), parsedInIMAPRightsQuota("A1 OK done")};
    QList<std::shared_ptr<ZResponse>> remaining;
    ZLogCapture log;
    const auto roots = ZIMAPQuotaRoots::initWithResponses(responses, &remaining);
    ASSERT_TRUE(roots);
    EXPECT_EQ(roots->mailbox(), "INBOX");
    EXPECT_EQ(roots->quotaRoots(), (QStringList{"", "user.fred"}));
    // Two roots are named but only one has a readable QUOTA answer, so quotaRoots() and quotas()
    // cannot be matched by index.
    ASSERT_EQ(roots->quotas().size(), 1);
    EXPECT_EQ(roots->quotas()[0]->resources()->at(0)->limits(), 512);
    ASSERT_EQ(remaining.size(), 2);
    EXPECT_EQ(remaining[0]->responseString(), "* 4 EXISTS");
    EXPECT_EQ(remaining[1]->responseString(), "A1 OK done");
}
