/*
 * Writes mbox bytes to an in-memory file, reads them back through ZMboxReader and compares From
 * lines, headers and bodies, and in two tests the offsets too. The helper readAll walks the file
 * with nextMessage and uses the offsets of each entry to fetch header and body. Inputs are read
 * with several chunk sizes against a single expected result, so an answer that depends on where a
 * read ends fails. The last test takes its input from ZMboxWriter and so checks that writer and
 * reader agree.
 */
#include "ZMbox/file/ZMboxReader.h"
#include "ZMbox/file/ZMboxWriter.h"
#include "ZMbox/tests/ZMboxTestFiles.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One message as read back: null header or body where the reader gives none.
struct Read {
    QByteArray fromLine, header, body;
    // QByteArray compares a null and an empty array as equal, so isNull is compared as well. Null
    // means the message had no empty line after its header, empty means nothing stood before or
    // after that line.
    bool operator==(const Read &o) const
    {
        return fromLine == o.fromLine && header == o.header && header.isNull() == o.header.isNull()
               && body == o.body && body.isNull() == o.body.isNull();
    }
};

// GoogleTest finds this function through the namespace of Read. It prints null as "(null)", since
// a mismatch between null and empty would otherwise show two equal texts.
void PrintTo(const Read &r, std::ostream *os)
{
    *os << "{" << r.fromLine.toStdString() << " | "
        << (r.header.isNull() ? "(null)" : r.header.toStdString()) << " | "
        << (r.body.isNull() ? "(null)" : r.body.toStdString()) << "}";
}

// Header and body are fetched between two nextMessage calls on the same descriptor, so the walk
// has to carry on correctly after those reads.
std::vector<Read> readAll(int fd, ZMboxChunks chunks, std::vector<ZMboxEntry> *entries = nullptr)
{
    std::vector<Read> all;
    ZMboxReader reader(fd, chunks);
    ZMboxEntry e;
    while (reader.nextMessage(e)) {
        all.push_back({e.fromLine, ZMboxReader::headerData(fd, e.headerOffset, e.contentOffset, chunks),
                       ZMboxReader::contentData(fd, e.contentOffset, chunks)});
        if (entries)
            entries->push_back(e);
    }
    return all;
}

// Read sizes that put piece boundaries at every byte, at odd places, and
// none in these small inputs.
const ZMboxChunks chunkings[] = {{1, 1}, {3, 3}, {2, 64}, {7, 7}, {}};

// Default-constructed and therefore null, unlike the "" in the tables, which is empty but not
// null.
const QByteArray null;

