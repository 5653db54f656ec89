// The appearance settings of the three views: their defaults in empty
// settings, stored sections read as a whole, quote colours by depth, fonts,
// and the style sheet written for the web views.
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZArchivedColor.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "ZAppKit/extensions/ZColorExtensions.h"
#include "ZAppKit/extensions/ZFontExtensions.h"
#include "ZSettingsTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>

namespace {

// The place where the viewer settings are expected to write their sheet;
// StyleSheetIsWrittenOnFirstRequestWithTheCurrentValues checks that the location handed out is
// this very path.
QString viewerStyleSheetPath()
{
    return ZTemporaryFolderPath() + QStringLiteral("/userStyleSheet.css");
}

// Gives a null string when the file cannot be opened, so a test that looks for a rule in an
// unwritten sheet fails on its expectation. Latin-1 is enough because the rules looked for are
// plain ASCII.
QString readViewerStyleSheet()
{
    QFile file(viewerStyleSheetPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The sheet sits on disk at a fixed path, apart from the settings. It is removed before and after
// each test, since a sheet left by one test would break the check that no file exists before a web
// view asks.
class ZViewPropertyTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        QFile::remove(viewerStyleSheetPath());
    }
    void TearDown() override
    {
        // The mirror image of SetUp: the sheet goes while the base fixture's settings still stand,
        // then the base cleans up.
        QFile::remove(viewerStyleSheetPath());
        ZSettingsTest::TearDown();
    }
};

// The getters answer with defaults that they compute when a key is absent. The last expectation
// shows the other side of this: after all these reads the four sections are still empty maps, so a
// later change of a default reaches users who never set the value.
TEST_F(ZViewPropertyTest, EmptySettingsGiveTheDefaultsOfEveryView)
{
    const auto view = std::make_shared<ZViewProperty>();
    const auto tree = view->folderTreeProperty();
    const auto table = view->messageTableProperty();
    const auto viewer = view->messageViewerProperty();
    EXPECT_TRUE(tree->usesBoldFontForUnread());
    EXPECT_FALSE(tree->usesColorFontForUnread());
    EXPECT_FALSE(table->drawsGrid());
    EXPECT_TRUE(table->usesColorFontForRemote());
    // Compared with the system colour functions and not with fixed values, so the test holds under
    // whatever palette the desktop has.
    EXPECT_EQ(table->foregroundColorForRemote(), ostrel::systemDisabledTextColor());
    EXPECT_EQ(table->gridColor(), ostrel::systemGridColor());
    EXPECT_EQ(viewer->foregroundColor(), ostrel::systemTextColor());
    EXPECT_TRUE(viewer->usesFixedPitchFontForPlainText());
    EXPECT_EQ(viewer->linkColor(), QColor(Qt::blue));
    EXPECT_TRUE(viewer->underlinesLinks());
    EXPECT_EQ(viewer->imageMaxWidth(), QStringLiteral("100%"));
    EXPECT_EQ(viewer->quoteCharacters(), QStringLiteral(">"));
    EXPECT_TRUE(viewer->quoteCharacterSet().characterIsMember(u'>'));
    EXPECT_EQ(viewer->tabWidth(), 4u);
    EXPECT_EQ(viewer->lineSpacingMultiple(), 0.25);
    EXPECT_EQ(view->properties(), (QVariantMap{{QStringLiteral("General"), QVariantMap()},
                                               {QStringLiteral("FolderList"), QVariantMap()},
                                               {QStringLiteral("MessageList"), QVariantMap()},
                                               {QStringLiteral("MessageViewer"), QVariantMap()}}))
        << "defaults are never stored";
}

TEST_F(ZViewPropertyTest, StoredSectionsAreReadAndSavedWhole)
{
    // Three kinds of stored section at once: one with a key the program does not know, one that
    // sets a single key, and one that is text where a dictionary belongs.
    defaults().setObject(
        QVariantMap{{QStringLiteral("General"), QVariantMap{{QStringLiteral("Unknown"), 1}}},
                    {QStringLiteral("MessageList"),
                     QVariantMap{{QStringLiteral("UseBoldFontForUnread"), false}}},
                    {QStringLiteral("FolderList"), QStringLiteral("not a dictionary")}},
        QStringLiteral("ViewProperty"));
    const auto view = std::make_shared<ZViewProperty>();
    EXPECT_FALSE(view->messageTableProperty()->usesBoldFontForUnread());
    EXPECT_FALSE(view->messageTableProperty()->drawsGrid())
        << "a key the section lacks keeps its default";
    // A section of the wrong type counts as empty, so the folder tree falls back to its default of
    // bold for unread.
    EXPECT_TRUE(view->folderTreeProperty()->usesBoldFontForUnread());

    // A setter changes the value in memory and marks the section modified. saveChanges on the
    // parent writes the sections out together and clears the mark.
    view->messageViewerProperty()->setTabWidth(8);
    EXPECT_TRUE(view->messageViewerProperty()->isModified());
    ASSERT_TRUE(view->saveChanges());
    EXPECT_FALSE(view->messageViewerProperty()->isModified());
    // Read back from the stored domain and not through the view, which would only show the values
    // in memory.
    const QVariantMap saved =
        defaults().persistentDomain().value(QStringLiteral("ViewProperty")).toMap();
    // The unknown key survives the save, because a section is kept and written as a whole and not
    // rebuilt from known keys.
    EXPECT_EQ(saved.value(QStringLiteral("General")).toMap().value(QStringLiteral("Unknown")),
              QVariant(1));
    EXPECT_EQ(saved.value(QStringLiteral("MessageViewer"))
                  .toMap()
                  .value(QStringLiteral("TabWidth"))
                  .toInt(),
              8);
    EXPECT_EQ(saved.value(QStringLiteral("FolderList")).toMap(), QVariantMap());
}

// Three colours are in use by default: blue, green and red. A depth from 1 up picks number (depth
// - 1) modulo 3, so 4 gives 0, blue, and 6 gives 2, red. Depth 0 is unquoted text in the ordinary
// text colour, and a negative depth has no valid colour.
TEST_F(ZViewPropertyTest, QuoteColoursRepeatByDepth)
{
    const auto viewer = std::make_shared<ZMessageViewerProperty>();
    const struct {
        qint64 depth;
        QColor expected;
    } cases[] = {
        {-1, QColor()}, {0, viewer->foregroundColor()},
        {1, Qt::blue},  {3, Qt::red},
        {4, Qt::blue},  {5, Qt::green},
        {6, Qt::red},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(viewer->colorForQuotedDepth(c.depth), c.expected);
    }

    // Right after the colours in use: a fourth colour joins them.
    viewer->setColor(Qt::yellow, 4);
    EXPECT_EQ(viewer->colorForQuotedDepth(4), QColor(Qt::yellow));
    // With four colours in use the cycle is four long: (5 - 1) modulo 4 is 0, which is blue again,
    // where three colours gave green.
    EXPECT_EQ(viewer->colorForQuotedDepth(5), QColor(Qt::blue));
    // Beyond them: stored, not used, and the sheet is left alone.
    ASSERT_TRUE(viewer->userStyleSheetLocation().isValid());
    const QString sheet = readViewerStyleSheet();
    viewer->setColor(Qt::cyan, 6);
    EXPECT_TRUE(viewer->properties().contains(QStringLiteral("ColorForQuotedDepth 6")));
    // Depth 6 does not touch the four colours in use, as depth 5 was never set. It still reads (6
    // - 1) modulo 4 = 1, green, and not the stored cyan.
    EXPECT_EQ(viewer->colorForQuotedDepth(6), QColor(Qt::green));
    EXPECT_EQ(readViewerStyleSheet(), sheet);
    // Removing a stored colour brings the default back.
    viewer->setColor(QColor(), 4);
    // The cycle is back to three colours, so depth 4 wraps to the first one.
    EXPECT_EQ(viewer->colorForQuotedDepth(4), QColor(Qt::blue));
}

// The setter refuses a proportional font silently: the font stays as it was and the settings are
// not marked modified. The rest of the test tries named families whose pitch is known, and a
// family that does not exist.
TEST_F(ZViewPropertyTest, FixedPitchFontTakesOnlyFixedPitchFonts)
{
    const auto viewer = std::make_shared<ZMessageViewerProperty>();
    const QFont before = viewer->fixedPitchFont();
    QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Some desktops use a fixed-pitch font for everything. The setter would rightly take it, and
    // the refusal could not be tested.
    if (QFontInfo(proportional).fixedPitch())
        GTEST_SKIP() << "the desktop's general font is fixed-pitch";
    viewer->setFixedPitchFont(proportional);
    EXPECT_FALSE(viewer->isModified());
    EXPECT_EQ(viewer->fixedPitchFont(), before);

    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(17);
    viewer->setFixedPitchFont(fixed);
    EXPECT_EQ(viewer->fixedPitchFontSize(), 17.0);

    // Fontconfig calls Noto Sans Mono dual-spaced; its glyphs say otherwise.
    // scripts/install-deps installs all three.
    const struct {
        const char *family;
        bool taken;
    } families[] = {{"Noto Sans Mono", true}, {"DejaVu Sans Mono", true}, {"DejaVu Sans", false}};
    for (const auto &f : families) {
        SCOPED_TRACE(f.family);
        const QString family = QString::fromLatin1(f.family);
        ASSERT_TRUE(QFontDatabase::families().contains(family)) << "not installed";
        // Puts a name in place that no row uses. Without it the family taken in one row would
        // still be set in the next, and a refusal would be hard to tell from a font kept.
        viewer->setFixedPitchFontName(QStringLiteral("Courier Nowhere"));
        viewer->setFixedPitchFont(QFont(family, 13));
        EXPECT_EQ(viewer->fixedPitchFontName() == family, f.taken);
        // The font lookup with the fixed-pitch mask has to give the same verdict as the setter, or
        // the two would disagree about which families may be chosen.
        EXPECT_EQ(zak::fontWithFamily(family, ZFixedPitchFontMask), f.taken);
    }

    // An unknown family is not substituted by something similar: the font falls back to the
    // desktop's general font.
    viewer->setFontName(QStringLiteral("No Such Family Anywhere"));
    EXPECT_EQ(viewer->font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

// The sheet is made lazily. A setter called before the first request writes nothing, the request
// writes the values then current, and from then on the setters write the file anew by themselves.
TEST_F(ZViewPropertyTest, StyleSheetIsWrittenOnFirstRequestWithTheCurrentValues)
{
    const auto viewer = std::make_shared<ZMessageViewerProperty>();
    viewer->setLinkColor(QColor(0x12, 0xab, 0xef));
    EXPECT_FALSE(QFileInfo::exists(viewerStyleSheetPath())) << "no file before a web view asks";

    const QUrl location = viewer->userStyleSheetLocation();
    ASSERT_TRUE(location.isLocalFile());
    EXPECT_EQ(location.toLocalFile(), viewerStyleSheetPath());
    // Qt's permission flags use one hex digit per class of user, so 0x0077 covers group and
    // others. It is not the octal 077 of chmod.
    EXPECT_EQ(QFileInfo(viewerStyleSheetPath()).permissions() & 0x0077, 0) << "private to the user";
    QString sheet = readViewerStyleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("#12abef;"))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("text-decoration: underline;")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("max-width: 100%;")));
    // Pure green is the default colour of the second quote depth; its absence further down shows
    // that the quote colours were dropped.
    EXPECT_TRUE(sheet.contains(QStringLiteral("#00ff00;")));

