/*
 * Exercises the toolkit's helper functions against real Qt objects: colors, menus, combo boxes,
 * the clipboard, scroll areas, windows, labels, toolbars, sounds, icons and fonts. Each test
 * builds its own widgets on the stack, calls the helpers, and checks both the return value and the
 * state left in the widget. Table-driven tests wrap each row in SCOPED_TRACE so that a failure
 * names its row. Tests that depend on layout or focus wait for the window system first, because
 * showing and activating a window completes asynchronously. The clipboard and the test XDG folder
 * are shared by the whole process, so what is put there outlives the statement that wrote it.
 */
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/extensions/ZColorExtensions.h"
#include "ZAppKit/extensions/ZControlExtensions.h"
#include "ZAppKit/extensions/ZFontExtensions.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/extensions/ZMenuExtensions.h"
#include "ZAppKit/extensions/ZPasteboardExtensions.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/extensions/ZScalableView.h"
#include "ZAppKit/extensions/ZSoundExtensions.h"
#include "ZAppKit/extensions/ZToolbarExtensions.h"
#include "ZAppKit/extensions/ZViewExtensions.h"
#include "ZAppKit/extensions/ZWindowExtensions.h"
#include "ZAppKitTestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zak;

TEST(ZColorExtensions, HexadecimalCodes)
{
    EXPECT_EQ(ZAK_hexadecimalCode(QColor::fromRgbF(1, 0, 0)), QStringLiteral("#ff0000"));
    // 127, 255 and 63 are 7f, ff and 3f in hexadecimal; the alpha of 128 leaves no trace in the
    // code.
    EXPECT_EQ(ZAK_hexadecimalCode(QColor(127, 255, 63, 128)), QStringLiteral("#7fff3f"))
        << "components are cut, alpha is not written";
    // An invalid color gives a null string, which isNull tells apart from one that is merely
    // empty.
    EXPECT_TRUE(ZAK_hexadecimalCode(QColor()).isNull());

    struct Case {
        const char *code;
        bool valid;
        QColor color;
    };
    // A valid code is '#' plus six hexadecimal digits in either case. The rejected rows lack the
    // '#', have five or seven digits, or hold a wrong character; "#ffa0g1" and "#ff a0b" have the
    // right length of seven, so a length check alone would let them through.
    const Case cases[] = {
        {"#ff0000", true, QColor(255, 0, 0)},
        {"#FfA0b1", true, QColor(0xff, 0xa0, 0xb1)},
        {"ffa0b1", false, {}},
        {"#ffa0b", false, {}},
        {"#ffa0b1c", false, {}},
        {"#ffa0g1", false, {}},
        {"#ff a0b", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const QColor color = ZAK_colorWithHexadecimalCode(QString::fromLatin1(c.code));
        // ASSERT leaves the whole test at the first wrong validity, so later rows and the row
        // background check do not run then.
        ASSERT_EQ(color.isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(color.rgba(), c.color.rgba());
            // The writer produces lower case, so "#FfA0b1" comes back as "#ffa0b1" and the
            // expected code is lowered before comparing.
            EXPECT_EQ(ZAK_hexadecimalCode(color), QString::fromLatin1(c.code).toLower())
                << "a code read and written again is the same";
        }
    }
    EXPECT_EQ(ZAK_controlAlternatingRowBackgroundColors().size(), 2);
}

TEST(ZMenuExtensions, SmartRemovalLeavesNoStraySeparator)
{
    // Items are letters; "-" is a separator.
    struct Case {
        const char *name;
        const char *items;
        int remove;
        const char *after;
    };
    // Removing an item must not leave a separator at either end or two in a row. In "a-b-c",
    // taking out index 2 would leave "a--c", so one separator goes too and "a-c" remains; in
    // "a-b", taking out index 0 would leave "-b", which becomes "b".
    const Case cases[] = {
        {"only item between two separators", "a-b-c", 2, "a-c"},
        {"first item before a separator", "a-b", 0, "b"},
        {"last item after a separator", "a-b", 2, "a"},
        {"item inside a group", "ab-c", 1, "a-c"},
        {"a separator itself", "a-b", 1, "ab"},
        {"the only item", "a", 0, ""},
        {"first of two before a separator", "ab-c", 0, "b-c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMenu menu;
        // Builds the menu one action per character, so the index in the table counts separators as
        // well as items.
        for (const char *p = c.items; *p; ++p) {
            if (*p == '-')
                menu.addSeparator();
            else
                menu.addAction(QString(QLatin1Char(*p)));
        }
        ZAK_smartRemoveItemAtIndex(&menu, c.remove);
        QString after;
        for (const QAction *a : menu.actions())
            after += a->isSeparator() ? QStringLiteral("-") : a->text();
        EXPECT_EQ(after, QString::fromLatin1(c.after));
    }
    // An empty menu has no index 0, so even the lowest index must raise the range exception;
    // reaching ADD_FAILURE means nothing was thrown.
    QMenu menu;
    try {
        ZAK_smartRemoveItemAtIndex(&menu, 0);
        ADD_FAILURE() << "no range exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSRangeException);
    }

    QMenu top, sub;
    top.addAction(QStringLiteral("x"));
    // QMenu::addMenu returns the submenu's own menu action, so the lookup must give back this very
    // pointer.
    QAction *carrier = top.addMenu(&sub);
    top.addAction(QStringLiteral("y"));
    EXPECT_EQ(ZAK_itemWithSubmenu(&top, &sub), carrier);
    // The carrier starts at index 1, between "x" and "y"; an update that takes it out and appends
    // it again would leave it at index 2.
    forceUpdate(&top, carrier);
    EXPECT_EQ(top.actions().indexOf(carrier), 1) << "put back in its place";
}

TEST(ZPopUpExtensions, TagsAndRepresentedObjects)
{
    QComboBox popUp;
    EXPECT_EQ(ZAK_tagOfSelectedItem(&popUp), 0) << "an empty pop-up";
    for (int i = 0; i < 3; ++i) {
        // The second argument of addItem is stored under Qt::UserRole and serves as the
        // represented object; the tag goes under its own role, so the two do not overwrite each
        // other.
        popUp.addItem(QStringLiteral("Item %1").arg(i), QStringLiteral("object %1").arg(i));
        popUp.setItemData(i, 10 + i, ZTagRole);
    }
    // Tags run from 10 to 12, so tag 12 belongs to index 2. An unknown tag gives -1, the value Qt
    // uses for no index.
    EXPECT_EQ(ZAK_itemWithTag(&popUp, 12), 2);
    EXPECT_EQ(ZAK_itemWithTag(&popUp, 99), -1);
    EXPECT_TRUE(ZAK_selectItemWithTag(&popUp, 11));
    EXPECT_EQ(ZAK_tagOfSelectedItem(&popUp), 11);
    EXPECT_EQ(ZAK_representedObjectOfSelectedItem(&popUp).toString(), QStringLiteral("object 1"));
    // A failed search reports false and must leave the current index alone rather than clear it.
    EXPECT_FALSE(ZAK_selectItemWithRepresentedObject(&popUp, QStringLiteral("nobody")));
    EXPECT_EQ(popUp.currentIndex(), 1) << "the selection is kept";
    EXPECT_TRUE(ZAK_selectItemWithRepresentedObject(&popUp, QStringLiteral("object 2")));
    EXPECT_EQ(popUp.currentIndex(), 2);

    popUp.addItem(QStringLiteral("A much, much longer item than the others"));
    // The first size is a lower bound and the second an upper one, where 0 means no limit: a
    // maximum height of 0 does not stop the box from growing to 200.
    ZAK_sizeAllItemsToFitWithMinSize(&popUp, QSize(0, 200), QSize(0, 0));
    EXPECT_GE(popUp.height(), 200);
    const int fitted = popUp.width();
    ZAK_sizeAllItemsToFitWithMinSize(&popUp, QSize(0, 0), QSize(60, 0));
    // The expected width holds whether the fitted width lies above or below 60, since that depends
    // on the font and style in use.
    EXPECT_EQ(popUp.width(), std::min(60, fitted));
    EXPECT_EQ(popUp.currentIndex(), 2) << "sizing keeps the selection";

    // The long item made four entries, so dropping the last brings back the three tagged ones.
    ZAK_removeLastItem(&popUp);
    EXPECT_EQ(popUp.count(), 3);
    ZAK_removeAllItems(&popUp);
    EXPECT_EQ(popUp.count(), 0);
}

TEST(ZPasteboardExtensions, ObjectsStayInTheProcessAndGoWhenReplaced)
{
    const QString type = QStringLiteral("application/x-ostrel-attributed-string");
    auto object = std::make_shared<ZObject>();
    // Watches the object without keeping it alive, so the test can tell when the last owner lets
    // go.
    std::weak_ptr<ZObject> watch = object;
    ASSERT_TRUE(setObject(QClipboard::Clipboard, zVariant(object), type));
    // From here on the clipboard contents must own the object; with this reference still held, the
    // expiry check further down could not succeed.
    object.reset();
    EXPECT_EQ(zObject(objectForType(QClipboard::Clipboard, type)), watch.lock());
    EXPECT_FALSE(objectForType(QClipboard::Clipboard, QStringLiteral("text/other")).isValid());
    // The clipboard owns this pointer and deletes it when new contents arrive, so it is used only
    // before setText below.
    const QMimeData *data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(isAvailableType(data, type));
    EXPECT_FALSE(data->formats().contains(type)) << "other programs never see the local type";

    // Someone else puts new contents there: the object is gone.
    QApplication::clipboard()->setText(QStringLiteral("plain"));
    EXPECT_FALSE(objectForType(QClipboard::Clipboard, type).isValid());
    EXPECT_TRUE(watch.expired()) << "the old contents released the object";
    // An invalid variant is no object to store, and the call reports that with false.
    EXPECT_FALSE(setObject(QClipboard::Clipboard, QVariant(), type));
}

TEST(ZViewExtensions, FindsViewsAndScrolls)
{
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    auto *label = new QLabel(QStringLiteral("label"));
    auto *edit = new QPlainTextEdit;
    layout->addWidget(label);
    layout->addWidget(edit);
    // Tags the editor alone. The search needs both class and tag to match, so asking for a QLabel
    // with tag 7 finds nothing.
    setTag(edit, 7);
    EXPECT_EQ(viewOfClass<QPlainTextEdit>(&root, 7), edit);
    EXPECT_EQ(viewOfClass<QLabel>(&root, 7), nullptr);
    // The search includes the view it starts from: the untagged root is itself the match for
    // QWidget and -1.
    EXPECT_EQ(viewOfClass<QWidget>(&root, -1), &root);

    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1 with some text to make it wide enough for a scroll bar").arg(i);
    // Without wrapping, the long lines overflow sideways as well, which gives the horizontal axis
    // a range to scroll in.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPlainText(lines.join(QLatin1Char('\n')));
    root.resize(200, 200);
    root.show();
    // Scroll bar ranges are settled once the window is laid out, so the fractions mean nothing
    // before this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    EXPECT_EQ(fraction(edit), QPointF(0, 0));
    scrollToBottom(edit);
    EXPECT_EQ(fraction(edit).y(), 1.0);
    EXPECT_EQ(fraction(edit).x(), 0.0) << "the other axis did not move";
    // Takes the viewport instead of the editor: the helper must find the scroll area from a view
    // inside it. The vertical position stays at the bottom, hence (1, 1) next.
    scrollToRightOfDocument(edit->viewport());
    EXPECT_EQ(fraction(edit), QPointF(1, 1));
    // A negative component leaves that axis as it is: x stays at 1 while y goes back to 0.
    setFraction(edit, QPointF(-1, 0));
    EXPECT_EQ(fraction(edit), QPointF(1, 0));
    scrollDownByLines(edit, 3);
    EXPECT_GT(fraction(edit).y(), 0.0);
    // A negative count scrolls up, and going far past the start stops at 0.
    scrollDownByPages(edit, -100);
    EXPECT_EQ(fraction(edit).y(), 0.0);
    EXPECT_EQ(fraction(label), QPointF(0, 0)) << "outside a scroll area";
    // The label has no scroll area around it, so the call has nothing to move and simply has to
    // return.
    scrollToBottom(label);

    struct Zoomed : ZScalableView {
        int changes = 0;
        void scaleFactorChanged() override { ++changes; }
    } zoomed;
    // Setting the same factor twice must notify once, so that overrides do not redo work for an
    // unchanged scale.
    zoomed.setScaleFactor(QSizeF(2, 2));
    zoomed.setScaleFactor(QSizeF(2, 2));
    EXPECT_EQ(zoomed.changes, 1);
    EXPECT_EQ(zoomed.scaleFactor(), QSizeF(2, 2));
}

TEST(ZWindowExtensions, ResponderChainsAndMainAndKeyWindows)
{
    QMainWindow main;
    auto *central = new QWidget;
    auto *field = new QLineEdit(central);
    auto *other = new QLabel(central);
    main.setCentralWidget(central);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // The chain runs from the focused widget up through its parents: field, then central. The
    // label is a sibling of the field, so it is not on that path.
    EXPECT_TRUE(containsResponderInChain(&main, field));
    EXPECT_TRUE(containsResponderInChain(&main, central));
    EXPECT_FALSE(containsResponderInChain(&main, other));
    EXPECT_FALSE(containsResponderInChain(&main, nullptr));

    // Declared after its parent, so it is destroyed first; otherwise the parent would try to
    // delete a child that lives on the stack.
    QDialog panel(&main);
    panel.show();
    panel.activateWindow();
    // Activation arrives through the event loop, so the key window is checked only once Qt reports
    // the dialog as active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &panel; }));
    EXPECT_EQ(keyWindowWhenActive(), &panel);
    EXPECT_EQ(mainWindowWhenActive(), &main) << "a panel cannot become main";

    toggleWindowShown(&panel);
    EXPECT_FALSE(isWindowVisible(&panel));
    toggleWindowShown(&panel);
    EXPECT_TRUE(isWindowVisible(&panel));
    hideWindow(&panel);
    EXPECT_FALSE(isWindowVisible(&panel));
}

TEST(ZControlExtensions, StringValuesAndToolbarItems)
{
    QLabel label;
    setStringValueWithFormat(&label, "%ld new messages", qint64(3));
    // Appends to the text already there, and the tags in the argument must come through as plain
    // characters.
    appendStringValueWithFormat(&label, " in %@", QStringLiteral("<b>Inbox</b>"));
    EXPECT_EQ(stringValue(&label), QStringLiteral("3 new messages in <b>Inbox</b>"));
    // Outside text is shown as its characters: a label that guessed rich
    // text would show "x" in bold and no tags.
    QLabel subject;
    // Starts from rich text on purpose, so the check below shows that setting a value switches the
    // format back.
    subject.setTextFormat(Qt::RichText);
    setStringValue(&subject, QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\">"));
    EXPECT_EQ(subject.textFormat(), Qt::PlainText);
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\">"));
    EXPECT_EQ(subject.sizeHint(), plain.sizeHint());
    QLineEdit line;
    appendStringValue(&line, QStringLiteral("a"));
    appendStringValue(&line, QStringLiteral("b"));
    EXPECT_EQ(line.text(), QStringLiteral("ab"));

    QToolBar toolbar;
    QAction *send = toolbar.addAction(QStringLiteral("Send"));
    // The item identifier is the action's object name; an unknown one gives nullptr, while a null
    // one is a caller's mistake and throws.
    send->setObjectName(QStringLiteral("SendItem"));
    EXPECT_EQ(ZAK_itemWithItemIdentifier(&toolbar, QStringLiteral("SendItem")), send);
    EXPECT_EQ(ZAK_itemWithItemIdentifier(&toolbar, QStringLiteral("Other")), nullptr);
    try {
        ZAK_itemWithItemIdentifier(&toolbar, QString());
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("*** -[NSToolbar(ZAppKit) ZAK_itemWithItemIdentifier:]: "
                                             "itemIdentifier parameter is nil"));
    }
    // Sets false and then true, so at least one of the two reads differs from whatever the default
    // is.
    ZAK_setWantsToolbarContextMenu(&toolbar, false);
    EXPECT_FALSE(ZAK_wantsToolbarContextMenu(&toolbar));
    ZAK_setWantsToolbarContextMenu(&toolbar, true);
    EXPECT_TRUE(ZAK_wantsToolbarContextMenu(&toolbar));
    EXPECT_EQ(ZAK_toolbarView(&toolbar), &toolbar);
}

