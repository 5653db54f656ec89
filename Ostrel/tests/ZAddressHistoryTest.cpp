// The address history: recording what a real SMTP server accepted (the
// sink refusing chosen recipients and messages), one entry per address,
// the cut to the maximum, candidates, damaged files and concurrent sends.
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/composer/addressing/ZAddressCandidate.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZNotification.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZSMTPSink.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestExceptions.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZMessagingExceptions.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZSMTP/transport/ZSMTPTransport.h"
#include "ZSettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <thread>

namespace {

// Serves both as the server's host name and as the address in its certificate; the two have to
// agree for the certificate to match the host.
const QString historyHost = QStringLiteral("127.0.0.1");

std::shared_ptr<ZInetAddress> historyMailbox(const QString &text)
{
    return ZInetAddress::initMailboxWithString(text);
}

// A group has no single address, so its display name stands in. The order of the history is kept,
// so comparisons with this list check the order too.
QStringList historySpecs(const ZAddressHistory::Elements &elements)
{
    QStringList out;
    for (const auto &element : elements)
        out << (element->address()->isGroup() ? element->address()->displayName() : element->address()->addrSpec());
    return out;
}

// Returns nothing for a file that cannot be opened, so tests for absent text are paired with one
// for present text where a missing file would matter.
QByteArray readHistoryFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Works on the history without a network: tests add addresses directly or pass in the notices a
// transport would post.
class ZAddressHistoryTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_settings = std::make_shared<ZComposeProperty>();
    }
    // Each call opens the archive in the same folder again, so calling it a second time in a test
    // shows what reached the disk, not what the first object holds in memory. The clock lambda
    // reads m_now on every call.
    std::shared_ptr<ZAddressHistory> history()
    {
        return ZAddressHistory::historyWithFolder(dataFolder(), m_settings, [this] { return m_now; });
    }
    QString archivePath() const { return dataFolder() + QLatin1Char('/') + ZAddressHistoryArchiveName; }

    std::shared_ptr<ZComposeProperty> m_settings;
    // Stands still until a test moves it, so two uses without a change in between get the same
    // date.
    ZDate m_now = ZDate::withTimeIntervalSince1970(1700000000);
};

