// The usenet signature block of a message's text, which quoting the whole
// message leaves out.
#include "Ostrel/viewer/view/ZOUsenetSignature.h"

#include <gtest/gtest.h>

namespace {

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

TEST(ZUsenetSignatureTest, FindsTheBlockFromTheLineEndBeforeTheMarker)
{
    // Eleven characters: "Hello" is 0 to 4, its line end 5, "Text" 6 to 9 and its line end 10.
    // That is why most found blocks start at 10. With CR LF the line end before the marker begins
    // at 11, and after the eight characters of "-- \nOld\n" everything shifts to 18.
    const QString body = QStringLiteral("Hello\nText\n");
    const struct {
        const char *name;
        QString text;
        qint64 start; // -1: none (the empty range at the end)
    } cases[] = {
        {"signature", body + "-- \nName\nCompany", 10},
        {"blank line before", body + "\n-- \nName\n", 10},
        {"CR LF", "Hello\r\nText\r\n-- \r\nName\r\n", 11},
        {"19 lines after", body + "-- \n" + lines(19), 10},
        {"20 lines after", body + "-- \n" + lines(20), -1},
        {"no space", body + "--\nName\n", -1},
        {"text after the marker", body + "-- x\nName\n", -1},
        {"no marker", body, -1},
        {"last of two markers", "-- \nOld\n" + body + "-- \nNew\n", 18},
        {"marker first", "-- \nName\n", 0},
        {"after the first line", "Hi\n-- \nName", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ZRange range = ostrel::usenetSignatureRange(c.text);
        const qint64 length = c.text.size();
        if (c.start < 0)
            EXPECT_EQ(range, ZRange(length, 0));
        else
            EXPECT_EQ(range, ZRange(c.start, length - c.start));
    }
    EXPECT_EQ(ostrel::usenetSignatureRange(QString()), ZRange(0, 0));
}

TEST(ZUsenetSignatureTest, ABlockEndsBeforeAnAttachment)
{
    // The marker is at 6, and "-- \nName\n" is 4 + 5 = 9 characters, so the range stops at 15,
    // right before the object replacement character that stands for the attachment.
    const QString text = QStringLiteral("Hello\n-- \nName\n") + QChar(0xFFFC) + QStringLiteral("\n");
    EXPECT_EQ(ostrel::usenetSignatureRange(text), ZRange(6, 9));
}

} // namespace