// Line ends come back as CR LF whatever the input used, and one empty line before the next From
// line or the end of the file is dropped as separator. In "From a\n\n\n\n" the first empty line
// ends the header, the last is the separator, and the one between is the body "\r\n".
TEST(ZMboxReader, ReadsMessagesByTheFromLineRules)
{
    struct Case {
        const char *name;
        QByteArray input;
        std::vector<Read> expected;
    } cases[] = {
        {"empty file", "", {}},
        {"no From line", "just text\n\nmore\n", {}},
        {"text before the first From line belongs to no message",
         "junk\nFrom me\n\nFrom a@b Thu Jan 1\nSubject: s\n\nbody\n",
         {{"From me", "", ""}, {"From a@b Thu Jan 1", "Subject: s\r\n", "body\r\n"}}},
        {"one > comes off quoted From lines, header and body",
         "From x\n>From h\n\n>From me\n>>From you\n> From not\n>Fromage\n>From\n",
         {{"From x", "From h\r\n", "From me\r\n>From you\r\n> From not\r\n>Fromage\r\n>From\r\n"}}},
        {"the 5-byte From line starts a message, the 4-byte one does not",
         "From x\nH: 1\n\nFrom\nFrom \nnext\n",
         {{"From x", "H: 1\r\n", "From\r\n"}, {"From ", null, null}}},
        {"a From line needs no blank line before it",
         "From a\nH: 1\n\nline\nFrom b\nH: 2\n\nx\n",
         {{"From a", "H: 1\r\n", "line\r\n"}, {"From b", "H: 2\r\n", "x\r\n"}}},
        {"of three blank lines between messages the last is the separator",
         "From a\nH: 1\n\nbody\n\n\n\nFrom b\nH: 2\n\n\n",
         {{"From a", "H: 1\r\n", "body\r\n\r\n\r\n"}, {"From b", "H: 2\r\n", ""}}},
        {"a message without empty line has no header and no body",
         "From a\nH: 1\nH: 2\nFrom b\n\nx",
         {{"From a", null, null}, {"From b", "", "x\r\n"}}},
        {"CR LF and lone CR line ends",
         "From a\r\nH: 1\r\n\r\nbody\r\n\r\nFrom b\rH: 2\r\rx\r\ry\r",
         {{"From a", "H: 1\r\n", "body\r\n"}, {"From b", "H: 2\r\n", "x\r\n\r\ny\r\n"}}},
        {"mixed line ends", "From a\nH: 1\r\n\rb1\r\r\nb2\n",
         {{"From a", "H: 1\r\n", "b1\r\n\r\nb2\r\n"}}},
        {"only empty lines after the separator", "From a\n\n\n\n",
         {{"From a", "", "\r\n"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZMemoryFile file(c.input);
        ASSERT_GE(file.fd(), 0);
        for (const ZMboxChunks &chunks : chunkings) {
            SCOPED_TRACE(testing::Message() << "chunks " << chunks.first << "/" << chunks.max);
            // With one-byte pieces the CR and LF of a pair arrive in separate reads and must still
            // count as one line end.
            EXPECT_EQ(readAll(file.fd(), chunks), c.expected);
        }
    }
}

TEST(ZMboxReader, CutsLongFromLinesAndKeepsLongBodyLinesWhole)
{
    // 10005 bytes. Only the returned From line is cut: the header must still be found after the
    // real end of the line.
    const QByteArray longFrom = "From " + QByteArray(10000, 'a');
    // 3 MiB without a line end, so with pieces of at most 4096 bytes the line spans hundreds of
    // reads.
    const QByteArray longLine = QByteArray(3 * 1024 * 1024, 'b');
    const QByteArray input = longFrom + "\nH: 1\n\n" + longLine + "\r\nFrom c\n\nx\n";
    ZMemoryFile file(input);
    for (const ZMboxChunks &chunks : {ZMboxChunks{1024, 4096}, ZMboxChunks{}}) {
        std::vector<ZMboxEntry> entries;
        const std::vector<Read> read = readAll(file.fd(), chunks, &entries);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].fromLine, longFrom.left(ZMboxReader::maxFromLineBytes));
        EXPECT_EQ(read[0].header, "H: 1\r\n");
        EXPECT_EQ(read[0].body, longLine + "\r\n");
        EXPECT_EQ(read[1], (Read{"From c", "", "x\r\n"}));
        // A message ends where the next From line starts, and the last one at the end of the file.
        EXPECT_EQ(entries[0].endOffset, quint64(input.indexOf("From c")));
        EXPECT_EQ(entries[1].endOffset, quint64(input.size()));
    }
}

TEST(ZMboxReader, ReadsBackWhatTheWriterWroteForManyMessages)
{
    // Every line-end style and the lines that need quoting, in 2500 messages.
    QByteArray file;
    std::vector<QByteArray> bodies;
    std::vector<ZMboxEntry> written;
    for (int i = 0; i < 2500; ++i) {
        const char *const ends[] = {"\r\n", "\n", "\r"};
        const QByteArray end = ends[i % 3];
        // The line end repeats every 3 messages and the extra empty lines every 7, so each line
        // end also occurs with empty lines inside the body.
        const QByteArray body = "line " + QByteArray::number(i) + end + "From me" + end + ">From you" + end
                                + (i % 7 == 0 ? end + end : QByteArray()) + "end" + end;
        // The order matters: CR LF has to become LF first. Replacing CR first would turn "a\r\nb"
        // into "a\n\nb" and add an empty line.
        bodies.push_back(QByteArray(body).replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n"));
        // The base offset stays 0 because the buffer holds the file from its first byte, so the
        // returned offsets are file positions that can be compared with the reader's.
        written.push_back(ZMboxWriter::appendMessage(file, 0, "From gen " + QByteArray::number(i),
                                                     "Subject: " + QByteArray::number(i) + end + end + body));
    }
    ZMemoryFile memory(file);
    for (const ZMboxChunks &chunks : {ZMboxChunks{5, 5}, ZMboxChunks{}}) {
        std::vector<ZMboxEntry> entries;
        const std::vector<Read> read = readAll(memory.fd(), chunks, &entries);
        // Has to stop the test on a wrong count, as the loop uses the same index for bodies and
        // written.
        ASSERT_EQ(read.size(), 2500u);
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(read[i], (Read{"From gen " + QByteArray::number(qsizetype(i)),
                                     "Subject: " + QByteArray::number(qsizetype(i)) + "\r\n", bodies[i]}));
            ASSERT_EQ(entries[i].headerOffset, written[i].headerOffset);
            ASSERT_EQ(entries[i].contentOffset, written[i].contentOffset);
            ASSERT_EQ(entries[i].endOffset, written[i].endOffset);
        }
    }
}

} // namespace