// The history observing a real transport to the sink.
class ZAddressHistorySend : public ZAddressHistoryTest {
protected:
    void SetUp() override
    {
        ZAddressHistoryTest::SetUp();
        // Set before any transport is made, so that a sink that stops answering ends in a timeout.
        defaults().setObject(20.0, ZProtocolTimeout);
        ZTestCertificateSpec rootSpec;
        rootSpec.commonName = QStringLiteral("Ostrel History Test Root");
        rootSpec.isCA = true;
        // The root signs the leaf, the sink presents the leaf, and the anchors file holds the
        // root; this is how the client comes to accept a certificate made for the test.
        m_root = ZTestIdentity::make(rootSpec);
        ZTestCertificateSpec leafSpec;
        leafSpec.commonName = historyHost;
        // The client connects to an IP address, which is matched against the address entries of a
        // certificate and not only its common name.
        leafSpec.ipAddresses = {historyHost};
        m_leaf = ZTestIdentity::make(leafSpec, &m_root);
        ASSERT_TRUE(m_root.writeCertificatePEM(m_anchors.filePath(QStringLiteral("anchors.pem"))));
        // The shared trust is global to the process, so TearDown has to put it back or later tests
        // would go on using these anchors.
        ZCertificateTrust::setShared(
            std::make_shared<ZCertificateTrust>(nullptr, m_anchors.filePath(QStringLiteral("anchors.pem"))));
        // The sink needs the finished leaf, and the server settings below need the sink's port,
        // which fixes the order of these steps.
        m_sink = std::make_unique<ZSMTPSink>(m_leaf);
        ASSERT_TRUE(m_sink->isRunning()) << m_sink->output().toStdString();
        auto server = std::make_shared<ZSMTPServer>();
        server->setHostName(historyHost);
        server->setPort(m_sink->startTLSPort());
        server->setSSLType(2);
        server->setAuthType(2);
        server->setUsesSameSettingsAsReceiving(false);
        server->setUserName(QStringLiteral("alice"));
        server->setPassword(QStringLiteral("secret1"));
        ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);
        m_account = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Out")}});
        m_account->setSMTPServer(server);
        ZAccountManager::sharedAccountManager()->addAccount(m_account);
    }
    void TearDown() override
    {
        // The sink stops first, then the trust is reset, and the base class cleans up last, the
        // reverse of SetUp.
        m_sink.reset();
        ZCertificateTrust::setShared(nullptr);
        ZAddressHistoryTest::TearDown();
    }

    // Sends on a fresh connection with the history observing; the name of
    // the exception the send raised, null when it went out.
    QString send(const std::shared_ptr<ZAddressHistory> &history, const QByteArray &to)
    {
        auto transport = m_account->SMTPTransport();
        EXPECT_TRUE(transport);
        // This text is neither null nor the name of an exception, so the caller's check fails as
        // well.
        if (!transport) return QStringLiteral("no transport");
        // The history has to be observing before the message is sent, or it would miss the notice
        // about the delivery.
        ZAddressHistory::observeTransport(transport, history);
        // Connecting is outside the guarded part, so a failure here is not mistaken for the result
        // of the send.
        transport->connect();
        const auto message = std::make_shared<ZMessage>(
            nullptr, "From: alice@example.org\r\nTo: " + to + "\r\nSubject: hi\r\n\r\nbody\r\n");
        // When sendMessage raises, close is skipped and the name of that exception is returned.
        return zRaisedName([&] {
            transport->sendMessage(message);
            transport->close();
        });
    }

    ZTempDir m_anchors;
    ZTestIdentity m_root;
    ZTestIdentity m_leaf;
    std::unique_ptr<ZSMTPSink> m_sink;
    std::shared_ptr<ZPOP3Account> m_account;
};

} // namespace

TEST_F(ZAddressHistorySend, RecordsOnlyTheRecipientsTheServerAccepted)
{
    auto recorded = history();
    // Counts the notices of this one history object; two new entries from one send must give a
    // single notice.
    ZNoticeCounter changes(ZAddressHistoryDidChangeNotification, recorded.get());
    // One recipient refused at RCPT, and the message refused too: the
    // transport stops at the refusal and lists the two accepted ones.
    ASSERT_TRUE(m_sink->setRefusals({QStringLiteral("carol@example.org")}, true));
    EXPECT_EQ(send(recorded, "ann@example.org, bob@example.org, carol@example.org"), ZSendFailedException);
    // Carol was refused at RCPT and is left out. Ann and Bob are kept although the send as a whole
    // failed.
    EXPECT_EQ(historySpecs(recorded->elements()), (QStringList{"ann@example.org", "bob@example.org"}));
    EXPECT_EQ(changes.count(), 1);

    // Every recipient accepted, the message refused at the end of DATA: the
    // transport reports no delivery attempt, so nothing is recorded.
    ASSERT_TRUE(m_sink->setRefusals({}, true));
    // The exception differs from the one above: there a recipient was refused, here only the
    // message.
    EXPECT_EQ(send(recorded, "dave@example.org"), ZMessagingException);
    EXPECT_EQ(recorded->elements().size(), 2);

    // A history read from the file holds the same.
    ASSERT_TRUE(m_sink->setRefusals({}, false));
    EXPECT_EQ(historySpecs(history()->elements()), (QStringList{"ann@example.org", "bob@example.org"}));
}