    // No new request for the location follows: the setter alone has to bring the file on disk up
    // to date.
    viewer->setUnderlinesLinks(false);
    EXPECT_TRUE(readViewerStyleSheet().contains(QStringLiteral("text-decoration: none;")));
    viewer->setUsesColorQuotedText(false);
    EXPECT_FALSE(readViewerStyleSheet().contains(QStringLiteral("#00ff00")));
}

TEST_F(ZViewPropertyTest, PlaceholdersAreReplacedAsWholeWords)
{
    const auto viewer = std::make_shared<ZMessageViewerProperty>();
    // Set in ascending order, so each colour comes right after those in use and joins them. After
    // the loop all ten depths have their own colour; in another order the later ones would be
    // stored but not used.
    for (qint64 depth = 4; depth <= 10; ++depth)
        viewer->setColor(QColor(int(depth) * 10, 0, 0), depth);
    // Depths 10 down to 1, so a replacement of depth 1 that ran into depth
    // 10 would show.
    QString quotes;
    // arg replaces both %1 in one go, so depth 10 adds "q10{#blockquote-color10} ".
    for (qint64 depth = 10; depth >= 1; --depth)
        quotes += QStringLiteral("q%1{#blockquote-color%1} ").arg(depth);
    const QString sheet = viewer->userStyleSheetWithTemplate(
        quotes + QStringLiteral(
                     "c{body-colorful} d{#body-color} e{#body-background-color} f{x-link-color}"));
    // Depth 10 has red 100, which is 64 in hex, and depth 9 has red 90, which is 5a. Had depth 1
    // been replaced inside "color10", the result would be blue's code followed by a stray 0.
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("q10{#640000} q9{#5a0000}")))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("q1{#0000ff}"))) << sheet.toStdString();
    // A placeholder that is part of a longer word stays as it is, whether the extra letters
    // follow, as in body-colorful, or precede, as in x-link-color. The template already holds the
    // "#", so the expected codes are compared without theirs.
    EXPECT_TRUE(
        sheet.endsWith(QStringLiteral("c{body-colorful} d{#%1} e{#%2} f{x-link-color}")
                           .arg(zak::ZAK_hexadecimalCode(viewer->foregroundColor()).mid(1),
                                zak::ZAK_hexadecimalCode(viewer->backgroundColor()).mid(1))))
        << sheet.toStdString();
}

} // namespace
