// The replay of the offline log against scripted servers: what a refused
// step asks and what each answer keeps, and a server without UIDPLUS, where
// a STORE after an append finds its message by Message-ID and date; and
// the order the replay takes the steps in.
#include <QDir>
#include <QFileInfo>
#include <future>
#include <random>

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandReplay.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZIMAPAccountTestSupport.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZIMAP/wire/ZSequenceSet.h"

#include <QTimeZone>

using namespace std::chrono_literals;

namespace {

// Fills the sixth place of the STORE steps below, where flags to remove would go; such a step is
// then described with "-FLAGS ()".
constexpr qint64 missing = ZIMAPCommandArgument::missingValue;
// The scripts take the literal's length from this text, 41 bytes as it stands, and the search
// without UIDPLUS looks for its Message-ID. That ID must stay equal to the one writeLog puts in
// message file 2.
const QByteArray draft = "Subject: draft\r\nMessage-ID: <d@x>\r\n\r\nhi\r\n";

// Uses up the tags A0000 and A0001, so a script added after it starts at A0002. LITERAL+ is why
// the APPEND lines announce "{41+}" and send the bytes without waiting for a go-ahead; UIDPLUS is
// why an append may be answered with APPENDUID.
const QStringList loggedIn{"S: * OK [CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS] ready",
                           "C: A0000 LOGIN alice s3cret-pw",
                           "S: A0000 OK in",
                           "C: A0001 NAMESPACE",
                           "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                           "S: A0001 OK done"};

} // namespace

// Each test scripts a server, makes an account for it, lays a log on disk with writeLog and
// replays it with goOnline. The log must be written before goOnline, and the script must hold the
// commands in the order the replay sends them.
class ZIMAPOfflineReplayScriptedTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        // Called here on the test's own thread, before goOnline starts a second one.
        ZJobCenter::mainThreadCenter();
        // With this maker the services hand out a ZIMAPCommandCache, the type descriptions() casts
        // to.
        ZIMAPCommandServices::setOfflineCacheMaker(&ZIMAPCommandCache::cacheWithAccount);
        m_services = std::make_shared<ZIMAPCommandServices>();
        m_services->setPostsFlushedUpdates(false);
        // ZIMAPRoad and the fixture must hold the same services object: the replay works through
        // the one, descriptions() reads through the other. Whoever replaces m_services has to call
        // setServices again.
        ZIMAPRoad::setServices(m_services);
    }
    void TearDown() override
    {
        ZIMAPRoad::setServices(nullptr);
        ZAccountsTest::TearDown();
    }

    // An account on the scripted server's port at 127.0.0.1. Clear text login has to be allowed,
    // because the script expects a plain LOGIN with no TLS before it. The account is registered
    // with the shared manager, which the refused-copy test therefore drops after each case.
    std::shared_ptr<ZIMAPAccount> offlineAccount(const ZScriptedServer &server)
    {
        auto made = zIMAPAccount({{"HostName", "127.0.0.1"},
                                  {"UserName", "alice"},
                                  {"Port", server.port()},
                                  {"AllowClearTextLogin", true}},
                                 false);
        // Must equal the password in the scripts' LOGIN line, or the server's script fails at
        // A0000.
        EXPECT_TRUE(zSetPassword(made, QStringLiteral("s3cret-pw")));
        ZAccountManager::sharedAccountManager()->addAccount(made);
        return made;
    }
    static QString cacheDirectory(const std::shared_ptr<ZIMAPAccount> &account)
    {
        return std::dynamic_pointer_cast<ZOLocalStore>(account->localStore())->path()
               + QStringLiteral("/.OfflineCache");
    }
    // The log as a crash or an earlier session left it: its file and the
    // message files of temporary UIDs 1 (a copy) and 2 (a draft).
    static void writeLog(const std::shared_ptr<ZIMAPAccount> &account, const QVariantList &arguments)
    {
        // The ASSERT below leaves only this helper, not the calling test, which goes on without a
        // log.
        const QString directory = cacheDirectory(account);
        ASSERT_TRUE(QDir().mkpath(directory));
        // LastTemporaryUID is the highest number among the message files, here 2. A test that adds
        // a message file 3 has to raise it.
        ZPropertyList::writeFile(QVariantMap{{"Version", 0}, {"Arguments", arguments}, {"LastTemporaryUID", 2}},
                                 directory + QStringLiteral("/CommandCache"), ZPropertyList::Format::Binary);
        // The copy has no Literal: UID COPY has the server duplicate the message, so no bytes are
        // sent for it.
        ZPropertyList::writeFile(QVariantMap{{"Message-ID", "<c@x>"}, {"Flags", "(\\Seen)"}},
                                 directory + QStringLiteral("/1"), ZPropertyList::Format::XML);
        // Date becomes the date in the APPEND command, so the scripts compute theirs from the same
        // 1.2e9 seconds. The Flagged flag does not show in the scripted APPEND, which carries no
        // flag list.
        ZPropertyList::writeFile(QVariantMap{{"Message-ID", "<d@x>"},
                                             {"Date", QVariant::fromValue(ZDate::withTimeIntervalSince1970(1.2e9))},
                                             {"Flags", "(\\Flagged)"},
                                             {"Literal", draft}},
                                 directory + QStringLiteral("/2"), ZPropertyList::Format::XML);
    }
    // Takes the account online on a job thread, serving the main loop for
    // the question; the failure's reason, empty when none.
    static QString goOnline(const std::shared_ptr<ZIMAPAccount> &account)
    {
        auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(account, 1);
        // Makes a cancelled question come out of invoke() as an exception; its reason is the
        // "Aborted" that the Cancel case expects.
        command->setRaisesUserAbortException(true);
        // The launch policy matters: a deferred task would start only at get(), so the wait below
        // would never see it ready. A ZException becomes its reason; an exception of another type
        // is kept in the future and thrown again by get().
        auto running = std::async(std::launch::async, [command]() -> QString {
            try {
                command->invoke();
            } catch (const ZException &e) {
                return e.reason();
            }
            return QString();
        });
        // The wait is bounded, but get() is not: after a timeout the expectation fails and the
        // test still blocks until the command ends.
        EXPECT_TRUE(zServeUntil([&] { return running.wait_for(0s) == std::future_status::ready; }, 20000));
        return running.get();
    }
    // Reads through the current m_services, so it has to be called before a test puts new services
    // in place.
    QStringList descriptions(const std::shared_ptr<ZIMAPAccount> &account)
    {
        return std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(account))->descriptions();
    }

    std::shared_ptr<ZIMAPCommandServices> m_services;
};

