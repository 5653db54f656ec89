// Reply and forward templates: the codes, no second expansion, the moment
// read once, documents, and the conversion of the older codes.
#include "Ostrel/composer/templates/ZCalendarFormat.h"
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "ZMessage/mime/ZMessage.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Two senders, one of them without a display name, a repeated Received header and an encoded word
// in the subject give the codes something to join and decode.
std::shared_ptr<ZMessage> templateMessage()
{
    return std::make_shared<ZMessage>(
        nullptr, QByteArray("Date: Tue, 1 Jul 2025 10:00:00 +0200\r\n"
                            "From: Ann Lee <ann@x.org>, bob@y.org\r\n"
                            "To: Cy <cy@z.org>\r\n"
                            "Subject: issue #5 =?UTF-8?Q?caf=C3=A9?=\r\n"
                            "Received: one\r\n"
                            "Received: two\r\n"
                            "\r\n"
                            "body\r\n"));
}

// Counts the reads of the clock. SetUp sets it back to zero, and the check of the single read does
// so again just before it counts.
int s_clockReads = 0;
ZDate fixedClock()
{
    ++s_clockReads;
    // 2024-02-29 12:34:56 UTC.
    return ZDate::withTimeIntervalSince1970(1709210096);
}

class ZTemplateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_clockReads = 0;
        ZTemplateManager::setClockForTesting(&fixedClock);
    }
    void TearDown() override { ZTemplateManager::setClockForTesting(nullptr); }

    // Leaving out the message gives the sample one; a test without a message has to pass nullptr.
    QString expand(const QString &text, const std::shared_ptr<ZMessage> &message = templateMessage())
    {
        return ZTemplateManager::sharedTemplateManager()->textFromTemplate(text, message);
    }
};

TEST_F(ZTemplateManagerTest, ExpandsTheCodesOnce)
{
    // A braced argument ends at the first closing brace. In "#d{ #d{Short} #h{Received}" it is
    // therefore " #d{Short", no known date form, so it yields nothing, and the rest gives " one,
    // two". Without a closing brace the code expands as if it had no argument and the brace stays
    // as text. In "#T{%%%Q}" the pair %% becomes % and the unknown %Q stays, giving %%Q.
    const struct {
        const char *name;
        const char *text;
        const char *expected;
    } cases[] = {
        {"default reply", "On #d, #n wrote:", "On Tue, 1 Jul 2025 10:00:00 +0200, Ann Lee, bob@y.org wrote:"},
        {"addresses", "#a|#f|#t", "ann@x.org, bob@y.org|Ann Lee <ann@x.org>, bob@y.org|Cy <cy@z.org>"},
        {"subject is not expanded again", "#s", "issue #5 caf\xC3\xA9"},
        {"hash", "a ## b #", "a # b #"},
        {"unknown code stays", "#q #", "#q #"},
        {"headers joined", "#h{received}", "one, two"},
        {"missing header and its braces go", "[#h{X-None}]", "[]"},
        {"h without argument", "#h-", "-"},
        {"unclosed brace stays", "#d{Short", "Tue, 1 Jul 2025 10:00:00 +0200{Short"},
        {"unknown date form", "[#d{%Y}]", "[]"},
        {"an argument runs to the first close", "#d{ #d{Short} #h{Received}", " one, two"},
        {"unclosed after closed", "#h{Received} #h{Received", "one, two {Received"},
        {"today in a calendar format", "#D{%Y-%m-%d}|#D{}", "2024-02-29|"},
        {"time in a calendar format", "#T{%%%Q}", "%%Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
    // The date forms read the moment once for the whole template.
    s_clockReads = 0;
    EXPECT_FALSE(expand(QStringLiteral("#D #T #D{Long} #T{%H}")).contains(u'#'));
    EXPECT_EQ(s_clockReads, 1);
    EXPECT_FALSE(expand(QStringLiteral("#d{short}")).isEmpty());
}

TEST_F(ZTemplateManagerTest, WithoutAMessageOnlyTheMessageCodesAreEmpty)
{
    // The eight codes before the first bar need a message and vanish; ## and #D do not, which
    // leaves "|#|2024".
    EXPECT_EQ(expand(QStringLiteral("#a#f#t#n#s#d#d{Long}#h{Subject}|##|#D{%Y}"), nullptr),
              QStringLiteral("|#|2024"));
    EXPECT_EQ(expand(QStringLiteral("#d{Full}"),
                     std::make_shared<ZMessage>(nullptr, QByteArray("Date: soon\r\n\r\n"))),
              QString());
    // A null string compares equal to an empty one, so isNull is what tells that null comes back
    // as null.
    EXPECT_TRUE(expand(QString()).isNull());
    EXPECT_EQ(expand(QStringLiteral("")), QStringLiteral(""));
}

TEST_F(ZTemplateManagerTest, DocumentTemplatesKeepTheirAttributes)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Hi "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("#n"), bold);
    cursor.insertText(QStringLiteral("\n#s"));
    const auto expanded =
        ZTemplateManager::sharedTemplateManager()->textFromTemplate(&document, templateMessage());
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(expanded->toPlainText(),
              QString::fromUtf8("Hi Ann Lee, bob@y.org\nissue #5 caf\xC3\xA9"));
    QTextCursor check(expanded.get());
    // A cursor reports the format of the character before it: position 5 lies inside "Ann", which
    // took over the bold of #n, and position 2 inside the plain "Hi ".
    check.setPosition(5);
    EXPECT_EQ(check.charFormat().fontWeight(), QFont::Bold);
    check.setPosition(2);
    EXPECT_NE(check.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(ZTemplateManager::sharedTemplateManager()->textFromTemplate(nullptr, nullptr), nullptr);
}

TEST_F(ZTemplateManagerTest, ConvertsTheOlderCodes)
{
    const auto manager = ZTemplateManager::sharedTemplateManager();
    EXPECT_EQ(manager->templateVersion(), 1);
    // %% counts as a name that is empty and becomes #h{}, while a % without a partner stays.
    // %Subject% turns into #h{Subject}, not #s.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"%From% wrote on %Date%", "#n wrote on #d"},
        {"%to%: %Subject% %%", "#t: #h{Subject} #h{}"},
        {"100% sure", "100% sure"},
        {"#n %From", "#n %From"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manager->convertTemplate(QString::fromLatin1(c.text), 0),
                  QString::fromLatin1(c.expected));
    // Text that is already at version 1, the current one, is not converted.
    EXPECT_EQ(manager->convertTemplate(QStringLiteral("%From%"), 1), QStringLiteral("%From%"));
}

TEST(ZCalendarFormatTest, WritesTheCodesInEnglish)
{
    const ZDate date = ZDate::withTimeIntervalSince1970(1709210096.25);
    // The zone is one hour east of UTC, so 12:34 becomes 13 and 01; %F gives the quarter second as
    // 250, and %j is 31 + 29 = 060. Unknown codes and a lone % at the end stay.
    EXPECT_EQ(ostrel::descriptionWithCalendarFormat(
                  date, QStringLiteral("%A %a %B %b %d %e %j %y %H %I %M %S %F %p %z %w %% %Q %"),
                  QTimeZone(3600)),
              QStringLiteral("Thursday Thu February Feb 29 29 060 24 13 01 34 56 250 PM +0100 4 % %Q %"));
}

} // namespace