TEST_F(ZAddressHistorySend, SendingTwiceToOneMailboxLeavesOneEntryUsedTwice)
{
    auto recorded = history();
    EXPECT_TRUE(send(recorded, "Ann <ann@example.org>").isNull());
    const ZDate first = m_now;
    // Moves the clock by 100 seconds, so the date of the second use can be told from the first.
    m_now = ZDate::withTimeIntervalSince1970(1700000100);
    // The same mailbox again, with other capitals on both sides of the at-sign and another name.
    // It must match the old entry, and the newer spelling and name replace the older ones.
    EXPECT_TRUE(send(recorded, "bob@example.org, Ann Lee <ANN@Example.org>").isNull());
    const auto elements = recorded->elements();
    ASSERT_EQ(historySpecs(elements), (QStringList{"ANN@Example.org", "bob@example.org"}));
    // Two uses, one for each send; a second entry for the other spelling would have left both at
    // 1.
    EXPECT_EQ(elements[0]->useCount(), 2u);
    EXPECT_EQ(elements[0]->lastUsedDate(), m_now);
    EXPECT_NE(elements[0]->lastUsedDate(), first);
    EXPECT_EQ(elements[0]->address()->displayName(), QStringLiteral("Ann Lee"));
    // The first send's file is the backup of the second's.
    EXPECT_NE(readHistoryFile(archivePath() + QLatin1Char('~')), readHistoryFile(archivePath()));
    EXPECT_TRUE(readHistoryFile(archivePath() + QLatin1Char('~')).contains("ann@example.org"));
}

