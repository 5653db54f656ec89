// Attributed strings of older archives: read as their characters, their
// runs and attribute dictionaries checked, nothing guessed.
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZCoding.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZArchivedAttributedString.h"
#include "TestSupport/ZTestExceptions.h"

#include <gtest/gtest.h>

namespace {

// Stands for a class of attribute values the reader does not know; its
// name is swapped for "NSFont" in the bytes.
class ZAtFnt : public ZObject, public ZCoding {
    Z_OBJECT(ZAtFnt)
public:
    void encodeWithCoder(ZArchiver &coder) const override { coder.encodeInt(12); }
    void initWithCoder(ZUnarchiver &coder) override { coder.decodeInt(); }
};

} // namespace

Z_DEFINE_CLASS(ZAtFnt, ZObject, 0) {}

namespace {

QByteArray archiveOf(const QString &text, QList<NSAttributedString::Run> runs, QList<QVariant> sets)
{
    auto attributed = std::make_shared<NSAttributedString>(text, std::move(runs), std::move(sets));
    return ZArchiver::archivedDataWithRootObject(
        QVariant(QVariantList{zVariant(attributed), QStringLiteral("after")}));
}

} // namespace

TEST(ZUnarchiver, ReadsAttributedStringsAsTheirCharacters)
{
    const QVariantMap bold{{QStringLiteral("ZBold"), true}};
    const QVariantMap link{{QStringLiteral("NSLink"), QStringLiteral("https://example.org")}};
    struct Case {
        const char *name;
        QString text;
        QList<NSAttributedString::Run> runs;
        QList<QVariant> sets;
        bool reads;
    } cases[] = {
        {"runs reusing a set", QStringLiteral("Grüße\nAnn"), {{1, 3}, {2, 3}, {1, 3}}, {bold, link}, true},
        {"empty string, no runs", QStringLiteral(""), {}, {}, true},
        {"an empty attribute set", QStringLiteral("ab"), {{1, 2}}, {QVariantMap()}, true},
        {"runs past the string", QStringLiteral("ab"), {{1, 3}}, {bold}, false},
        {"a run of no characters", QStringLiteral("ab"), {{1, 0}, {1, 2}}, {bold}, false},
        {"a set number skipped", QStringLiteral("ab"), {{2, 2}}, {bold, link}, false},
        {"attributes that are no dictionary", QStringLiteral("ab"), {{1, 2}}, {QStringLiteral("bold")}, false},
        {"nil attributes", QStringLiteral("ab"), {{1, 2}}, {QVariant()}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray archive = archiveOf(c.text, c.runs, c.sets);
        if (c.reads) {
            const QVariantList root = ZUnarchiver::unarchiveObjectWithData(archive).toList();
            EXPECT_EQ(root, (QVariantList{c.text, QStringLiteral("after")}));
        } else {
            EXPECT_EQ(zRaisedName([&] { ZUnarchiver::unarchiveObjectWithData(archive); }),
                      NSInvalidUnarchiveOperationException);
        }
    }
    // Runs that stop short leave the reader asking for more than there is.
    EXPECT_EQ(zRaisedName([&] {
                  ZUnarchiver::unarchiveObjectWithData(archiveOf(QStringLiteral("abc"), {{1, 2}}, {bold}));
              }),
              NSInvalidUnarchiveOperationException);
}

TEST(ZUnarchiver, ReadsAnAttributedStringWrittenByHand)
{
    // "ab\nc" in two runs, each with an empty dictionary, the second set's
    // class a reference: bytes laid out from the format, not by our writer
    // (also the fuzz seed "attributed-string").
    const QByteArray archive = QByteArray::fromHex(
        "040b73747265616d747970656481e803840140848484124e5341747472696275746564537472696e67008484084e534f626a65"
        "6374008592848484084e53537472696e67019484012b0461620a6386840269490102928484840c4e5344696374696f6e617279"
        "0094840169008697020292849899008686");
    EXPECT_EQ(ZUnarchiver::unarchiveObjectWithData(archive), QVariant(QStringLiteral("ab\nc")));
}

TEST(ZUnarchiver, RefusesAttributedStringsWithAttributesOfUnknownClasses)
{
    QByteArray archive = archiveOf(
        QStringLiteral("ab"), {{1, 2}},
        {QVariantMap{{QStringLiteral("NSFont"), zVariant(std::make_shared<ZAtFnt>())}}});
    ASSERT_TRUE(archive.contains("ZAtFnt"));
    archive.replace("ZAtFnt", "NSFont");
    QString reason;
    EXPECT_EQ(zRaisedName([&] { ZUnarchiver::unarchiveObjectWithData(archive); }, &reason),
              NSInvalidUnarchiveOperationException);
    EXPECT_TRUE(reason.contains(QStringLiteral("NSFont"))) << reason.toStdString();
}