TEST_F(ZIMAPOfflineReplayScriptedTest, ARefusedCopyAsksAndEachAnswerKeepsWhatItShould)
{
    // The copy and the append go under one mark: both destinations' UIDNEXT
    // first; the append then needs no look for its folder.
    const QStringList refusedCopy{"C: A0002 STATUS Archive (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)",
                                  "S: * STATUS Archive (UIDNEXT 4)",
                                  "S: A0002 OK done",
                                  "C: A0003 STATUS Drafts (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)",
                                  "S: * STATUS Drafts (UIDNEXT 7)",
                                  "S: A0003 OK done",
                                  "C: A0004 SELECT INBOX",
                                  "S: * 6 EXISTS",
                                  "S: * OK [UIDVALIDITY 9] ok",
                                  "S: A0004 OK [READ-WRITE] done",
                                  "C: A0005 UID COPY 5 Archive",
                                  "S: A0005 NO [OVERQUOTA] Archive is full",
                                  "C: A0006 LIST \"\" Archive",
                                  "S: * LIST () \"/\" Archive",
                                  "S: A0006 OK done"};
    // The tag is a parameter because it depends on how many commands went before: 7 gives "A0007".
    // The date is written in the system's time zone, as the client writes it, so the line cannot
    // be a fixed string. The empty "C: " is the end of the command line after the literal.
    const auto appendDraft = [](int tag) {
        const QString v = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
        return QStringList{"C: " + v + " APPEND Drafts \""
                               + zimap::IMAPDateTimeDescriptionWithTimeZone(ZDate::withTimeIntervalSince1970(1.2e9),
                                                                            QTimeZone::systemTimeZone())
                               + "\" {" + QString::number(draft.size()) + "+}",
                           "L: " + QString::number(draft.size()),
                           "C: ",
                           "S: " + v + " OK [APPENDUID 9 12] done"};
    };
    // Its tag is the first one free after the case's other commands: 7 after Cancel, 8 after
    // Reset, which adds the append, and 9 after Skip, which adds the append and the STORE.
    const auto loggingOut = [](int tag) {
        const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
        return QStringList{"C: " + t + " LOGOUT", "S: * BYE bye", "S: " + t + " OK done"};
    };
    struct Case {
        const char *name;
        // Default stands for the Reset button, Alternate for Skip and Other for Cancel, in line
        // with the buttons checked in the loop.
        ZSystemAlert::Response answer;
        // Goes on at A0007, since the refusal and the LIST after it end at A0006. Skip's STORE
        // needs no SELECT: INBOX is still selected from A0004, and the APPEND between them does
        // not change that.
        QStringList afterRefusal;
        QString failure;
        // What descriptions() should give afterwards, in log order. Cancel keeps all three steps,
        // the refused copy at the head, so a later replay starts with it again.
        QStringList log;
    } cases[] = {
        {"Skip drops the copy only", ZSystemAlert::Response::Alternate,
         appendDraft(7) + QStringList{"C: A0008 UID STORE 5 +FLAGS.SILENT (\\Seen)", "S: A0008 OK done"}
             + loggingOut(9),
         QString(), {}},
        {"Reset drops the rest, yet sends the draft", ZSystemAlert::Response::Default,
         appendDraft(7) + loggingOut(8), QString(), {}},
        {"Cancel keeps the copy first", ZSystemAlert::Response::Other, loggingOut(7), QStringLiteral("Aborted"),
         {"INBOX: COPY 5 Archive", "APPEND Drafts 2", "INBOX: STORE 5 +FLAGS (\\Seen) -FLAGS ()"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(loggedIn + refusedCopy + c.afterRefusal);
        auto account = offlineAccount(server);
        // Each list starts with the step's type: 2 is a copy, 5 an append, 1 a flag change. In {2,
        // "INBOX", "5", false, "Archive", "1"} UID 5 is a real one on the server (false), and "1"
        // is the temporary UID of the copy in Archive. An append names only its destination and
        // temporary UID.
        writeLog(account, {QVariantList{2, "INBOX", "5", false, "Archive", "1"}, QVariantList{5, "Drafts", "2"},
                           QVariantList{1, "INBOX", "5", false, "(\\Seen)", missing}});
        QStringList asked;
        // The responder refers to this round's locals, so each round must set its own before going
        // online.
        ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
            // Only the first line of the message is kept; further lines are not compared.
            asked << request.header << request.message.section(u'\n', 0, 0) << request.defaultButton
                  << request.alternateButton << request.otherButton;
            return c.answer;
        });
        EXPECT_EQ(goOnline(account), c.failure);
        // Comparing the whole list also proves that the question came once: a second one would add
        // five more strings.
        EXPECT_EQ(asked, (QStringList{"[Pool] Error occurred while performing offline operations.",
                                      "IMAP Protocol Error: Archive is full", "Reset", "Skip",
                                      "Cancel"}));
        EXPECT_EQ(descriptions(account), c.log);
        // The two go together in these cases because the append is sent in both that empty the
        // log, and not sent in the one that keeps it.
        EXPECT_EQ(QFileInfo::exists(cacheDirectory(account) + QStringLiteral("/2")), !c.log.isEmpty())
            << "the draft's file goes once it was appended";
        account->removeAllCachedStores();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
        // The next case gets new services and a new account manager, so that it reads its own log
        // from disk and not what this round's objects hold. The setting from SetUp has to be
        // repeated on the new object.
        m_services = std::make_shared<ZIMAPCommandServices>();
        m_services->setPostsFlushedUpdates(false);
        ZIMAPRoad::setServices(m_services);
        ZAccountManager::setSharedAccountManager(nullptr);
    }
}

