/*
 * Checks that the folding stream folds long header lines, stops doing so at the first empty line,
 * and refuses a header it cannot fold. A recording stream below it keeps what was passed on, and
 * the same input is written in pieces of several sizes, because the result must not depend on
 * where a write ends.
 */
#include "ZSMTP/protocol/ZSMTPHeaderFoldingStream.h"

#include "Platform/core/ZException.h"
#include "TestSupport/streams/ZTestStreams.h"
#include "ZMessage/mime/ZHeaderLineFolding.h"
#include "ZMessage/mime/ZPart.h"
#include "ZSMTP/protocol/ZSMTPOutputStream.h"
#include "ZSMTP/transport/ZSMTPPartSource.h"

#include <gtest/gtest.h>

namespace {
// The input written through a folding stream in pieces of the given size.
QByteArray folded(const QByteArray &input, qsizetype piece)
{
    // The piece size must be above 0 for input that is not empty, or the loop would not advance.
    // The flush comes before the sink is read, since one case ends in a header line without a line
    // end.
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto folding = ZSMTPHeaderFoldingStream::streamWithStream(sink);
    for (qsizetype i = 0; i < input.size(); i += piece)
        folding->writeData(input.mid(i, piece));
    folding->flush();
    return sink->all();
}

QByteArray longTo()
{
    // Makes a line of 2510 octets with a space after each comma, so it is far over 998 but can be
    // folded.
    QByteArray to = "To: ";
    for (int i = 0; i < 100; ++i)
        to += "recipient" + QByteArray::number(i) + "@example.org, ";
    return to + "last@example.org";
}
} // namespace

TEST(ZSMTPHeaderFoldingStream, FoldsLongHeaderLinesAndLeavesTheBodyAlone)
{
    const QByteArray body = QByteArray(1500, 'b') + "\r\n";
    const QByteArray foldedTo = zm::foldedHeaderLine(longTo(), 998);
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        {"short lines pass", "Subject: s\r\nX: y\r\n\r\nbody\r\n",
         "Subject: s\r\nX: y\r\n\r\nbody\r\n"},
        {"a long header is folded", "Subject: s\r\n" + longTo() + "\r\n\r\n" + body,
         "Subject: s\r\n" + foldedTo + "\r\n\r\n" + body},
        {"LF line ends", "Subject: s\n" + longTo() + "\n\n" + body,
         "Subject: s\n" + foldedTo + "\n\n" + body},
        {"a long body line after the header is not", "A: b\r\n\r\n" + body, "A: b\r\n\r\n" + body},
        {"a message without a body", "A: b\r\n" + longTo(), "A: b\r\n" + foldedTo},
        {"a message without a header", "\r\n" + longTo(), "\r\n" + longTo()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Single bytes part CR from LF and split the empty line that ends the header; the last
        // size writes everything at once.
        for (qsizetype piece : {qsizetype(1), qsizetype(7), c.input.size()})
            EXPECT_EQ(folded(c.input, piece), c.expected) << piece;
    }
    // 2510 octets need at least three lines of 998, so two breaks or more. Without this check a
    // folding function that changed nothing would still satisfy the table.
    EXPECT_GT(foldedTo.count('\n'), 1);
}

TEST(ZSMTPHeaderFoldingStream, RefusesAHeaderWordLongerThanTheLimit)
{
    const QByteArray message = "Subject: s\r\nX-Key: " + QByteArray(1200, 'k') + "\r\n\r\nbody\r\n";
    auto sink = std::make_shared<ZRecordingOutputStream>();
    auto folding = ZSMTPHeaderFoldingStream::streamWithStream(sink);
    try {
        folding->writeData(message);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSMTPHeaderLineTooLongException);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("\"X-Key\""))) << e.reason().toStdString();
    }
    // The refused line must not have been passed on in part before the exception.
    EXPECT_FALSE(sink->all().contains("kkk"));
    // A message of the model is refused before anything is sent.
    try {
        ZSMTPPartSource source(ZPart::partWithMessageData(message));
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSMTPHeaderLineTooLongException);
    }
}
