// The mbox folder with other processes (tests/child/ZMboxTestChild.cpp):
// appenders racing a rewriter lose no acknowledged append, and an append to a
// full disk leaves the file as it was.

#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestChild.h"
#include "ZMbox/tests/ZMboxTestFiles.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

TEST(ZMboxProcessTest, AppendersRacingARewriterLoseNoAcknowledgedAppend)
{
    // Enough appends for the rewriter to run between them many times; each
    // append syncs the file, so a busy machine pays for every one.
    constexpr int perAppender = 400;
    ZTempDir dir;
    const QString path = dir.filePath("box");
    ASSERT_TRUE(writeFile(path, "From a@x Mon Jan  1 00:00:00 2007\nSubject: first\n\nfirst\n"));
    ZTestChild rewriter(ZMBOX_TEST_CHILD, {"rewrite", path});
    ZTestChild a(ZMBOX_TEST_CHILD, {"append", path, "a", QString::number(perAppender)});
    ZTestChild b(ZMBOX_TEST_CHILD, {"append", path, "b", QString::number(perAppender)});
    ASSERT_TRUE(rewriter.isStarted() && a.isStarted() && b.isStarted());
    a.wait();
    b.wait();
    rewriter.closeInput();
    rewriter.wait();

    QList<QByteArray> acknowledged;
    for (const ZTestChild *child : {&a, &b, &rewriter})
        for (const QByteArray &line : child->lines()) {
            EXPECT_FALSE(line.startsWith("E ")) << line.constData();
            if (line.startsWith("A "))
                acknowledged.append(line.mid(2));
        }
    EXPECT_EQ(acknowledged.size(), 2 * perAppender);
    ASSERT_TRUE(rewriter.lines().value(0).startsWith("R ")) << rewriter.output().constData();
    EXPECT_GT(rewriter.lines().value(0).mid(2).toInt(), 0) << "the rewriter never got its turn";

    const auto box = std::make_shared<ZMboxFolder>(nullptr, path);
    box->openWithMode(ZFolder::ReadOnly);
    QHash<QByteArray, int> found;
    for (qint64 n = 1; n <= box->messageCount(); ++n)
        ++found[box->messageWithMessageNumber(n)->headerForName("Subject")];
    box->close(false);
    QList<QByteArray> faults;
    for (const QByteArray &subject : acknowledged)
        if (found.value(subject) != 1)
            faults.append(subject + " found " + QByteArray::number(found.value(subject)) + " times");
    EXPECT_EQ(faults, QList<QByteArray>());
    EXPECT_EQ(found.value("first"), 1);
}

TEST(ZMboxProcessTest, AnAppendToAFullDiskLeavesTheFileAsItWas)
{
    ZTempDir dir;
    zExpectChildDone(ZMBOX_TEST_CHILD, {"full", dir.path()});
}

} // namespace