TEST_F(ZAddressHistorySend, ASendAfterADamagedFileRecordsIntoAFreshHistory)
{
    {
        // The inner scope closes the file, so the bytes are on disk before the history reads them.
        QFile file(archivePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("garbage where the archive was");
    }
    // Catches the log output of the damaged archive.
    ZLogCapture log;
    auto recorded = history();
    EXPECT_FALSE(recorded->loadProblem().isNull());
    // The damage must not reach the sender: the message goes out and is recorded.
    EXPECT_TRUE(send(recorded, "ann@example.org").isNull());
    EXPECT_EQ(historySpecs(recorded->elements()), QStringList{"ann@example.org"});
    EXPECT_EQ(historySpecs(history()->elements()), QStringList{"ann@example.org"});
    const QStringList aside = QDir(dataFolder()).entryList({ZAddressHistoryArchiveName + QStringLiteral(".corrupt-*")});
    // Still one file, although the history has been opened twice: the second time it found the
    // newly written archive, which reads well.
    ASSERT_EQ(aside.size(), 1);
    // The old bytes are kept unchanged under the new name.
    EXPECT_EQ(readHistoryFile(dataFolder() + QLatin1Char('/') + aside[0]), QByteArray("garbage where the archive was"));
}

TEST_F(ZAddressHistoryTest, RecordsNothingWhenSwitchedOffAndKeepsWhatItHas)
{
    auto recorded = history();
    // The notice is built by hand and passed straight to the handler, so no transport is needed.
    const ZNotification delivered(ZTransportDidDeliverMessageNotification, nullptr,
                                  {{ZTransportValidSentAddressesKey, QVariantList{zVariant(historyMailbox("a@x.org"))}}});
    recorded->transportDidDeliverMessage(delivered);
    // Takes effect with the next notice, without waiting for the event loop.
    m_settings->setRemembersAddressHistory(false);
    recorded->transportDidDeliverMessage(
        ZNotification(ZTransportDidDeliverMessageNotification, nullptr,
                      {{ZTransportValidSentAddressesKey, QVariantList{zVariant(historyMailbox("b@x.org"))}}}));
    EXPECT_EQ(historySpecs(recorded->elements()), QStringList{"a@x.org"});
    // Switching off stops the recording, not the suggestions from entries already there.
    EXPECT_EQ(recorded->addressCandidatesForString(QStringLiteral("a"), 0).size(), 1);
}

TEST_F(ZAddressHistoryTest, LoweringTheMaximumCutsTheOldestAndRemovalsLeaveNoCopy)
{
    auto recorded = history();
    for (const char *address : {"old@x.org", "mid@x.org", "new@x.org"}) {
        recorded->addElementsWithAddresses({historyMailbox(address)});
        // The uses lie 60 seconds apart, so it is clear which two are the oldest when one may
        // stay.
        m_now = ZDate::withTimeIntervalSinceReferenceDate(m_now.timeIntervalSinceReferenceDate() + 60);
    }
    ZNoticeCounter changes(ZAddressHistoryDidChangeNotification, recorded.get());
    m_settings->setMaxNumberOfAddressHistory(1);
    // The settings announce their change on the next pass of the loop.
    ASSERT_TRUE(zWaitUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(historySpecs(recorded->elements()), QStringList{"new@x.org"});
    // Both removals arrive in one notice, the more recently used first: mid, then old. Nothing was
    // added, so the key for added elements is missing altogether.
    const QVariantList removed = changes.lastUserInfo().value(ZAddressHistoryRemovedElements).toList();
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(zObject<ZAddressHistoryElement>(removed[0])->address()->addrSpec(), QStringLiteral("mid@x.org"));
    EXPECT_FALSE(changes.lastUserInfo().contains(ZAddressHistoryAddedElements));
    for (const QString &path : {archivePath(), archivePath() + QLatin1Char('~')}) {
        const QByteArray bytes = readHistoryFile(path);
        EXPECT_TRUE(bytes.contains("new@x.org")) << path.toStdString();
        EXPECT_FALSE(bytes.contains("old@x.org") || bytes.contains("mid@x.org")) << path.toStdString();
    }

    // Raised first, since a maximum of 1 would leave room for only one of the next two.
    m_settings->setMaxNumberOfAddressHistory(10);
    recorded->addElementsWithAddresses({historyMailbox("secret@x.org"), historyMailbox("keep@x.org")});
    // Removal ignores case, as recording does. The files are checked straight away, so both must
    // be rewritten before the call returns.
    recorded->removeElementsWithAddresses({historyMailbox("SECRET@x.org")});
    EXPECT_FALSE(readHistoryFile(archivePath()).contains("secret@x.org"));
    EXPECT_FALSE(readHistoryFile(archivePath() + QLatin1Char('~')).contains("secret@x.org"));
    // This removal takes the element itself, found by its address, rather than an address to
    // match.
    recorded->removeIdenticalElements({recorded->elementWithAddress(historyMailbox("keep@x.org"))});
    recorded->removeAllElements();
    EXPECT_TRUE(recorded->elements().isEmpty());
    EXPECT_EQ(history()->elements().size(), 0);
    struct stat st {};
    // The archive must still exist when the history is empty; stat would fail if emptying it
    // deleted the file.
    ASSERT_EQ(::stat(QFile::encodeName(archivePath()).constData(), &st), 0);
    // The mask keeps the permission bits alone; 0600 lets only the owner read and write the list
    // of correspondents.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ZAddressHistoryTest, ADamagedFileIsSetAsideAndRecordingStartsAfresh)
{
    {
        QFile file(archivePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A real archive cut to its first 20 bytes, so it starts correctly and ends too early,
        // unlike plain garbage.
        file.write(ZArchiver::archivedDataWithRootObject(QVariant(QVariantList{QStringLiteral("x")})).left(20));
    }
    ZLogCapture log;
    auto recorded = history();
    EXPECT_TRUE(recorded->elements().isEmpty());
    EXPECT_FALSE(recorded->loadProblem().isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not read address history from")));
    EXPECT_EQ(QDir(dataFolder()).entryList({ZAddressHistoryArchiveName + QStringLiteral(".corrupt-*")}).size(), 1);

    recorded->transportDidNotDeliverMessage(
        ZNotification(ZTransportDidNotDeliverMessageNotification, nullptr,
                      {{ZTransportValidUnsentAddressesKey, QVariantList{zVariant(historyMailbox("a@x.org"))}},
                       {ZTransportInvalidAddressesKey, QVariantList{zVariant(historyMailbox("b@x.org"))}}}));
    // Read through a second history, so this also shows that a new archive was written in place of
    // the damaged one.
    EXPECT_EQ(historySpecs(history()->elements()), QStringList{"a@x.org"});
}

TEST_F(ZAddressHistoryTest, CandidatesMatchAddrSpecsNamesAndGroups)
{
    auto recorded = history();
    // The name Smith stands second in one entry and third in another, and begins the address of a
    // third; the group tests matching without an address of its own.
    recorded->addElementsWithAddresses({historyMailbox("John Smith <js@x.org>"), historyMailbox("Anna Maria Smith <ams@y.org>"),
                                        historyMailbox("smithy@z.org"),
                                        ZInetAddress::initGroupWithString("Team: a@x.org, b@x.org;")});
    // Sorted, so these checks say nothing about the order of the candidates. The description shows
    // what matched: the name comes first for a match in the name, the address first for a match in
    // the address.
    auto found = [&](const QString &text) {
        QStringList out;
        for (const auto &candidate : recorded->addressCandidatesForString(text, 0))
            out << candidate->description();
        out.sort();
        return out;
    };
    EXPECT_EQ(found("Smith"), (QStringList{"John Smith <js@x.org>", "smithy@z.org"}))
        << "the second word of a name, not the third";
    // Part of a word is enough and case does not count, so the result is the same as for "Smith".
    EXPECT_EQ(found("smi"), (QStringList{"John Smith <js@x.org>", "smithy@z.org"}));
    EXPECT_EQ(found("JS"), QStringList{"js@x.org (John Smith)"});
    EXPECT_EQ(found("Anna"), QStringList{"Anna Maria Smith <ams@y.org>"});
    // No address begins with an at-sign, so nothing is found.
    EXPECT_EQ(found("@"), QStringList{}) << "a lone at-sign is a prefix";
    // With text after it, the at-sign searches the start of the domain: "x.o" fits x.org but not
    // y.org or z.org. The group stays out although its members are at x.org.
    EXPECT_EQ(found("@X.o"), QStringList{"js@x.org (John Smith)"});
    EXPECT_EQ(found("te"), QStringList{"Team"});
    ZLogCapture log;
    // A second argument of 1 gives no candidates and a line in the log, even for text that finds
    // John Smith with 0.
    EXPECT_TRUE(recorded->addressCandidatesForString(QStringLiteral("js"), 1).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("is not implemented yet")));
}

TEST_F(ZAddressHistoryTest, ConcurrentSendsLeaveOneEntryPerAddressOnDisk)
{
    auto recorded = history();
    // At most 40 + 6 = 46 different addresses occur, so the maximum never cuts anything and cannot
    // hide a duplicate.
    m_settings->setMaxNumberOfAddressHistory(1000);
    std::vector<std::thread> senders;
    // The thread number is captured by value, because the loop changes it while the threads are
    // running.
    for (int t = 0; t < 6; ++t)
        senders.emplace_back([&, t] {
            // The u addresses are shared by the six threads and compete for the same entries; the
            // t address is the thread's own and is used again in each pass.
            for (int i = 0; i < 40; ++i)
                recorded->addElementsWithAddresses(
                    {historyMailbox(QStringLiteral("u%1@x.org").arg(i)), historyMailbox(QStringLiteral("t%1@x.org").arg(t))});
        });
    // Removes u0 to u19 while the threads may still be adding them. Which of them remain depends
    // on timing, so the checks below compare states instead of expecting a fixed list.
    for (int i = 0; i < 20; ++i)
        recorded->removeElementsWithAddresses({historyMailbox(QStringLiteral("u%1@x.org").arg(i))});
    // The threads refer to local variables here and must have ended before the result is read.
    for (auto &sender : senders)
        sender.join();
    const auto inMemory = recorded->elements();
    QSet<QString> distinct;
    // Lower case, because two spellings that differ only in case would count as one mailbox
    // entered twice.
    for (const QString &spec : historySpecs(inMemory))
        distinct.insert(spec.toLower());
    EXPECT_EQ(distinct.size(), inMemory.size());
    EXPECT_EQ(historySpecs(history()->elements()), historySpecs(inMemory)) << "the last write holds the last state";
}
