/*
 * Tests how property lists are read, written and checked as QVariant trees in XML, binary and text
 * form. Trees go out through toData and come back through fromData, which works out the format
 * from the bytes and can report it through a pointer. Hand-made XML, text and binary input covers
 * notations and damage that the round trips do not reach. Failures are told apart by exception
 * name: one for bytes that do not parse, one for values that cannot be written, one for files that
 * cannot be read. Most error tests are tables that run through one loop.
 */
#include "Platform/plist/ZPropertyList.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

using Format = ZPropertyList::Format;

// Reading the bytes fails with NSParseErrorException whose reason holds the part.
void expectParseError(const QByteArray &bytes, const char *reasonPart)
{
    try {
        ZPropertyList::fromData(bytes);
        // Reached only when reading succeeded. It records the failure without leaving the test, so
        // the remaining cases of a table still run.
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSParseErrorException);
        EXPECT_TRUE(e.reason().contains(QLatin1String(reasonPart))) << e.what();
    }
}

// Seconds count from the start of 2001 in UTC, and negative values lie before it: date(-100.0) is
// in the last minutes of 2000.
QVariant date(double sinceReference)
{
    return QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(sinceReference));
}

// Every type, nested, with the awkward values of each.
QVariantMap everyType()
{
    // The tree has to survive both writers, so it keeps to what both can carry: dates fall on
    // whole seconds because XML drops fractions, and integers stay within the signed range because
    // binary refuses larger ones. The first data value has an explicit length of 10, as its
    // leading zero byte would otherwise end it. The 200 byte value is longer than the 14 bytes
    // whose count fits into a binary marker, so it needs a separate length.
    return QVariantMap{
        {QStringLiteral("string"), QStringLiteral("h\u00e9llo <&> \"quoted\"\r\n\ttab \U0001F600")},
        {QStringLiteral("empty string"), QString()},
        {QStringLiteral("integer"), qint64(42)},
        {QStringLiteral("negative"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("largest signed"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("negative real"), -2.5e-300},
        {QStringLiteral("whole real"), 2.0},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff binary", 10)},
        {QStringLiteral("long data"), QByteArray(200, '\x5a')},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("date"), date(732103613.0)},
        {QStringLiteral("date before 2001"), date(-86400.0 * 365 * 20)},
        {QStringLiteral("date a moment before 2001"), date(-100.0)},
        {QStringLiteral("empty dict"), QVariantMap()},
        {QStringLiteral("empty array"), QVariantList()},
        {QStringLiteral("nested"),
         QVariantList{QVariantMap{{QStringLiteral("k"), QVariantList{1LL, QStringLiteral("x")}},
                                  {QString(), QStringLiteral("empty key")}},
                      QVariantList{QVariantList{}}}},
    };
}

} // namespace

