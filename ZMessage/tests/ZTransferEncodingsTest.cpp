#include "ZMessage/codecs/ZTransferEncodings.h"

#include <QByteArray>

#include <gtest/gtest.h>

TEST(ZTransferEncodings, ChoiceTable)
{
    struct Case {
        const char *name;
        QByteArray data;
        bool text;
        bool attachment;
        QString expected;
    } cases[] = {
        {"empty text", "", true, false, "7bit"},
        {"ASCII text", "Hello\r\nworld\r\n", true, false, "7bit"},
        {"From at the start", "From me\r\n", true, false, "quoted-printable"},
        {"From after LF", "a\nFrom me", true, false, "quoted-printable"},
        {"From after CR", "a\rFrom me", true, false, "quoted-printable"},
        {"From inside a line", "a From me", true, false, "7bit"},
        {"From without its blank", "a\nFrom:", true, false, "7bit"},
        {"ASCII text attachment", "Hello", true, true, "quoted-printable"},
        {"ASCII data", "Hello", false, false, "quoted-printable"},
        {"data with one 8-bit byte", "Hello\x80", false, false, "base64"},
        {"three bytes, one 8-bit", "ab\xE9", true, false, "base64"},
        {"four bytes, one 8-bit", "abc\xE9", true, false, "quoted-printable"},
        {"FF FE and mostly ASCII", QByteArray("\xFF\xFE" "a\0b\0c\0d\0e\0", 12), true, false, "base64"},
        {"FE FF", QByteArray("\xFE\xFF\0a\0b\0c\0d\0e", 12), true, false, "base64"},
        {"UTF-32 mark", QByteArray("\0\0\xFE\xFF" "abcdefgh", 12), true, false, "base64"},
        {"Latin-1 text", "caf\xE9 au lait", true, false, "quoted-printable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::preferredMimeEncodingAsText(c.data, c.text, c.attachment), c.expected);
    }
}
