// Saving attachments (numbered names, names from the mail kept inside the
// chosen directory, private and never executable), extracting enclosed
// messages, and rebuilding message/partial fragments.
#include "ZIMAPRoadTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include "Ostrel/commands/surgery/ZMessageSurgeryCommands.h"
#include "TestSupport/ZLogCapture.h"
#include "ZMessage/mime/ZHeaders.h"

namespace {

// A whole part with its leading delimiter line and a closing CRLF, so parts join by plain
// concatenation. The name goes into both name and filename as it is, between quotes, so it must
// hold no quote itself.
QByteArray surgeryAttachment(const QByteArray &name, const QByteArray &body)
{
    return "--B\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + body + "\r\n";
}

// The boundary B is shared with surgeryAttachment: each part passed in must start with --B and end
// in CRLF, because the closing delimiter is appended straight after it.
QByteArray surgeryMultipart(const QByteArray &subtype, const QByteArray &parts)
{
    return "From: Ann <ann@example.org>\r\nSubject: parts\r\nMIME-Version: 1.0\r\nContent-Type: multipart/" + subtype +
           "; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nSee below.\r\n" + parts + "--B--\r\n";
}

// All fragments carry the same id, which ties them together; the number, and the total where
// given, come in as parameters. The body follows the blank line unchanged.
QByteArray surgeryFragment(const QByteArray &parameters, const QByteArray &body)
{
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nDate: Tue, 2 Jan 2007 10:00:00 +0000\r\n"
           "Subject: outer\r\nMessage-ID: <outer@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: message/partial; id=\"abc@example.org\"; " + parameters + "\r\n\r\n" + body;
}

class ZMessageSurgeryTest : public ZIMAPRoadDovecot {
protected:
    QString emptyDirectory(const QString &name)
    {
        const QString path = dataFolder() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }
    static QStringList entries(const QString &directory)
    {
        return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

} // namespace

TEST_F(ZMessageSurgeryTest, AttachmentsGetNumberedNamesInsideTheDirectoryOnly)
{
    auto folder = openFolder(localAccount(), QStringLiteral("Mail"),
                             messagesOf({surgeryMultipart("mixed", surgeryAttachment("report.pdf", "first") +
                                                                       surgeryAttachment("report.pdf", "second")),
                                         messageBytes("plain")}));
    const ZMessageList messages = folder->messages();
    const QString directory = emptyDirectory(QStringLiteral("saved"));
    // The first round takes report.pdf and report 2.pdf; the second finds both on disk and goes on
    // to 3 and 4 instead of overwriting.
    for (int round = 0; round < 2; ++round) {
        const auto failure = zRunOnThread(
            std::make_shared<ZAttachmentSaveCommand>(messages, ZFolderList{folder}, directory));
        ASSERT_FALSE(failure) << zReason(failure).toStdString();
    }
    EXPECT_EQ(entries(directory), (QStringList{"report 2.pdf", "report 3.pdf", "report 4.pdf", "report.pdf"}));
    QFile second(directory + QStringLiteral("/report 2.pdf"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("second"));
    // Qt also reports what the current user may do. With those two bits masked out, the file must
    // be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(second.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A name that climbs out lands inside, cleaned, and cannot be run.
    const QString base = emptyDirectory(QStringLiteral("outside"));
    // Two levels deep, so ../../ from here leads to the base directory, where a file that got out
    // would be listed next to a.
    const QString inner = emptyDirectory(QStringLiteral("outside/a/b"));
    auto evil = openFolder(localAccount(), QStringLiteral("Evil"),
                           messagesOf({surgeryMultipart("mixed", surgeryAttachment("../../evil.sh", "#!/bin/sh\n"))}));
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZAttachmentSaveCommand>(evil->messages(), ZFolderList{evil}, inner)));
    EXPECT_EQ(entries(inner), QStringList{"evil.sh"});
    EXPECT_EQ(entries(base), QStringList{"a"});
    EXPECT_FALSE(QFileInfo(inner + QStringLiteral("/evil.sh")).permissions() &
                 (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
}

TEST_F(ZMessageSurgeryTest, EnclosedMessagesAreAppendedAsTheirOwn)
{
    QByteArray parts;
    for (const QByteArray subject : {"one", "two", "three"})
        parts += "--B\r\nContent-Type: message/rfc822\r\n\r\n" + messageBytes(subject) + "\r\n";
    // The leading text part is no message/rfc822, so three subjects are expected, not four, in the
    // order of the parts.
    auto folder = openFolder(localAccount(), QStringLiteral("Digest"), messagesOf({surgeryMultipart("mixed", parts)}));
    auto into = openFolder(localAccount(), QStringLiteral("Out"));
    const auto failure = zRunOnThread(
        std::make_shared<ZMessageExtractCommand>(folder->messages(), ZFolderList{folder}, into));
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(subjectsOf(into), (QStringList{"one", "two", "three"}));
}

TEST_F(ZMessageSurgeryTest, FragmentsAreRebuiltOnlyWhenComplete)
{
    // The enclosed message's own header opens the first fragment's body. Its text stops in
    // mid-sentence without a CRLF, so a line break added while joining would show in the content
    // compared at the end.
    const QByteArray enclosed = "Subject: inner\r\nMessage-ID: <inner@example.org>\r\nX-Dropped: yes\r\n"
                                "Content-Type: text/plain\r\n\r\nPart one, ";
    const QByteArray first = surgeryFragment("number=1; total=3", enclosed);
    const QByteArray second = surgeryFragment("number=2", "part two, ");
    const QByteArray third = surgeryFragment("number=3", "part three.\r\n");
    // Both numbers lie outside 1 to 3, and the second does not fit in 32 bits; neither may stop
    // the rebuilding or add its text to the result.
    const QByteArray zero = surgeryFragment("number=0", "never");
    const QByteArray huge = surgeryFragment("number=1000000000000", "never");

    // Fragments are listed in folder order. Empty subjects mean that no message is built; a null
    // logged text means that the log is not checked.
    struct Case {
        const char *name;
        QList<QByteArray> fragments;
        QStringList subjects;
        QString logged;
    };
    // Only the first fragment names the total, 3. With 1 and 3 present the gap at 2 is named; with
    // 1 and 2 there is no gap, so 3 - 2 = 1 is reported missing.
    const QList<Case> cases{
        {"complete, out of order, with fragments numbered 0 and 10^12",
         {third, zero, first, huge, second}, {"inner"}, QString()},
        {"a hole", {first, third}, {}, "The No. 2 partial message of id 'abc@example.org' not found"},
        {"one short of the total", {first, second}, {}, "1 partial messages of id 'abc@example.org' not found"},
    };
    int index = 0;
    for (const Case &c : cases) {
        auto folder = openFolder(localAccount(), QStringLiteral("Parts %1").arg(index), messagesOf(c.fragments));
        auto into = openFolder(localAccount(), QStringLiteral("Whole %1").arg(index++));
        ZLogCapture log;
        const auto failure = zRunOnThread(
            std::make_shared<ZMessageCombineCommand>(folder->messages(), ZFolderList{folder}, into));
        // Missing fragments are no failure of the command: it ends normally, appends nothing and
        // leaves a line in the log.
        ASSERT_FALSE(failure) << c.name << ": " << zReason(failure).toStdString();
        EXPECT_EQ(subjectsOf(into), c.subjects) << c.name;
        if (!c.logged.isNull()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name << log.lines().join(u'\n').toStdString();
        }
        if (c.subjects.isEmpty())
            continue;
        const auto whole = into->messages().first();
        // From, To and Date come from the outer header, Message-ID and Content-Type from the
        // enclosed one; the enclosed X-Dropped field does not survive.
        const auto headers = whole->headers();
        EXPECT_EQ(headers->headerForName(QStringLiteral("From")), QByteArray("Ann <ann@example.org>"));
        EXPECT_EQ(headers->headerForName(QStringLiteral("To")), QByteArray("bob@example.org"));
        EXPECT_EQ(headers->headerForName(QStringLiteral("Date")), QByteArray("Tue, 2 Jan 2007 10:00:00 +0000"));
        EXPECT_EQ(headers->headerForName(QStringLiteral("Message-ID")), QByteArray("<inner@example.org>"));
        EXPECT_EQ(headers->headerForName(QStringLiteral("Content-Type")), QByteArray("text/plain"));
        EXPECT_TRUE(headers->headerForName(QStringLiteral("X-Dropped")).isNull());
        EXPECT_EQ(whole->content(), QByteArray("Part one, part two, part three.\r\n"));
    }
}