TEST_F(ZIMAPOfflineReplayScriptedTest, WithoutUIDPLUSAStoreFindsTheAppendedDraftAboveTheUIDNEXTBeforeIt)
{
    // The APPEND answers no UID: the STORE that follows searches for the
    // draft's Message-ID and date from the UIDNEXT taken before the append,
    // not from the mirror's last UID (none here, which would be all of it).
    const QString date = zimap::IMAPDateTimeDescriptionWithTimeZone(ZDate::withTimeIntervalSince1970(1.2e9),
                                                                     QTimeZone::systemTimeZone());
    // The search takes a day either side of the date.
    const auto day = [](int days) {
        // BEFORE leaves out the day it names, so a day after the date needs day(2). In UTC, 1.2e9
        // falls on 10 January 2008: SINCE the 9th and BEFORE the 12th cover the 9th to the 11th.
        return zimap::IMAPDateDescriptionWithTimeZone(ZDate::withTimeIntervalSince1970(1.2e9 + days * 86400.0));
    };
    // Differs from loggedIn by the absence of UIDPLUS, hence the bare OK to the APPEND. The search
    // answers 9 although UIDNEXT was 7, so a replay that took 7 for the draft's UID would send a
    // STORE the script does not expect.
    const QStringList noUIDPLUS{"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready",
                                "C: A0000 LOGIN alice s3cret-pw",
                                "S: A0000 OK in",
                                "C: A0001 NAMESPACE",
                                "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                                "S: A0001 OK done",
                                "C: A0002 STATUS Drafts (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)",
                                "S: * STATUS Drafts (UIDNEXT 7)",
                                "S: A0002 OK done",
                                "C: A0003 APPEND Drafts \"" + date + "\" {" + QString::number(draft.size()) + "+}",
                                "L: " + QString::number(draft.size()),
                                "C: ",
                                "S: A0003 OK done",
                                "C: A0004 SELECT Drafts",
                                "S: * 8 EXISTS",
                                "S: * OK [UIDVALIDITY 9] ok",
                                "S: A0004 OK [READ-WRITE] done",
                                "C: A0005 UID SEARCH SINCE " + day(-1) + " BEFORE " + day(2)
                                    + " HEADER Message-ID <d@x> UID 7:*",
                                "S: * SEARCH 9",
                                "S: A0005 OK done",
                                "C: A0006 UID STORE 9 +FLAGS.SILENT (\\Seen)",
                                "S: A0006 OK done",
                                "C: A0007 LOGOUT",
                                "S: * BYE bye",
                                "S: A0007 OK done"};
    ZScriptedServer server(noUIDPLUS);
    auto account = offlineAccount(server);
    // The true in the STORE marks "2" as a temporary UID, that of the draft appended by the step
    // before it. The replay has to turn it into a server UID before it can send the STORE.
    writeLog(account, {QVariantList{5, "Drafts", "2"}, QVariantList{1, "Drafts", "2", true, "(\\Seen)", missing}});
    // No question is due here. If one comes, the test is marked failed and the answer is Cancel,
    // so the replay ends and does not hang on it.
    ZSystemAlert::setResponder([](const ZSystemAlert::Request &request) {
        ADD_FAILURE() << "asked: " << request.message.toStdString();
        return ZSystemAlert::Response::Other;
    });
    EXPECT_EQ(goOnline(account), QString());
    EXPECT_EQ(descriptions(account), QStringList());
    EXPECT_FALSE(QFileInfo::exists(cacheDirectory(account))) << "the replayed log is removed";
    account->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// The replay takes a step ahead of earlier ones on other folders when it
// works in the folder selected already. A step passing one it depends on
// (a copy into a folder whose earlier flag change it overtakes, an append
// before a move out of its folder) would leave the server otherwise than
// the log says.
TEST(ZIMAPOfflineReplayOrderTest, StepsGoTogetherByFolderWithoutPassingAStepOnTheirFolders)
{
    using Ref = ZIMAPCommandArgument::Ref;
    // One UID set serves every step, so steps differ only in kind and folders, which are what the
    // ordering is tested on.
    const auto set = ZSequenceSet::sequenceSetWithNumbersInRange(1, 1);
    const auto store = [&](const char *folder) {
        return ZIMAPCommandArgument::storeArgument(QString::fromLatin1(folder), set, false, nullptr, nullptr);
    };
    const auto copy = [&](const char *from, const char *to) {
        return ZIMAPCommandArgument::transferArgument(ZIMAPCommandArgument::Copy, QString::fromLatin1(from), set, false,
                                                      QString::fromLatin1(to), set);
    };
    const auto append = [&](const char *to) { return ZIMAPCommandArgument::appendArgument(QString::fromLatin1(to), set); };
    // Gives, for each step of the new order, its index in the old one. Steps are found by
    // identity, not by content: the two equal changes on A in the first case must come out as 0
    // and 2.
    const auto order = [](const QList<Ref> &steps, const QList<Ref> &grouped) {
        QList<qsizetype> positions;
        for (const Ref &step : grouped)
            positions << steps.indexOf(step);
        return positions;
    };

    struct Case {
        const char *what;
        QList<Ref> steps;
        QList<qsizetype> expected;
    };
    // In the first case step 2 joins step 0 on A, passing only a step on B, and four folder
    // changes become two. The copy from A to B may not do so, since it would pass the change on B.
    // In the last case the append to B keeps its place, needing no selection, while step 3 on A
    // passes step 2 on B.
    const QList<Case> cases{
        {"alternating flag changes", {store("A"), store("B"), store("A"), store("B")}, {0, 2, 1, 3}},
        {"a copy into the folder passed", {store("A"), store("B"), copy("A", "B")}, {0, 1, 2}},
        {"a copy out of the folder passed", {store("A"), copy("B", "C"), copy("A", "D")}, {0, 2, 1}},
        {"a copy into the selected folder", {store("A"), store("B"), copy("C", "A"), store("A")}, {0, 1, 2, 3}},
        {"an append into the selected folder", {store("A"), store("B"), append("A"), store("A")}, {0, 1, 2, 3}},
        {"an append elsewhere", {store("A"), append("B"), store("B"), store("A")}, {0, 1, 3, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(order(c.steps, ZIMAPCommandReplay::groupedByFolder(c.steps)), c.expected) << c.what;

    // Seeded mixed logs: each folder's steps stay in their order, and the
    // folder changes less often.
    std::mt19937 random(6601);
    const char *folders[] = {"A", "B", "C", "D"};
    for (int round = 0; round < 20; ++round) {
        QList<Ref> steps;
        for (int k = 0; k < 200; ++k) {
            // Both names are drawn even for a step that uses one, so each step takes three draws
            // whatever its kind. Source and destination may be the same folder.
            const char *from = folders[random() % 4];
            const char *to = folders[random() % 4];
            switch (random() % 3) {
            case 0: steps << store(from); break;
            case 1: steps << copy(from, to); break;
            default: steps << append(to); break;
            }
        }
        const QList<Ref> grouped = ZIMAPCommandReplay::groupedByFolder(steps);
        ASSERT_EQ(grouped.size(), steps.size());
        // A copy counts for both its folders and so is held in place in two lists; an append
        // counts through its destination.
        const auto touches = [](const Ref &step, const QString &folder) {
            return step->folderName() == folder || step->destinationFolderName() == folder;
        };
        for (const char *name : folders) {
            const QString folder = QString::fromLatin1(name);
            QList<Ref> before, after;
            for (const Ref &step : steps)
                if (touches(step, folder))
                    before << step;
            for (const Ref &step : grouped)
                if (touches(step, folder))
                    after << step;
            // Each step touches at least one of the four folders, so equal lists also show that
            // none was lost, doubled or replaced.
            EXPECT_EQ(after, before) << "round " << round << ", folder " << name;
        }
        // Counts the folder changes a replay would need. Appends are left out, since they work
        // without selecting their folder. The empty start makes the first selection count: A, B,
        // A, B gives 4 and A, A, B, B gives 2.
        const auto selections = [](const QList<Ref> &list) {
            int count = 0;
            QString selected;
            for (const Ref &step : list)
                if (step->type() != ZIMAPCommandArgument::Append && step->folderName() != selected) {
                    selected = step->folderName();
                    ++count;
                }
            return count;
        };
        // Strictly less, which relies on logs long enough to have something to group; with only a
        // few steps a round could come out equal and fail.
        EXPECT_LT(selections(grouped), selections(steps)) << "round " << round;
    }
}
