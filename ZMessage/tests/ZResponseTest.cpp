/*
 * Feeds raw bytes to ZResponse through a small subclass and reads them back piece by piece.
 * initWithBuffer runs the subclass's parse hook, which takes at most one marker byte, and the
 * atom, string and number readers go on from there. They share one cursor, so the order of calls
 * within a test matters and each expectation starts where the last read stopped. A null view or
 * string means nothing was read and is kept apart from an empty result.
 */
#include "ZMessage/service/ZResponse.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <gtest/gtest.h>

namespace {
// A minimal response: "* " untagged, "+ " continuation, else tagged; no status.
class ZTestLineResponse : public ZResponse {
    Z_OBJECT(ZTestLineResponse)
protected:
    // Peeks before reading so that the first byte of a tagged response stays unread: "FLAGS" still
    // begins with its F, while "* 3" leaves the cursor at index 1.
    void parseWithContext(void *) override
    {
        const quint8 first = peekByte();
        if (first == '*') {
            readByte();
            setType(KindUntagged);
        } else if (first == '+') {
            readByte();
            setType(KindContinuation);
        }
    }
};

std::shared_ptr<ZTestLineResponse> response(const QByteArray &bytes)
{
    auto r = std::make_shared<ZTestLineResponse>();
    r->initWithBuffer(bytes);
    return r;
}

// Turns a view with no address into a null array and copies the bytes otherwise, so the result no
// longer depends on the response's buffer.
QByteArray bytes(QByteArrayView v)
{
    return v.data() ? v.toByteArray() : QByteArray();
}
} // namespace

Z_DEFINE_CLASS(ZTestLineResponse, ZResponse, 0) {}