TEST(ZSoundAndImageExtensions, SoundNamesImagesAndFonts)
{
    const QString root = zAppKitTestXDGRoot();
    // One user sound, one file that is no sound, one system sound, and a system sound with the
    // same name as the user's.
    for (const char *path : {"data/sounds/Ping.wav", "data/sounds/notes.txt",
                             "system-data/sounds/freedesktop/stereo/bell.oga",
                             "system-data/sounds/freedesktop/stereo/Ping.oga"}) {
        const QString file = root + QLatin1Char('/') + QLatin1String(path);
        QDir().mkpath(QFileInfo(file).path());
        // Opening for writing creates an empty file, and the temporary closes it at once. Empty is
        // enough, as the listing goes by file name.
        QFile(file).open(QIODevice::WriteOnly);
    }
    const QStringList sounds = ZAK_availableSoundNames();
    // These must be assertions: indexOf gives -1 for a missing name, which would pass the order
    // check below.
    ASSERT_TRUE(sounds.contains(QStringLiteral("Ping")));
    ASSERT_TRUE(sounds.contains(QStringLiteral("bell")));
    EXPECT_LT(sounds.indexOf(QStringLiteral("Ping")), sounds.indexOf(QStringLiteral("bell")))
        << "the user's folder comes first";
    EXPECT_EQ(sounds.count(QStringLiteral("Ping")), 1) << "a name found twice is listed once";
    EXPECT_FALSE(sounds.contains(QStringLiteral("notes")));

    ZTempDir bundleDir;
    QDir().mkpath(bundleDir.filePath(QStringLiteral("Resources")));
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString file = bundleDir.filePath(QStringLiteral("Resources/Flag.png"));
    ASSERT_TRUE(picture.save(file));
    const auto bundle = ZBundle::bundleWithPath(bundleDir.path());
    const QIcon first = imageNamed(QStringLiteral("Flag"), bundle);
    ASSERT_FALSE(first.isNull());
    // With the file gone, the second lookup can succeed only from memory, and an equal cache key
    // shows it is the same icon.
    QFile::remove(file);
    EXPECT_EQ(imageNamed(QStringLiteral("Flag"), bundle).cacheKey(), first.cacheKey())
        << "found again without touching the file";
    EXPECT_TRUE(imageNamed(QStringLiteral("Missing"), bundle).isNull());
    EXPECT_TRUE(imageNamed(QString(), bundle).isNull());

    EXPECT_FALSE(fontWithFamily(QStringLiteral("No Such Family Anywhere"), 0));
    const QStringList families = QFontDatabase::families();
    // A machine without fonts has no family to ask for, so the positive check is skipped there.
    if (!families.isEmpty()) {
        EXPECT_TRUE(fontWithFamily(families.first(), 0));
    }
}
