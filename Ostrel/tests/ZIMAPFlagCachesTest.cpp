// The flag caches: the split of flags by a folder's permanent flags, the
// message key with its fallbacks, the builders, and the caches applied to
// arriving messages of a scripted server (what the folder keeps stored
// once, the rest in memory) and consumed entry by entry.
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTempDir.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <gtest/gtest.h>

namespace {

ZFlags::Ref flags(const QString &list)
{
    // A null string stands for flags that are not known and gives a null pointer, while "()" is
    // parsed as a list that is known to be empty.
    return list.isNull() ? nullptr : zimap::flagsWithFlagList(list);
}

QString listOf(const ZFlags::Ref &f)
{
    // Null flags give a null string, not "()", so a comparison can tell missing flags from an
    // empty set.
    return f ? zimap::IMAP_flagList(*f) : QString();
}

std::shared_ptr<ZMessage> message(const QByteArray &head, const QString &flagList = QString())
{
    auto made = std::make_shared<ZMessage>(nullptr, head + "\r\nbody\r\n");
    // Without a list setFlags is not called at all, and the message keeps whatever flags it was
    // made with.
    if (!flagList.isNull())
        made->setFlags(flags(flagList));
    return made;
}

} // namespace

TEST(ZIMAPFlagCachesTest, SplitKeepsWhatThePermanentFlagsAllow)
{
    struct Case {
        const char *what;
        QString flags;
        QString permanent; // null: not known
        QString kept;      // null: none
        QString unkept;
    };
    // In the first row \Seen is listed and kept, Label1 is not and falls to the other half, and
    // \Recent is in neither. "\*" admits any keyword. With permanent flags unknown, nothing counts
    // as kept. An empty half must be null, since an empty set would print as "()".
    const Case cases[] = {
        {"listed system flags", "(\\Seen \\Recent Label1)", "(\\Seen \\Flagged)", "(\\Seen)", "(Label1)"},
        {"any keyword", "(\\Seen \\Recent Label1)", "(\\Seen \\*)", "(\\Seen Label1)", QString()},
        {"named keyword", "(\\Flagged Label1 Work)", "(\\Flagged Work)", "(\\Flagged Work)", "(Label1)"},
        {"none known", "(\\Seen \\Recent Label1)", QString(), QString(), "(\\Seen Label1)"},
        {"only \\Recent", "(\\Recent)", "(\\Seen)", QString(), QString()},
        {"no flags", "()", "(\\Seen)", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZFlags::Ref kept;
        ZFlags::Ref unkept;
        ZIMAPSplitFlagsByPermanentFlags(flags(c.flags), flags(c.permanent), &kept, &unkept);
        EXPECT_EQ(listOf(kept), c.kept);
        EXPECT_EQ(listOf(unkept), c.unkept);
    }
    // Starts out set, so the check fails unless the call clears it. The null passed for the kept
    // half shows that a caller may leave out a result it does not need.
    ZFlags::Ref unkept = flags("(x)");
    ZIMAPSplitFlagsByPermanentFlags(nullptr, nullptr, nullptr, &unkept);
    EXPECT_EQ(unkept, nullptr);
}

TEST(ZIMAPFlagCachesTest, TheMessageKeyFallsBackThroughTheDatesAndKeepsItsBareForm)
{
    struct Case {
        const char *what;
        QByteArray head;
        QString key;
    };
    // The key is the Message-ID, a space and the time in seconds since 1970; 1796119200 is 10:00
    // UTC on 1 December 2026. In the first row the Date header is a day older, so taking it
    // instead would give 1796032800.
    const Case cases[] = {
        {"the Received header before the Date",
         "Message-ID: <a@x>\r\nReceived: from h by m; Tue, 1 Dec 2026 10:00:00 +0000\r\n"
         "Date: Mon, 30 Nov 2026 10:00:00 +0000",
         "<a@x> 1796119200"},
        {"the Date", "Message-ID: <a@x>\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000", "<a@x> 1796119200"},
        {"no time", "Message-ID: <a@x>\r\nSubject: s", "<a@x>"},
        {"no Message-ID", "Date: Tue, 1 Dec 2026 10:00:00 +0000", "<null> 1796119200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto m = message(c.head);
        QString bare;
        EXPECT_EQ(ZIMAPFlagsCacheKeyForMessage(*m, &bare), c.key);
        // The bare form is the key up to and including ">": "<a@x> 1796119200" gives "<a@x>".
        // Without a time the two are equal, and without a Message-ID the bare form is "<null>".
        EXPECT_EQ(bare, c.key.left(c.key.indexOf(u'>') + 1));
    }
}

TEST(ZIMAPFlagCachesTest, BuildersRememberOnlyWhatTheTargetCannotKeep)
{
    const ZMessageList messages{
        message("Message-ID: <1@x>\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000", "(\\Seen Label1)"),
        message("Message-ID: <2@x>", "(\\Recent)"),
        message("Subject: no id", "(\\Flagged)"),
        message("Subject: also no id", "(\\Answered)"),
    };
    // This target keeps \Seen and \Flagged. The first message is left with Label1, the second and
    // third with nothing to remember, and the fourth with \Answered under the key for a missing
    // Message-ID.
    const QVariantMap byKey = ZIMAPFlagsCacheWithMessages(messages, flags("(\\Seen \\Flagged)"));
    EXPECT_EQ(byKey, (QVariantMap{{"<1@x> 1796119200", "(Label1)"}, {"<null>", "(\\Answered)"}}))
        << "\\Recent alone makes none; two keys alike: the later wins";
    EXPECT_TRUE(ZIMAPFlagsCacheWithMessages({}, nullptr).isEmpty());

    // Five appended messages, three UIDs: the last three are paired.
    ZMessageList five;
    for (int i = 1; i <= 5; ++i)
        five << message(QStringLiteral("Message-ID: <%1@x>").arg(i).toLatin1(), QStringLiteral("(L%1)").arg(i));
    const ZIMAPAppendUID answer(9, ZSequenceSet::sequenceSetWithString(QStringLiteral("30:32")).get());
    ZMessageList unpaired;
    // Pairing runs from the end: with 5 messages and 3 UIDs the first 2 are skipped, so the third
    // message gets 30 and the fifth 32. Permanent flags are unknown here, so each label has to be
    // remembered.
    EXPECT_EQ(ZIMAPUIDFlagsCacheWithAppendUID(five, nullptr, answer, &unpaired),
              (QVariantMap{{"30", "(L3)"}, {"31", "(L4)"}, {"32", "(L5)"}}));
    // The messages left without a UID come back in their order, so that a caller can still
    // remember them by message key.
    EXPECT_EQ(unpaired, five.mid(0, 2));
    const ZIMAPAppendUID more(9, ZSequenceSet::sequenceSetWithString(QStringLiteral("40:49")).get());
    // More UIDs than messages: two messages take 40 and 41 from the front, and 42 to 49 go unused.
    EXPECT_EQ(ZIMAPUIDFlagsCacheWithAppendUID(five.mid(0, 2), nullptr, more, &unpaired),
              (QVariantMap{{"40", "(L1)"}, {"41", "(L2)"}}));
    // The list still held two messages from the call before, so this also shows that the function
    // empties it first.
    EXPECT_TRUE(unpaired.isEmpty());
}

TEST(ZIMAPFlagCachesTest, ArrivingMessagesGetTheFolderKeptFlagsStoredAndTheRestInMemory)
{
    // PERMANENTFLAGS without Label1 and without "\*".
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX",
                            "S: * 2 EXISTS", "S: * OK [PERMANENTFLAGS (\\Seen \\Flagged)] ok",
                            "S: * OK [UIDVALIDITY 9] ok", "S: A0000 OK [READ-WRITE] done",
                            "C: A0001 FETCH 1:2 (FLAGS UID)", "S: * 1 FETCH (FLAGS (\\Seen) UID 7)",
                            "S: * 2 FETCH (FLAGS (\\Flagged) UID 8)", "S: A0001 OK done",
                            "C: A0002 STORE 1 +FLAGS.SILENT (\\Flagged)", "S: A0002 OK done",
                            "C: A0003 LOGOUT", "S: * BYE", "S: A0003 OK"});
    auto store = ZIMAPStore::storeWithSession(
        nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
    store->connect();
    auto inbox = store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
    inbox->openWithMode(ZFolder::ReadWrite);
    const ZMessageList arrived = inbox->messages();
    auto profile = std::make_shared<ZFetchProfile>();
    profile->setItems({ZFetchProfileItemFlags, ZFetchProfileItemUID});
    // Flags and UIDs must be there before the caches are applied: the UID finds the entry, and the
    // flags show what the message already has.
    inbox->fetchItemsInProfile(*profile, arrived);

    ZTempDir dir;
    const auto property = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    // UID 8 already has \Flagged: only Label1 is left to it, in memory.
    ostrel::addUIDFlagsCache(*property, {{"7", "(\\Flagged Label1)"}, {"8", "(\\Flagged Label1)"}, {"99", "(x)"}});
    // Takes a copy of the entries as they are now. The one for UID 100 is added after it, so it
    // must be neither applied nor consumed.
    const ZIMAPFlagCaches caches = ZIMAPFlagCaches::read(*property);
    ostrel::addUIDFlagsCache(*property, {{"100", "(later)"}});
    // UID 7 lacks \Flagged, which the folder can keep, so one STORE goes out for it. UID 8 has it
    // already and causes none; the script would not accept a second STORE. Label1 is not among the
    // permanent flags and stays in memory.
    caches.apply(arrived, inbox->permanentFlags());
    EXPECT_EQ(listOf(arrived.at(0)->flags()), QStringLiteral("(\\Flagged \\Seen Label1)"));
    EXPECT_EQ(listOf(arrived.at(1)->flags()), QStringLiteral("(\\Flagged Label1)"));
    caches.consume(*property);
    // The entry for UID 99 matched no message and is gone as well; otherwise it would stay in the
    // property for good.
    EXPECT_EQ(ostrel::UIDFlagsCache(*property), (QVariantMap{{"100", "(later)"}}))
        << "the entries read go, matched or not; one added since stays";

    // Closed before the server is asked for its result, because the script ends with the LOGOUT
    // that closing sends.
    store->close();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFlagCachesTest, AKeyMadeWithOneTimeMatchesTheSameMessageWithAnotherThroughItsBareForm)
{
    ZTempDir dir;
    const auto property = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    // The arriving message's own key is "<a@x> 1796119200", which is not "<a@x> 1000"; the two
    // meet in the bare "<a@x>". The entry for <b@x> has no message at all.
    ostrel::addFlagsCache(*property, {{"<a@x> 1000", "(\\Seen Label2)"}, {"<b@x> 5", "(Label3)"}});
    ostrel::addUserFlagsCache(*property, {{"<c@x>", QStringList{"Label4"}}});
    const ZIMAPFlagCaches caches = ZIMAPFlagCaches::read(*property);
    // Entries kept by message key can be matched only once the Message-IDs are known, so the
    // caller has to ask this before it fetches.
    EXPECT_TRUE(caches.needsMessageIDs());
    const ZMessageList arriving{message("Message-ID: <a@x>\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000"),
                                message("Message-ID: <c@x>", "(\\Seen)"), message("Message-ID: <z@x>")};
    caches.apply(arriving, flags("(\\Seen)"));
    EXPECT_EQ(listOf(arriving.at(0)->flags()), QStringLiteral("(\\Seen Label2)"));
    // The cached label is added to the \Seen that the message arrived with and does not replace
    // it.
    EXPECT_EQ(listOf(arriving.at(1)->flags()), QStringLiteral("(\\Seen Label4)"));
    EXPECT_EQ(listOf(arriving.at(2)->flags()), QStringLiteral("()"));
    caches.consume(*property);
    // Both caches are used up, including the unmatched <b@x>, and the property then reports no
    // cache instead of an empty one.
    EXPECT_FALSE(ostrel::flagsCache(*property)) << "an empty cache leaves no key";
    EXPECT_FALSE(ostrel::userFlagsCache(*property));
}
