// Reading and writing vCard text: the two versions and their line forms,
// input cut anywhere, the bounds and the defects, and writing back.
#include "PlugIns/ZAddressBook/vcard/ZVCard.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardReader.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardWriter.h"
#include "TestSupport/ZLogCapture.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

// The source name matters: the defect test expects each logged line to begin with it.
QList<ZVCard> read(const QByteArray &text)
{
    return ZVCardReader::cardsFromData(text, QStringLiteral("test.vcf"));
}

// The cards of the text fed one byte at a time.
QList<ZVCard> readByteByByte(const QByteArray &text)
{
    // Feeding single bytes puts a cut inside every line end, fold, escape and UTF-8 sequence, so a
    // reader that decides on half of one gives other cards than read() does.
    ZVCardReader reader(QStringLiteral("test.vcf"));
    for (char c : text)
        reader.feed(QByteArrayView(&c, 1));
    // Must come before takeCards(): a last line without a line end, or a card without END, is
    // known to be over just when no more bytes can come.
    reader.finish();
    return reader.takeCards();
}

// Compares what was read and whether it was whole; the order of cards and of properties counts.
bool sameCards(const QList<ZVCard> &a, const QList<ZVCard> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].version != b[i].version || a[i].properties != b[i].properties || a[i].readInPart != b[i].readInPart)
            return false;
    return true;
}

} // namespace

