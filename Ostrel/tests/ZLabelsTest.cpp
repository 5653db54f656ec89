// The program's flag vocabulary (old stored names, IMAP keywords both ways,
// label numbers), the label search term and the labels settings with their
// menu items.
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZLabelTerm.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "ZAppKit/controls/ZLabelColors.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZSettingsTestSupport.h"

#include <QAction>
#include <QImage>

namespace {

// Checks that flag names, label numbers, the label search term and the label settings agree on
// what a label is. The suite's set-up prepares the flag names and keywords once, and the archive
// and keyword tests rely on that state. Most tests run a small table of cases, or send a value
// through an archive and compare what returns. Labels 1 to 7 are the settings' range, so 0, 8 and
// other outside values appear throughout as the edges.
class ZLabelsTest : public ZSettingsTest {
protected:
    // GoogleTest runs this once before the first test of the suite, not before each one. What the
    // two calls set up is therefore shared by all tests here and must not be changed by any of
    // them.
    static void SetUpTestSuite()
    {
        ostrel::initializeCorrectedUserFlags();
        ostrel::initializeIMAPUserFlagsAndKeywords();
    }
};

// Gives the message flags but no bytes, which is enough because the term is matched here by label
// alone. Seen is set each time, so a system flag is present that must not count as a label.
std::shared_ptr<ZMessage> labelledMessage(const QStringList &userFlags)
{
    auto message = std::make_shared<ZMessage>();
    message->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, userFlags));
    return message;
}

TEST_F(ZLabelsTest, StoredFlagsReadBackUnderTheirCurrentNames)
{
    // Two of the names are old ones. After the round trip \Forwarded has lost its backslash and
    // Displayed has become MDNSent, while the unknown name "mine" passes through unchanged.
    const auto stored = ZFlags::flagsWithSystemFlags(
        ZFlags::Seen,
        {QStringLiteral("\\Forwarded"), QStringLiteral("Displayed"), QStringLiteral("mine")});
    const auto read = zObject<ZFlags>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(stored)));
    ASSERT_TRUE(read);
    // The whole list is compared, so each new name must also stand in the place of the old one.
    EXPECT_EQ(read->userFlags(), (QStringList{QStringLiteral("Forwarded"),
                                              QStringLiteral("MDNSent"), QStringLiteral("mine")}));
    // Only exact names are renamed.
    const auto lower = ZFlags::flagsWithUserFlag(QStringLiteral("\\forwarded"));
    const auto kept = zObject<ZFlags>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(lower)));
    EXPECT_EQ(kept->userFlags(), QStringList{QStringLiteral("\\forwarded")});
}

TEST_F(ZLabelsTest, KeywordsTranslateBothWaysWithLabelsReversed)
{
    // The IMAP numbers run the other way: keyword 3 becomes label 8 - 3 = 5. The small l in
    // $label3 does not matter on this road, NonJunk is read as NotJunk, and a keyword without a
    // translation is kept as it came.
    const auto read =
        zimap::flagsWithBytes("(\\Seen $label3 NonJunk myflag)", ZIMAPKeywords::Replaced);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->systemFlags(), ZFlags::Seen);
    EXPECT_EQ(read->userFlags(), (QStringList{QStringLiteral("Label5"), QStringLiteral("NotJunk"),
                                              QStringLiteral("myflag")}));

    // Writing reverses again: Label1 gives $Label7 and Label7 gives $Label1. Label8 lies outside
    // the seven, so it keeps its number and just gains the dollar sign. Redirected goes out
    // without one.
    const struct {
        QStringList flags;
        QString expected;
    } writes[] = {
        {{QStringLiteral("Label1"), QStringLiteral("Redirected")},
         QStringLiteral("($Label7 Redirected)")},
        {{QStringLiteral("Label7"), QStringLiteral("Label8")}, QStringLiteral("($Label1 $Label8)")},
        {{QStringLiteral("MDNSent"), QStringLiteral("NotJunk")},
         QStringLiteral("($MDNSent $NotJunk)")},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.expected.toStdString());
        // System flags are 0 so that the list holds keywords alone. With null for the available
        // flags, none of the keywords is left out.
        EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*ZFlags::flagsWithSystemFlags(0, w.flags),
                                                         nullptr),
                  w.expected);
    }
}

TEST_F(ZLabelsTest, LabelNumbersAndTheirFlags)
{
    // Flags that are no label are passed over, so Junk before Label4 does not matter. Label8 still
    // reads as 8, Labelx has no number and gives 0, and label3 gives 0 because case counts here,
    // unlike in the IMAP keyword.
    const struct {
        QStringList flags;
        qint64 number;
    } numbers[] = {
        {{}, 0},
        {{QStringLiteral("Junk"), QStringLiteral("Label4"), QStringLiteral("Label2")}, 4},
        {{QStringLiteral("Label8")}, 8},
        {{QStringLiteral("Labelx")}, 0},
        {{QStringLiteral("label3")}, 0},
    };
    for (const auto &n : numbers) {
        SCOPED_TRACE(n.flags.join(' ').toStdString());
        EXPECT_EQ(ostrel::labelNumber(ZFlags::flagsWithSystemFlags(0, n.flags).get()), n.number);
    }
    // A null flags pointer is accepted and counts as unlabelled.
    EXPECT_EQ(ostrel::labelNumber(nullptr), 0);
    EXPECT_TRUE(ostrel::flagsWithLabelNumber(0)->isEmpty());
    // This direction is stricter than labelNumber: 8 can be read from a flag but is not turned
    // into one. Numbers outside 1 to 7 give an empty flags object, not null, so callers may use
    // the result directly.
    EXPECT_TRUE(ostrel::flagsWithLabelNumber(8)->isEmpty());
    EXPECT_TRUE(ostrel::flagsWithLabelNumber(-1)->isEmpty());
    EXPECT_EQ(ostrel::flagsWithLabelNumber(7)->userFlags(), QStringList{QStringLiteral("Label7")});
    EXPECT_EQ(ostrel::flagsWithLabelNumber(7)->systemFlags(), 0u);
}