TEST(ZPropertyList, RoundTripsEveryTypeInBothForms)
{
    const QVariant tree = everyType();
    for (Format format : {Format::XML, Format::Binary}) {
        SCOPED_TRACE(format == Format::XML ? "XML" : "binary");
        const QByteArray bytes = ZPropertyList::toData(tree, format);
        // Starts as the other format, so the check fails if fromData leaves the variable
        // untouched.
        Format detected = format == Format::XML ? Format::Binary : Format::XML;
        const QVariant back = ZPropertyList::fromData(bytes, &detected);
        EXPECT_EQ(detected, format);
        EXPECT_EQ(back, tree);
        // QVariant compares numbers by value, so 2 and 2.0 would pass as equal above. The type ids
        // have to be checked on their own.
        const QVariantMap map = back.toMap();
        // Types stay distinct: integers are not reals, dates are not texts.
        EXPECT_EQ(map.value(QStringLiteral("integer")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(map.value(QStringLiteral("whole real")).typeId(), QMetaType::Double);
        EXPECT_EQ(map.value(QStringLiteral("yes")).typeId(), QMetaType::Bool);
        EXPECT_EQ(map.value(QStringLiteral("data")).typeId(), QMetaType::QByteArray);
        EXPECT_EQ(map.value(QStringLiteral("date")).metaType(), QMetaType::fromType<ZDate>());
    }
}

TEST(ZPropertyList, XMLKeepsWhatOnlyItsOwnWriterCanCarry)
{
    // Values beyond the binary writer: unsigned integers above the signed
    // range and far dates.
    const QVariant tree = QVariantList{std::numeric_limits<quint64>::max(),
                                       date(4e9),
                                       date(-7e10),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity()};
    const QVariant back = ZPropertyList::fromData(ZPropertyList::toData(tree, Format::XML));
    EXPECT_EQ(back, tree);
    // 18446744073709551615 does not fit into qint64, so it comes back unsigned, while the 42 of
    // the round trip comes back as LongLong.
    EXPECT_EQ(back.toList().first().typeId(), QMetaType::ULongLong);
    // NaN is not equal to itself and would break the comparison of the tree, so it is read back
    // separately.
    const QVariant nan = ZPropertyList::fromData(
        ZPropertyList::toData(std::numeric_limits<double>::quiet_NaN(), Format::XML));
    EXPECT_TRUE(std::isnan(nan.toDouble()));
}

TEST(ZPropertyList, XMLDatesAreWrittenInWholeSecondsAndReadWithFractions)
{
    // Other readers of the XML form refuse a fraction of a second, so the
    // writer rounds down as the platform's writer does; binary keeps it.
    struct Case {
        const char *name;
        double sinceReference;
        QByteArray written;
        // Seconds since the reference date that are left after one trip through XML.
        double readBack;
    } cases[] = {
        {"a quarter past", 0.25, "<date>2001-01-01T00:00:00Z</date>", 0},
        {"before the reference date", -0.75, "<date>2000-12-31T23:59:59Z</date>", -1},
        {"three quarters into a second", 59.75, "<date>2001-01-01T00:00:59Z</date>", 59},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml = ZPropertyList::toData(date(c.sinceReference), Format::XML);
        EXPECT_TRUE(xml.contains(c.written)) << xml.constData();
        // Rounding goes down and not towards zero: -0.75 becomes -1, the second 23:59:59 that
        // contains it. Cutting off the fraction would give 0 and move the date into 2001.
        EXPECT_EQ(ZPropertyList::fromData(xml), date(c.readBack));
        EXPECT_EQ(ZPropertyList::fromData(ZPropertyList::toData(date(c.sinceReference), Format::Binary)),
                  date(c.sinceReference));
    }
    // Reading takes more than writing gives: a fraction in the text is kept, though the XML writer
    // would have dropped it.
    EXPECT_EQ(ZPropertyList::fromData("<date>2001-01-01T00:00:01.5Z</date>"), date(1.5));
}

TEST(ZPropertyList, ReadsWhatOtherWritersProduce)
{
    // Gathers notations that a reader has to cope with: blanks around a number, hexadecimal, an
    // exponent, Base64 split over lines, CDATA beside character references and a self-closing
    // element. The DOCTYPE names a host that cannot resolve, so parsing has to do without the DTD.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://example.invalid/x.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n"
        "  <!-- a comment -->\n"
        "  <key>hex</key><integer> 0x1F </integer>\n"
        "  <key>big</key><integer>18446744073709551615</integer>\n"
        "  <key>real</key><real>-1E3</real>\n"
        "  <key>date</key><date>2001-01-01T00:00:00Z</date>\n"
        "  <key>data</key><data>\n    AAEC\n    /w==\n  </data>\n"
        "  <key>cdata</key><string><![CDATA[a<b]]> &amp; &#x41;</string>\n"
        "  <key>empty</key><string/>\n"
        "</dict></plist>\n";
    const QVariantMap map = ZPropertyList::fromData(xml).toMap();
    // Without the blanks, 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(map.value(QStringLiteral("hex")), QVariant(qint64(31)));
    EXPECT_EQ(map.value(QStringLiteral("big")), QVariant(std::numeric_limits<quint64>::max()));
    EXPECT_EQ(map.value(QStringLiteral("real")), QVariant(-1000.0));
    EXPECT_EQ(map.value(QStringLiteral("date")), date(0));
    // AAEC stands for 00 01 02 and /w== for ff, joined across the line break. The length is given
    // because the bytes start with a zero.
    EXPECT_EQ(map.value(QStringLiteral("data")), QVariant(QByteArray("\x00\x01\x02\xff", 4)));
    // The CDATA part and the text after it form one string, in which the reference &#x41; has
    // become A.
    EXPECT_EQ(map.value(QStringLiteral("cdata")), QVariant(QStringLiteral("a<b & A")));
    EXPECT_EQ(map.value(QStringLiteral("empty")), QVariant(QString()));
    // A bare value without the <plist> wrapper is read as well.
    EXPECT_EQ(ZPropertyList::fromData("<string>x</string>"), QVariant(QStringLiteral("x")));
}

TEST(ZPropertyList, MalformedInputIsAClearParseError)
{
    const QByteArray xml = ZPropertyList::toData(everyType(), Format::XML);
    const QByteArray binary = ZPropertyList::toData(everyType(), Format::Binary);
    // Opens 100000 arrays and closes none. The reader must give up at its depth limit, before it
    // gets to the end of the input, where the missing end tags would be the complaint.
    QByteArray deepXML;
    for (int i = 0; i < 100000; ++i)
        deepXML += "<array>";
    QByteArray cyclic = binary;
    struct Case {
        const char *name;
        QByteArray bytes;
        // Just a part of the reason, so the wording around it can change without touching the
        // table.
        const char *reasonPart;
    };
    // The two integer limits are missed by one: 18446744073709551616 is 2^64, one above the
    // largest quint64, and -9223372036854775809 is one below the smallest qint64. The truncated
    // rows cut a valid list in half. The row with only the binary header has the eight opening
    // bytes but no trailer to find the objects by.
    const Case cases[] = {
        {"empty", QByteArray(), "the input is empty"},
        {"garbage", "this is not a property list", "malformed property list"},
        {"truncated XML", xml.left(xml.size() / 2), "malformed property list"},
        {"truncated binary", binary.left(binary.size() / 2), "malformed property list"},
        {"binary header only", "bplist00", "not a binary property list"},
        {"unknown element", "<plist><thing/></plist>", "unknown element <thing>"},
        {"key outside dict", "<plist><array><key>a</key></array></plist>", "<key>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>", "without a <key>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>", "without a value"},
        {"two roots", "<plist><true/><false/></plist>", "more than one"},
        {"integer with text", "<integer>12abc</integer>", "not an integer"},
        {"integer too large", "<integer>18446744073709551616</integer>", "out of range"},
        {"integer too small", "<integer>-9223372036854775809</integer>", "out of range"},
        {"empty integer", "<integer></integer>", "not an integer"},
        {"real with text", "<real>1.5x</real>", "not a real"},
        {"bad date", "<date>2001-13-01T00:00:00Z</date>", "not a date"},
        {"date without zone", "<date>2001-01-01T00:00:00</date>", "not a date"},
        {"bad base64", "<data>!!!!</data>", "Base64"},
        {"text in boolean", "<true>yes</true>", "boolean"},
        {"element in string", "<string><b/></string>", "malformed"},
        {"stray text", "<plist>hello<true/></plist>", "text outside"},
        {"deep nesting", deepXML, "nested too deeply"},
        {"undeclared entity", "<string>&nope;</string>", "malformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectParseError(c.bytes, c.reasonPart);
    }
}

namespace {

// A binary property list of the given objects (each its encoded bytes, with
// references one byte wide), the top object being the first.
QByteArray binaryList(const QList<QByteArray> &objects)
{
    QByteArray out = "bplist00";
    QList<int> offsets;
    for (const QByteArray &o : objects) {
        // Offsets count from the start of the file, so the first object is at 8, right after the
        // header.
        offsets << int(out.size());
        out += o;
    }
    const qint64 table = out.size();
    // Each offset goes out as two bytes, high byte first: 300 becomes 01 2C. The objects must
    // therefore start below 65536.
    for (int offset : offsets)
        out += char(offset >> 8), out += char(offset);
    // The trailer is 32 bytes long: six zeros, the width of an offset (2), the width of a
    // reference (1), then three 64-bit numbers with the high byte first. These are the object
    // count, the index of the top object and the position of the offset table. Changing how
    // offsets are written above means changing the first width too.
    QByteArray trailer(6, '\0');
    trailer += char(2);
    trailer += char(1);
    for (qint64 v : {qint64(objects.size()), qint64(0), table}) {
        for (int shift = 56; shift >= 0; shift -= 8)
            trailer += char(v >> shift);
    }
    return out + trailer;
}

} // namespace

TEST(ZPropertyList, HostileBinaryStructureIsRefused)
{
    // Each array holds the next twice: read once per object it is cheap, but
    // the tree it stands for doubles per level, and writing it back or
    // walking it never ends. Writers share only scalars, so a tree larger
    // than its file is refused; shared scalars and a little shared structure
    // still read.
    QList<QByteArray> doubling;
    // A2 marks an array of two, and object i names object i + 1 twice. Sixty levels thus stand for
    // 2^60 leaves, while the file takes 343 bytes.
    for (int i = 0; i < 60; ++i)
        doubling << QByteArray("\xA2") + char(i + 1) + char(i + 1);
    doubling << QByteArray("\x09", 1);
    // A8 is an array of eight references, here all to the one string "x". Sharing a scalar like
    // this is ordinary and must be read.
    QList<QByteArray> sharedScalars{QByteArray("\xA8\x01\x01\x01\x01\x01\x01\x01\x01", 9),
                                    QByteArray("\x51x", 2)};
    EXPECT_EQ(ZPropertyList::fromData(binaryList(sharedScalars)).toList().size(), 8);
    // Object 0 holds object 1 twice, and object 1 holds the value true. The shared inner array is
    // read as two equal lists, since the tree stays small.
    const QVariant shared = ZPropertyList::fromData(
        binaryList({QByteArray("\xA2\x01\x01", 3), QByteArray("\xA1\x02", 2), QByteArray("\x09", 1)}));
    EXPECT_EQ(shared, QVariant(QVariantList{QVariantList{true}, QVariantList{true}}));

    QList<QByteArray> deep;
    for (int i = 0; i < 250; ++i)
        deep << QByteArray("\xA1") + char(i + 1);
    deep << QByteArray("\xA0", 1);
    QByteArray deepList = binaryList(deep);

    struct Case {
        const char *name;
        QByteArray bytes;
        const char *reasonPart;
    };
    // The bytes follow the binary format. A1 00 is an array whose one reference is its own index,
    // and A1 07 points at object 7 of a list with one object. 4F 13 announces data whose length
    // follows in eight bytes, here far more than the file holds. D1 01 01 is a dictionary that
    // uses object 1, the integer 5, as its key.
    const Case cases[] = {
        {"array holding itself", binaryList({QByteArray("\xA1\x00", 2)}), "contains itself"},
        {"reference past the objects", binaryList({QByteArray("\xA1\x07", 2)}), "missing object"},
        {"count past the end",
         binaryList({QByteArray("\x4F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)}), "past its area"},
        {"key that is not a string",
         binaryList({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x05", 2)}), "key is not"},
        {"null object", binaryList({QByteArray("\x00", 1)}), "no value"},
        {"unknown type", binaryList({QByteArray("\x70", 1)}), "unknown object"},
        {"containers shared to double per level", binaryList(doubling), "larger than the file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectParseError(c.bytes, c.reasonPart);
    }
    // Every cut and every damaged byte of a valid list fails cleanly or reads.
    for (Format format : {Format::XML, Format::Binary}) {
        const QByteArray valid = ZPropertyList::toData(everyType(), format);
        for (qsizetype i = 0; i < valid.size(); ++i) {
            QByteArray damaged = valid;
            // XOR with a value other than zero changes the byte whatever it held, so no round
            // tests the valid list by accident.
            damaged[i] = char(damaged[i] ^ 0x5A);
            // The cut runs from no bytes at all up to one byte short of the whole list.
            for (const QByteArray &bytes : {damaged, valid.left(i)}) {
                try {
                    // The result is not looked at, because a damaged list may still happen to
                    // read. What counts is the kind of exception when it does not.
                    ZPropertyList::fromData(bytes);
                } catch (const ZException &e) {
                    EXPECT_EQ(e.name(), NSParseErrorException);
                }
            }
        }
    }
}

TEST(ZPropertyList, RefusesValuesWithoutAPropertyListForm)
{
    struct Case {
        const char *name;
        QVariant value;
        // Decides the outcome for some rows: the largest quint64 and the date 4e9 are refused for
        // binary, while an earlier test writes both as XML.
        Format format;
    };
    // Starts with one empty list and wraps it maxNestingDepth times, which gives one level more
    // than that number.
    QVariant tooDeep = QVariantList();
    for (int i = 0; i < ZPropertyList::maxNestingDepth; ++i)
        tooDeep = QVariantList{tooDeep};
    // The text rows differ by format too: U+0001 and a lone surrogate are not characters that XML
    // 1.0 can hold, while the NUL row is about the binary writer.
    const Case cases[] = {
        {"empty value", QVariant(), Format::XML},
        {"url inside a list", QVariantList{QVariant(QUrl(QStringLiteral("x:y")))}, Format::XML},
        {"control character", QStringLiteral("a\x01"), Format::XML},
        {"lone surrogate", QString(QChar(0xD800)), Format::XML},
        {"NUL in binary", QString(QChar(0)), Format::Binary},
        {"unsigned beyond signed in binary", std::numeric_limits<quint64>::max(), Format::Binary},
        {"far date in binary", date(4e9), Format::Binary},
        {"too deep", tooDeep, Format::XML},
        {"too deep binary", tooDeep, Format::Binary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Calling validate directly shows the refusal without producing any bytes.
            ZPropertyList::validate(c.value, c.format);
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
        }
    }
}

TEST(ZPropertyList, WritesFilesAtomicallyWithTheGivenMode)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("a.plist"));
    const QVariant tree = everyType();
    ZPropertyList::writeFile(tree, path, Format::XML);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // No mode was passed to writeFile, so this is its default: read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ZPropertyList::Format format = Format::Binary;
    EXPECT_EQ(ZPropertyList::readFile(path, &format), tree);
    EXPECT_EQ(format, Format::XML);

    // A failed write leaves the old file as it was.
    EXPECT_THROW(ZPropertyList::writeFile(QVariant(), path, Format::XML), ZException);
    EXPECT_EQ(ZPropertyList::readFile(path), tree);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.plist")});

    try {
        ZPropertyList::readFile(dir.filePath(QStringLiteral("missing.plist")));
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSFileHandleOperationException);
        // The path travels in the user info, so a caller can name the file without taking the
        // reason apart.
        EXPECT_EQ(e.userInfo().value(QStringLiteral("NSFilePath")).toString(),
                  dir.filePath(QStringLiteral("missing.plist")));
    }
    QFile broken(dir.filePath(QStringLiteral("broken.plist")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file can be read but its dictionary is never closed, which separates the parse error
    // expected here from the file error above.
    broken.write("<plist><dict><key>a</key>");
    broken.close();
    try {
        ZPropertyList::readFile(broken.fileName());
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSParseErrorException);
        // readFile puts the path in front of the parser's reason, as the bytes alone do not tell
        // which file was bad.
        EXPECT_TRUE(e.reason().startsWith(broken.fileName())) << e.what();
    }
}

TEST(ZPropertyList, ReadsStringsFiles)
{
    // What the Keymap pane writes: one entry a line, no braces.
    const QByteArray strings = "// Key bindings\n"
                               "\"^A\" = \"selectAll:\";\n"
                               "\"\\\"\" = \"quote:\";\n"
                               "\"~\\\\\" = \"back\\\\slash:\";\n"
                               "\"same\";\n"
                               "plain = ( a, { b = c; } );\n";
    Format format = Format::XML;
    const QVariantMap map = ZPropertyList::fromData(strings, &format).toMap();
    EXPECT_EQ(format, Format::Text);
    // Two layers of escapes apply: the C++ literal turns four backslashes into two, and the text
    // reader turns those into one. An entry with no equals sign, such as "same", has its key as
    // its value. Unquoted words are read as strings, also inside the nested list and dictionary.
    EXPECT_EQ(map, (QVariantMap{{QStringLiteral("^A"), QStringLiteral("selectAll:")},
                                {QStringLiteral("\""), QStringLiteral("quote:")},
                                {QStringLiteral("~\\"), QStringLiteral("back\\slash:")},
                                {QStringLiteral("same"), QStringLiteral("same")},
                                {QStringLiteral("plain"),
                                 QVariantList{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QStringLiteral("c")}}}}}));
    // Starting with the first quoted key, and with no entries at all.
    EXPECT_EQ(ZPropertyList::fromData("\"j\" = \"next:\";").toMap().value(QStringLiteral("j")),
              QVariant(QStringLiteral("next:")));
    // Comments without an entry count as an empty strings file and not as the empty input that is
    // refused elsewhere.
    const QVariant empty = ZPropertyList::fromData("// no bindings\n");
    EXPECT_EQ(empty.typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(empty.toMap().isEmpty());
    // A lone quoted string is still a string, not a strings file.
    EXPECT_EQ(ZPropertyList::fromData("\"x\""), QVariant(QStringLiteral("x")));
}

TEST(ZPropertyList, ReadsTheTextForm)
{
    // Covers the freedoms of the text form: both kinds of comment, words without quotes, a comma
    // after the last list item and a last entry without its semicolon.
    const QByteArray keyBindings =
        "// Key bindings of the main window\n"
        "{\n"
        "    \"^$UpArrow\" = \"selectPreviousThread:\";\n"
        "    j = nextMessage:; /* unquoted */\n"
        "    \"\\U2318q\\t\\101\\\"\" = \"\";\n"
        "    list = ( a, \"b c\", (), {}, <0fbd 77>, );\n"
        "    last = x\n"
        "}\n";
    Format format = Format::XML;
    const QVariant tree = ZPropertyList::fromData(keyBindings, &format);
    EXPECT_EQ(format, Format::Text);
    const QVariantMap map = tree.toMap();
    EXPECT_EQ(map.value("^$UpArrow"), QVariant(QStringLiteral("selectPreviousThread:")));
    EXPECT_EQ(map.value("j"), QVariant(QStringLiteral("nextMessage:")));
    // Each escape becomes one character: \U takes four hexadecimal digits, \t is a tab, and \101
    // is octal for 64 + 1 = 65, the letter A.
    EXPECT_EQ(map.value(QStringLiteral("\u2318q\tA\"")), QVariant(QString(QLatin1String(""))));
    // The closing comma adds no sixth item, and the blank inside the data brackets is skipped.
    EXPECT_EQ(map.value("list"), QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b c"),
                                                       QVariantList{}, QVariantMap{},
                                                       QByteArray("\x0f\xbd\x77")}));
    // Inside braces the last semicolon may be left out. A strings file without braces has no such
    // freedom, as a row of the table below shows.
    EXPECT_EQ(map.value("last"), QVariant(QStringLiteral("x")));
    // The three leading bytes are the UTF-8 byte order mark, which is skipped. The 1 comes back as
    // a string and not as an integer.
    EXPECT_EQ(ZPropertyList::fromData("\xEF\xBB\xBF(1)"), QVariant(QVariantList{QStringLiteral("1")}));
    // The text form can be read but not written, even for a tree that came from it.
    EXPECT_THROW(ZPropertyList::toData(tree, Format::Text), ZException);

    QByteArray deep;
    // Gives maxNestingDepth + 1 open lists, one above the limit. The depth has to be reported
    // before the missing end is noticed.
    for (int i = 0; i <= ZPropertyList::maxNestingDepth; ++i)
        deep += '(';
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *reasonPart;
    };
    // Positions count from 1 and name the place where the expected part is missing. In the
    // "position" row the second line is two blanks, a, a blank, the equals sign, a blank and the
    // semicolon, which puts the semicolon at column 7. The data row with three digits fails
    // because two digits make a byte.
    const Case cases[] = {
        {"unclosed dictionary", "{ a = b;", "unexpected end"},
        {"missing equals", "{ a b; }", "\"=\" expected"},
        {"missing semicolon", "{ a = b c = d; }", "\";\" expected"},
        {"key that is no string", "{ (a) = b; }", "dictionary key expected"},
        {"missing comma", "( a b )", "\",\" or \")\" expected"},
        {"unterminated string", "( \"abc", "unterminated string"},
        {"bad unicode escape", "( \"\\U12g4\" )", "bad \\U escape"},
        {"odd data", "( <abc> )", "odd number"},
        {"bad data", "( <xy> )", "bad character in data"},
        {"unterminated comment", "( a /* )", "unterminated comment"},
        {"text after the value", "( a ) b", "text after the value"},
        {"stray character", "( a, ^ )", "value expected"},
        {"not UTF-8", "( \"\xff\" )", "not UTF-8"},
        {"deep nesting", deep, "nested too deeply"},
        {"position", "{\n  a = ;\n}", "line 2, column 7"},
        {"strings file closed by a brace", "\"a\" = \"b\"; }", "dictionary key expected"},
        {"strings file without the last semicolon", "\"a\" = \"b\";\n\"c\" = \"d\"", "unexpected end"},
        {"strings file entry without value", "\"a\" = \"b\";\n\"c\" = ;", "value expected"},
        {"strings file cut in a key", "\"a\" = \"b\";\n\"^", "unterminated string"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectParseError(c.bytes, c.reasonPart);
    }
}