TEST(ZVCardReader, ReadsBothVersionsWhateverTheLineEndsAndCuts)
{
    // An empty emailGroup means that the property must have no group; an empty label means that
    // the label is not checked.
    struct Row {
        const char *name;
        QByteArray text;
        QString version, fn, email, emailGroup, emailTypes, label;
    };
    const Row rows[] = {
        {"3.0 with CR LF and an Apple label",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Bob;;;\r\nFN:Bob Smith\r\n"
         "item1.EMAIL;type=INTERNET;type=pref:bob@example.org\r\nitem1.X-ABLabel:_$!<Work>!$_\r\nEND:VCARD\r\n",
         "3.0", "Bob Smith", "bob@example.org", "item1", "INTERNET,pref", "_$!<Work>!$_"},
        {"4.0 with LF, quoted and caret-escaped parameters",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Ann \\, Co\nEMAIL;TYPE=\"work,home\";LABEL=\"a^'b^nc\":ann@example.org\nEND:VCARD\n",
         "4.0", "Ann , Co", "ann@example.org", "", "work,home", "a\"b\nc"},
        {"folded lines joined, UTF-8 across the fold",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Taro Y\xc3\r\n \xa4maguchi\r\nEMAIL:ta\r\n\tro@example.org\r\nEND:VCARD\r\n",
         "4.0", QString::fromUtf8("Taro Y\xc3\xa4maguchi"), "taro@example.org", "", "", ""},
        {"old card with bare types, no final line end",
         "BEGIN:VCARD\nVERSION:2.1\nFN:Old\nEMAIL;INTERNET;HOME:old@example.org\nEND:VCARD", "2.1", "Old",
         "old@example.org", "", "INTERNET,HOME", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives through both reads of the row, whole and byte by byte, so the count of 0 below
        // holds for the two together.
        ZLogCapture log;
        const QList<ZVCard> cards = read(row.text);
        ASSERT_EQ(cards.size(), 1);
        const ZVCard &card = cards[0];
        EXPECT_EQ(card.version, row.version);
        EXPECT_EQ(card.text("FN"), row.fn);
        const ZVCardProperty *email = card.property("EMAIL");
        ASSERT_NE(email, nullptr);
        EXPECT_EQ(email->text(), row.email);
        EXPECT_EQ(email->group, row.emailGroup);
        // Asked in lower case, yet it must find TYPE and the bare INTERNET and HOME of the old
        // card too. Values of repeated parameters are gathered in order: type=INTERNET;type=pref
        // gives "INTERNET,pref".
        EXPECT_EQ(email->parameterValues("type").join(','), row.emailTypes);
        if (!row.label.isEmpty()) {
            // A label comes from one of two places: the LABEL parameter of the property itself, or
            // a separate X-ABLabel line tied to it by the same group, here item1. That line is
            // found whatever the case of its name.
            const QString label = row.emailGroup.isEmpty() ? email->parameterValues("LABEL").value(0)
                                                           : card.propertyInGroup("X-ABLABEL", row.emailGroup)->text();
            EXPECT_EQ(label, row.label);
        }
        EXPECT_FALSE(card.readInPart);
        EXPECT_TRUE(sameCards(readByteByByte(row.text), cards));
        // The card keeps "2.1" as its version although it is read by the rules of 3.0, and the log
        // says so.
        if (row.version == "2.1") {
            EXPECT_TRUE(log.contains("read as version 3.0"));
        } else {
            EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
        }
    }
}

TEST(ZVCardReader, StructuredValuesSplitAtUnescapedSeparatorsOnly)
{
    // The C++ source doubles each backslash: the note ends in two in the text and in one when
    // read. The first value of N is O\;Brien, whose semicolon belongs to the name.
    const QList<ZVCard> cards = read("BEGIN:VCARD\nVERSION:3.0\nN:O\\;Brien;Pat\\,rick;;Dr.;\n"
                                     "NICKNAME:Paddy,Pat\nNOTE:line one\\nline two\\\\\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1);
    // Four unescaped semicolons make five components; the empty ones stay, so that each keeps its
    // position.
    EXPECT_EQ(cards[0].property("N")->components(),
              QStringList({"O;Brien", "Pat,rick", "", "Dr.", ""}));
    EXPECT_EQ(cards[0].property("NICKNAME")->listValues(), QStringList({"Paddy", "Pat"}));
    EXPECT_EQ(cards[0].text("NOTE"), "line one\nline two\\");
}

TEST(ZVCardReader, DefectsAreLeftOutCountedAndLoggedOnceWithTheSource)
{
    const QByteArray longLine = "NOTE:" + QByteArray(ZVCardReader::maxLineBytes + 10, 'x') + "\r\n";
    // The logged text is a fragment to be found in the one line expected, so a row need not spell
    // out all of it.
    struct Row {
        const char *name;
        QByteArray text;
        qsizetype cards;
        bool readInPart; // of the first card
        const char *logged;
    };
    // Rows differ in whether the card lost something. A missing VERSION or text outside the card
    // leaves it whole, so readInPart is false; a dropped line, bad bytes or a missing END set it.
    // The folded line is 6 bytes of "NOTE:x" and 1048576 of y once joined, and the parameter row
    // has 151 values against a bound of 100.
    const Row rows[] = {
        {"a line past the bound", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\n" + longLine + "EMAIL:a@x\r\nEND:VCARD\r\n", 1,
         true, "a line longer than 1048576 bytes was left out"},
        {"a folded line past the bound",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nNOTE:x\r\n " + QByteArray(ZVCardReader::maxLineBytes, 'y')
             + "\r\nEMAIL:a@x\r\nEND:VCARD\r\n",
         1, true, "a line longer than"},
        {"bytes that are not UTF-8", "BEGIN:VCARD\nVERSION:4.0\nFN:Bad \xff\xfe name\nEND:VCARD\n", 1, true,
         "a card holds bytes that are not UTF-8"},
        {"no VERSION", "BEGIN:VCARD\nFN:A\nEND:VCARD\n", 1, false, "a card without VERSION was read as version 3.0"},
        {"no END, then another card", "BEGIN:VCARD\nVERSION:3.0\nFN:A\nBEGIN:VCARD\nVERSION:3.0\nFN:B\nEND:VCARD\n", 2,
         true, "a card without END:VCARD was read in part"},
        {"cut off", "BEGIN:VCARD\nVERSION:3.0\nFN:A\nEMAIL:a@x", 1, true, "a card without END:VCARD was read in part"},
        {"a line that is no property", "BEGIN:VCARD\nVERSION:3.0\nFN:A\nthis is no property\nEND:VCARD\n", 1, true,
         "a line that is no property was left out"},
        {"text outside", "hello\nBEGIN:VCARD\nVERSION:3.0\nFN:A\nEND:VCARD\nbye\n", 1, false,
         "text outside BEGIN:VCARD and END:VCARD was ignored (2 times)"},
        {"too many parameter values",
         "BEGIN:VCARD\nVERSION:3.0\nFN:A\nEMAIL;TYPE=" + QByteArray("x,").repeated(150) + "x:a@x\nEND:VCARD\n", 1, true,
         "a property with more than 100 parameters or values was cut"},
        {"an unclosed quote", "BEGIN:VCARD\nVERSION:3.0\nFN:A\nNOTE;X=\"open:x\nEND:VCARD\n", 1, true,
         "a line that is no property was left out"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZLogCapture log;
        const QList<ZVCard> cards = read(row.text);
        ASSERT_EQ(cards.size(), row.cards);
        EXPECT_EQ(cards[0].readInPart, row.readInPart);
        // The name still has to be read in spite of the defect. Just its first letter is compared,
        // as the bad bytes leave the rest open. The std::string makes this a comparison of text,
        // not of pointers.
        EXPECT_EQ(cards[0].text("FN").left(1), row.name == std::string("bytes that are not UTF-8") ? "B" : "A");
        // One line per input, however often the defect occurs: "hello" and "bye" are two stretches
        // of outside text but one line with a count.
        ASSERT_EQ(log.count(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.lines()[0].startsWith("test.vcf: ")) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.contains(row.logged)) << log.lines()[0].toStdString();
        // The two rows with a line past the bound would need over a million feeds each. This
        // second read comes last because it logs the same defect again into the same capture,
        // which would spoil the count above.
        if (row.text.size() < 4096) {
            EXPECT_TRUE(sameCards(readByteByByte(row.text), cards));
        }
    }
}

TEST(ZVCardReader, PropertiesAndCardsStopAtTheirBounds)
{
    QByteArray text = "BEGIN:VCARD\nVERSION:3.0\n";
    // The three beyond the bound are the "3 times" of the log. VERSION is not counted among the
    // properties, or four would have been left out.
    for (qsizetype i = 0; i < ZVCardReader::maxPropertiesPerCard + 3; ++i)
        text += "X-N:" + QByteArray::number(i) + "\n";
    text += "END:VCARD\n";
    ZLogCapture log;
    QList<ZVCard> cards = read(text);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].properties.size(), ZVCardReader::maxPropertiesPerCard);
    EXPECT_TRUE(cards[0].readInPart);
    EXPECT_TRUE(log.contains("a card of more than 5000 properties was read in part (3 times)"));

    const QByteArray one = "BEGIN:VCARD\nVERSION:3.0\nFN:A\nEND:VCARD\n";
    // One card too many is enough: the first 10000 are kept and the last is dropped.
    cards = read(one.repeated(ZVCardReader::maxCardsPerInput + 1));
    EXPECT_EQ(cards.size(), ZVCardReader::maxCardsPerInput);
    EXPECT_TRUE(log.contains("the text holds more than 10000 cards; the rest were left out"));
}

TEST(ZVCardWriter, WritesFoldedLinesThatReadBackTheSame)
{
    ZVCard card;
    card.version = "4.0";
    // 8 bytes of Latin text and 60 characters of three bytes each make a value of 188 bytes, so
    // cuts are likely to fall inside a character if the writer counts bytes alone.
    card.properties << ZVCardProperty("FN", QString::fromUtf8("Ümlaut ") + QString(60, QChar(0x65E5)));
    ZVCardProperty email("EMAIL", "a@example.org");
    email.group = "item1";
    // Each value holds something that would break a bare parameter: a semicolon, a quote, a line
    // end, and the caret, which is itself the escape character of 4.0.
    email.parameters << ZVCardParameter{"TYPE", {"work", "x;y"}} << ZVCardParameter{"LABEL", {"say \"hi\"\n^"}};
    card.properties << email << ZVCardProperty("NOTE", "two\nlines, with; marks\\");
    const QByteArray text = ZVCardWriter::data(card);
    for (const QByteArray &line : text.split('\n')) {
        // The text ends with a line end, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(line.endsWith('\r'));
        // The split took the LF; the CR still there is not counted against the bound.
        EXPECT_LE(line.size() - 1, ZVCardWriter::maxLineBytes);
        // A cut never splits a UTF-8 sequence: every physical line decodes.
        QStringDecoder decoder(QStringDecoder::Utf8);
        (void)decoder.decode(line);
        // The CR at the end matters: a decoder keeps an unfinished sequence waiting for more
        // bytes, and reports the error when a byte that does not continue it follows.
        EXPECT_FALSE(decoder.hasError());
    }
    const QList<ZVCard> back = read(text);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].properties, card.properties);
    EXPECT_EQ(back[0].text("NOTE"), "two\nlines, with; marks\\");

    // A 3.0 card has no escapes in parameters: quotes and line ends are
    // replaced, and what is read back is stable from then on.
    card.version = "3.0";
    const QList<ZVCard> old = read(ZVCardWriter::data(card));
    ASSERT_EQ(old.size(), 1);
    // Double quotes became single ones and the line end a space, while the caret stays, as it
    // escapes nothing in 3.0.
    EXPECT_EQ(old[0].property("EMAIL")->parameterValues("LABEL"), QStringList({"say 'hi' ^"}));
    // The replaced value has nothing left to replace, so writing it again gives the same bytes.
    EXPECT_EQ(ZVCardWriter::data(old[0]), ZVCardWriter::data(card));
}