TEST_F(ZLabelsTest, LabelTermMatchesByLabelAndComesBackFromItsArchive)
{
    // Junk is a user flag but no label, so this message must count as unlabelled.
    const auto unlabelled = labelledMessage({QStringLiteral("Junk")});
    const auto second = labelledMessage({QStringLiteral("Label2")});
    // Number 0 stands for "no label", and set false turns the answer round. For "some label" (0,
    // false) the Label2 message has number 2, not 0, so it matches, while the Junk message has 0
    // and does not.
    const struct {
        const char *name;
        qint64 number;
        bool set;
        bool matchesUnlabelled;
        bool matchesSecond;
    } cases[] = {
        {"no label", 0, true, true, false}, {"some label", 0, false, false, true},
        {"label 2", 2, true, false, true},  {"not label 2", 2, false, true, false},
        {"label 3", 3, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto term = ZLabelTerm::termWithNumber(c.number, c.set);
        EXPECT_EQ(term->number(), c.number);
        EXPECT_EQ(term->matchesMessage(unlabelled), c.matchesUnlabelled);
        EXPECT_EQ(term->matchesMessage(second), c.matchesSecond);

        // Both the number and the set value must survive the archive. If set were lost, "not label
        // 2" would come back as "label 2" and match the second message.
        const auto read = zObject<ZLabelTerm>(
            ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(term)));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->number(), c.number);
        EXPECT_EQ(read->set(), c.set);
        EXPECT_EQ(read->matchesMessage(second), c.matchesSecond);
    }
}

TEST_F(ZLabelsTest, LabelSettingsDefaultToTheDesktopsNamesAndGiveSevenMenuItems)
{
    const auto labels = std::make_shared<ZLabelsProperty>();
    // Numbers on either side of 1 to 7 give an invalid colour and a null name.
    EXPECT_FALSE(labels->colorForNumber(0).isValid());
    EXPECT_FALSE(labels->colorForNumber(8).isValid());
    EXPECT_TRUE(labels->nameForNumber(0).isNull());
    EXPECT_TRUE(labels->nameForNumber(8).isNull());
    EXPECT_TRUE(labels->usesColorForEntireRow());
    EXPECT_TRUE(labels->fillsBackground());

    QString red;
    // The desktop counts this label as 6 and the settings as 7. The expected name is asked from
    // the desktop, so the test does not depend on its wording.
    ASSERT_TRUE(PWLGetLabel(6, nullptr, &red));
    EXPECT_EQ(labels->nameForNumber(7), red) << "label 7 is named after the desktop's red label";
    EXPECT_EQ(labels->colorForNumber(3), QColor::fromRgbF(0.608f, 0.788f, 1.0f));

    QObject owner;
    const QList<QAction *> items = labels->labelMenuItemsWithAction(zsel("setLabel:"), &owner);
    ASSERT_EQ(items.size(), 7);
    // Labels count from 1 and the list from 0, so label 3 is at index 2. The tag carries the label
    // number, because all seven items share one action.
    for (qint16 number = 1; number <= 7; ++number) {
        SCOPED_TRACE(number);
        const QAction *item = items.at(number - 1);
        EXPECT_EQ(ostrel::menuItemTag(item), number);
        EXPECT_EQ(item->text(), labels->nameForNumber(number));
        EXPECT_EQ(ostrel::menuItemAction(item), zsel("setLabel:"));
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    // The picture is a 16 by 12 swatch: black at the opposite corners, the label's colour in the
    // middle. The colour is compared through rgb(), which reduces both sides to 8 bits a channel,
    // as QColor itself holds finer values than the image.
    const QImage image = labels->labelMenuItemImageForNumber(5).toImage();
    EXPECT_EQ(image.size(), QSize(16, 12));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(15, 11), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(8, 6).rgb(), labels->colorForNumber(5).rgb());

    // A name set for a label shows in its item; an equal name posts nothing.
    labels->setName(QStringLiteral("Urgent"), 2);
    // Index 1 is the item of label 2.
    EXPECT_EQ(labels->labelMenuItemsWithAction(zsel("setLabel:"), &owner).at(1)->text(),
              QStringLiteral("Urgent"));
    // Saving clears the modified state left by the first setName. Without it the check after the
    // second, equal setName would see the earlier change.
    EXPECT_TRUE(labels->saveChanges());
    labels->setName(QStringLiteral("Urgent"), 2);
    EXPECT_FALSE(labels->isModified());
}

} // namespace