// At most one line end is cut, and CRLF counts as one: "a\n\n" has three bytes and keeps two. A
// line end in the middle counts in full, so "a\r\nb" stays at 4.
TEST(ZResponse, UsableSizeDropsOneLineEnd)
{
    struct Case {
        const char *name;
        QByteArray buffer;
        qint64 size;
    } cases[] = {
        {"crlf", "abc\r\n", 3},  {"lf", "abc\n", 3},           {"cr", "abc\r", 3},
        {"middle", "a\r\nb", 4}, {"empty", QByteArray(""), 0}, {"two lf", "a\n\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = response(c.buffer);
        EXPECT_EQ(r->size(), c.size);
    }
    EXPECT_EQ(response(QByteArray(""))->responseString(), QStringLiteral(""));
    // QString treats null and empty as equal, so the comparison above cannot tell them apart; an
    // empty buffer must give an empty string, not a null one.
    EXPECT_FALSE(response(QByteArray(""))->responseString().isNull());
}

TEST(ZResponse, AtomsStopAtDelimiters)
{
    auto r = response("FLAGS (\\Seen)\r\n");
    EXPECT_EQ(r->readAtom(), QStringLiteral("FLAGS"));
    // The delimiter that ends an atom is left unread.
    EXPECT_EQ(r->peekByte(), ' ');
    auto alert = response("[ALERT]");
    EXPECT_EQ(alert->readAtom(), QStringLiteral("[ALERT]"));
    // The first readAtom consumed the whole buffer, so the cursor must go back before the same
    // bytes are read with ']' as an extra delimiter.
    alert->reset();
    EXPECT_EQ(alert->readAtom(']'), QStringLiteral("[ALERT"));
    EXPECT_TRUE(response("(x")->readAtom().isNull());
    EXPECT_TRUE(response("\xC3\xA9")->readAtom().isNull());
}

// A literal that promises more than the buffer holds gives what is there: {10} with five bytes
// left yields "hello". With no bytes left, as in "{3}\r\n", the result is null rather than empty.
TEST(ZResponse, StringForms)
{
    struct Case {
        const char *name;
        QByteArray input;
        enum { String, NString, AString } reader;
        QByteArray expected; // null: no address
        bool expectAddress;
    } cases[] = {
        {"quoted with escape", "\"a\\\"b\"", Case::String, "a\"b", true},
        {"quoted backslash", "\"a\\\\b\"", Case::String, "a\\b", true},
        {"empty quoted", "\"\"", Case::String, "", true},
        {"unterminated quote", "\"abc", Case::String, "abc", true},
        {"literal", "{5}\r\nhello rest", Case::String, "hello", true},
        {"short literal", "{10}\r\nhello", Case::String, "hello", true},
        {"literal past end", "{3}\r\n", Case::String, QByteArray(), false},
        {"literal without brace", "{3x", Case::String, QByteArray(), false},
        {"nil lower", "nil", Case::NString, QByteArray(), false},
        {"nil mixed", "Nil", Case::NString, QByteArray(), false},
        {"string refuses nil", "NIL", Case::String, QByteArray(), false},
        {"string refuses atom", "INBOX", Case::String, QByteArray(), false},
        {"astring atom", "  INBOX rest", Case::AString, "INBOX", true},
        {"astring quoted", "\"Sent Items\"", Case::AString, "Sent Items", true},
        {"only spaces", "   ", Case::AString, QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable so that the response outlives v, which is a view and owns no bytes.
        auto r = response(c.input);
        QByteArrayView v = c.reader == Case::String    ? r->readStringBytes()
                           : c.reader == Case::NString ? r->readNStringBytes()
                                                       : r->readAStringBytes();
        // Checked apart from the content because QByteArray compares null and empty as equal; only
        // the address separates "" from NIL or a failed read.
        EXPECT_EQ(v.data() != nullptr, c.expectAddress);
        if (c.expectAddress) {
            EXPECT_EQ(v.toByteArray(), c.expected);
        }
    }
    auto nil = response("NIL x");
    EXPECT_EQ(nil->readNStringBytes().data(), nullptr);
    // NIL gives a null view but is still consumed, so the next read finds x.
    EXPECT_EQ(nil->readAtom(), QStringLiteral("x"));
}

// The signed readers answer -1 both for a missing number and for one that is too large: 2147483647
// fits 32 bits, one more does not.
TEST(ZResponse, Numbers)
{
    EXPECT_EQ(response("2147483647")->readNumber(), 2147483647);
    EXPECT_EQ(response("2147483648")->readNumber(), -1);
    EXPECT_EQ(response("x")->readNumber(), -1);
    EXPECT_EQ(response("99999999999999999999999")->readNumber(), -1);
    EXPECT_EQ(response("9223372036854775807")->readLongLongNumber(), 9223372036854775807LL);
    EXPECT_EQ(response("9223372036854775808")->readLongLongNumber(), -1);
    EXPECT_EQ(response("12345678901234567890")->readLongLongNumber(), -1);
    // A value the reader would not produce here by itself, so the later check for 7 shows that a
    // failed read leaves the output untouched.
    quint64 v = 7;
    EXPECT_TRUE(response("18446744073709551615")->readUnsignedLongLongNumber(&v));
    EXPECT_EQ(v, 18446744073709551615ULL);
    v = 7;
    EXPECT_FALSE(response("18446744073709551616")->readUnsignedLongLongNumber(&v));
    EXPECT_FALSE(response("")->readUnsignedLongLongNumber(&v));
    EXPECT_EQ(v, 7u);
    auto r = response("  42 17");
    EXPECT_EQ(bytes(r->readDigits()), QByteArray("42"));
    EXPECT_EQ(r->readNumber(), 17);
}

TEST(ZResponse, CursorMovesAndRemainingData)
{
    auto r = response("* 3 EXISTS\r\n");
    EXPECT_TRUE(r->isUntagged());
    EXPECT_EQ(r->index(), 1);
    // Moves are clamped to the range from 0 to size() instead of failing.
    r->skipBy(-1000);
    EXPECT_EQ(r->index(), 0);
    r->skipBy(1000);
    EXPECT_TRUE(r->isAtEnd());
    EXPECT_EQ(r->index(), r->size());
    r->reset();
    // Reading 3 straight away means reset() goes back to just behind the '*', not to index 0 as
    // the clamped skipBy did.
    EXPECT_EQ(r->readNumber(), 3);
    EXPECT_EQ(r->remainingDataByTrimmingNewline(true), QByteArray(" EXISTS"));
    // Neither call moves the cursor, so both start at index 3; passing false also returns the line
    // end that size() leaves out.
    EXPECT_EQ(r->remainingDataByTrimmingNewline(false), QByteArray(" EXISTS\r\n"));
    EXPECT_EQ(bytes(r->readUpToByte('X')), QByteArray(" E"));
    EXPECT_EQ(r->readByte(), 'X');
    // A byte that is not found gives null but still moves the cursor to the end, which the checks
    // below rely on.
    EXPECT_EQ(r->readUpToByte('Q').data(), nullptr);
    EXPECT_TRUE(r->isAtEnd());
    EXPECT_TRUE(r->remainingDataByTrimmingNewline(true).isNull());
    EXPECT_EQ(r->readByte(), 0);
    auto words = response("one two");
    EXPECT_EQ(words->readUpToSpace(), QStringLiteral("one"));
    // The cursor still stands on the space after "one", so a second call has nothing to return
    // until skipSpaces() steps over it.
    EXPECT_TRUE(words->readUpToSpace().isNull());
    words->skipSpaces();
    EXPECT_EQ(words->readUpToSpace(), QStringLiteral("two"));
}

TEST(ZResponse, SyntheticByeAndPlainResponse)
{
    // A synthetic response is built from a description without any buffer, so responseString() and
    // readAtom() must cope with absent bytes and return null.
    auto bye = ZResponse::byeResponseWithErrorDescription<ZTestLineResponse>(
        QStringLiteral("Communication Error: EOF"));
    EXPECT_TRUE(bye->isBye());
    EXPECT_TRUE(bye->isSynthetic());
    EXPECT_EQ(bye->type(), 0xC0);
    EXPECT_FALSE(bye->isTagged() || bye->isUntagged() || bye->isContinuation() || bye->isLast());
    EXPECT_EQ(bye->description(), QStringLiteral("Communication Error: EOF"));
    EXPECT_TRUE(bye->responseString().isNull());
    EXPECT_TRUE(bye->readAtom().isNull());
    auto plain = std::make_shared<ZResponse>();
    // The base class can be created but not filled with bytes, hence the subclass with its own
    // parse hook.
    EXPECT_THROW(plain->initWithBuffer("x"), ZException);
}
