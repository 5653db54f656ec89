/*
 * Drives the shared text finder against a real, focused text edit: finding, replacing, the Option
 * key in the panel, and the exchange with the find pasteboard. The fixture shows a window, gives
 * the edit the focus and collects error messages in a list; tests then set the search string and
 * options, call the finder and check the selection, text and status. The finder is a single
 * instance that outlives each test, so its options carry over and every test that searches sets
 * its own first.
 */
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/text/ZTextFinder.h"
#include "ZAppKit/text/ZTextFinding.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class ZTextFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        finder = ZTextFinder::sharedInstance();
        finder->panel();
        // The lambda holds a pointer to this fixture and is valid only while the test runs;
        // TearDown has to replace it.
        finder->setErrorPresenter([this](const QString &title, const QString &message) {
            errors << title + QStringLiteral(": ") + message;
        });
        auto *layout = new QVBoxLayout(&window);
        edit = new QTextEdit(&window);
        layout->addWidget(edit);
        window.show();
        window.activateWindow();
        // The finder works on the text that has the focus, and an edit gets the focus only in an
        // active window. If either wait fails, the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        ASSERT_TRUE(zWaitFocus());
    }
    void TearDown() override
    {
        // The finder lives on after the fixture is gone, so an error reported later must not reach
        // the old lambda and its destroyed list.
        finder->setErrorPresenter([](const QString &, const QString &) {});
        finder->panel()->hide();
    }
    bool zWaitFocus() { return QTest::qWaitFor([&] { return edit->hasFocus(); }); }

    // Sets string and options without writing the find pasteboard, so that ordinary tests leave
    // the shared buffer alone.
    void setFind(const char *find, qint64 match, bool ignoreCase = true)
    {
        finder->setFindString(QString::fromUtf8(find),
                              QVariantMap{{ZTextFinderCaseInsensitiveSearch, ignoreCase},
                                          {ZTextFinderSubstringMatch, match}},
                              ZTextFinder::PasteboardWrite::No);
    }
    // Selection start and end are in order whichever way the cursor was dragged, so the length is
    // never negative; a bare caret gives length 0.
    ZRange selection() const
    {
        const QTextCursor cursor = edit->textCursor();
        return ZRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
    }
    // textCursor() returns a copy, so the change takes effect only when it is handed back. The
    // first setPosition places the anchor and the second extends from it.
    void select(ZRange range)
    {
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.maxRange()), QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }

    ZTextFinder *finder = nullptr;
    QWidget window;
    QTextEdit *edit = nullptr;
    QStringList errors;
};

} // namespace

TEST_F(ZTextFinderTest, FindsInTheFocusedTextAndReportsWhatItDidNotFind)
{
    // The string cat occurs at 3, 12 and 19. The one at 3 is followed by an e and does not end a
    // word, so the search moves between 12 and 19.
    edit->setPlainText(QStringLiteral("concatenate cat bobcat"));
    setFind("cat", zak::ZTextFinderWordEnd);
    EXPECT_TRUE(finder->findNext());
    EXPECT_EQ(selection(), ZRange(12, 3));
    EXPECT_TRUE(finder->findNext());
    EXPECT_EQ(selection(), ZRange(19, 3));
    EXPECT_TRUE(finder->findNext()) << "wraps around";
    EXPECT_EQ(selection(), ZRange(12, 3));
    EXPECT_TRUE(finder->findPrevious());
    EXPECT_EQ(selection(), ZRange(19, 3)) << "previous wraps to the end";
    EXPECT_EQ(finder->statusText(), QString());

    setFind("cat", zak::ZTextFinderWholeWord);
    select(ZRange(12, 3));
    EXPECT_FALSE(finder->findNext()) << "the only match is the selection";
    EXPECT_EQ(finder->statusText(), QStringLiteral("Not found"));
    EXPECT_FALSE(finder->lastFindWasSuccessful());

    // The group is never closed, so the pattern is invalid. This goes to the error presenter,
    // unlike a plain miss, which shows in the status text.
    setFind("c(at", zak::ZTextFinderRegularExpression);
    EXPECT_FALSE(finder->findNext());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Find Error: "))) << errors[0].toStdString();
    EXPECT_EQ(selection(), ZRange(12, 3)) << "nothing changed";
}

TEST_F(ZTextFinderTest, ReplaceAllIsOneUndoStepInTheAttributesOfEachMatch)
{
    edit->setPlainText(QStringLiteral("a1a"));
    QTextCursor bold(edit->document());
    bold.setPosition(0);
    bold.setPosition(1, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    bold.mergeCharFormat(format);
    // Forgets the bold formatting as an undo step, so that the single undo below can take back
    // nothing but the replacement.
    edit->document()->clearUndoRedoStacks();

    setFind("a", zak::ZTextFinderSubstring);
    // The replacement text is read from the panel's field, so the test fills in that field by its
    // object name.
    finder->panel()->findChild<QLineEdit *>(QStringLiteral("replaceField"))->setText(QStringLiteral("bb"));
    finder->replaceAll();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("bb1bb"));
    EXPECT_EQ(finder->statusText(), QStringLiteral("2 replaced"));
    QTextCursor probe(edit->document());
    // A cursor reports the format of the character before it: position 2 reads the second letter
    // of the first bb, and position 5 the last letter of the text.
    probe.setPosition(2);
    EXPECT_EQ(probe.charFormat().fontWeight(), QFont::Bold) << "the first bb takes the bold of the first a";
    probe.setPosition(5);
    EXPECT_NE(probe.charFormat().fontWeight(), QFont::Bold);
    edit->undo();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("a1a")) << "one undo step";

    // After the undo the text is a1a again. The range covers 1a, so the first a lies outside it
    // and stays.
    select(ZRange(1, 2));
    finder->replaceAllInSelection();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("a1bb")) << "only the selection";

    // The text still contains an a, but a read-only edit offers nothing to replace, so the status
    // matches that of a failed search.
    edit->setReadOnly(true);
    finder->replaceAll();
    EXPECT_EQ(finder->statusText(), QStringLiteral("Not found"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("a1bb"));
}

TEST_F(ZTextFinderTest, OptionKeyTurnsReplaceAllIntoInSelection)
{
    QDialog *panel = finder->panel();
    finder->orderFrontFindPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("replaceAll"));
    ASSERT_NE(button, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(panel, &press);
    EXPECT_EQ(button->text(), QStringLiteral("In Selection"));
    // Title and tag must change together: the tag holds the action value, and a button with the
    // new title and the old tag would replace in the whole text.
    EXPECT_EQ(button->property("tag").toLongLong(), ZTextFinder::ReplaceAllInSelection);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(panel, &release);
    EXPECT_EQ(button->text(), QStringLiteral("Replace All"));
    EXPECT_EQ(button->property("tag").toLongLong(), ZTextFinder::ReplaceAll);

    // Pressed again and not released: once another window is active the release would no longer
    // arrive at the panel, so losing activation has to reset the button.
    QApplication::sendEvent(panel, &press);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(button->text(), QStringLiteral("Replace All")) << "leaving the panel turns it back";

    edit->setPlainText(QStringLiteral("x x x"));
    setFind("x", zak::ZTextFinderSubstring);
    finder->panel()->findChild<QLineEdit *>(QStringLiteral("replaceField"))->setText(QStringLiteral("y"));
    // The selection covers the first two x; the third must survive.
    select(ZRange(0, 3));
    finder->performFindPanelAction(ZTextFinder::ReplaceAllInSelection);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("y y x"));
}

TEST_F(ZTextFinderTest, TheFindBufferIsSharedAndReadAgainOnActivation)
{
    setFind("mine", zak::ZTextFinderWholeWord, false);
    // Without options the call keeps those set before and writes them to the pasteboard with the
    // string, so whole word is expected there.
    finder->setFindString(QStringLiteral("written"));
    const QMimeData *buffer = zak::findPasteboard();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->text(), QStringLiteral("written"));
    const QVariantMap written = ZPropertyList::fromData(buffer->data(ZTextFinderSearchOptionsPboardType)).toMap();
    EXPECT_EQ(written.value(ZTextFinderSubstringMatch).toLongLong(), zak::ZTextFinderWholeWord);

    // Another program writes the buffer; coming back reads it.
    auto *other = new QMimeData;
    other->setText(QStringLiteral("theirs"));
    // The match option travels as a plain number in a property list; 1 is read back as
    // ZTextFinderWordStart.
    other->setData(ZTextFinderSearchOptionsPboardType,
                   ZPropertyList::toData(QVariantMap{{ZTextFinderCaseInsensitiveSearch, true},
                                                     {ZTextFinderSubstringMatch, qint64(1)}},
                                         ZPropertyList::Format::XML));
    zak::setFindPasteboard(other);
    // Emitted by hand to stand for the user switching back to the application, which is when the
    // finder rereads the pasteboard.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(finder->findString(), QStringLiteral("theirs"));
    EXPECT_EQ(finder->matchOption(), zak::ZTextFinderWordStart);
    // The pasteboard stores the opposite sense, case insensitive. The search was case sensitive
    // before, so false shows that the stored value was taken over.
    EXPECT_FALSE(finder->caseSensitive());
    EXPECT_EQ(finder->panel()->findChild<QLineEdit *>(QStringLiteral("findField"))->text(), QStringLiteral("theirs"));

    // Text alone keeps the options; garbled options are ignored.
    auto *plain = new QMimeData;
    plain->setText(QStringLiteral("plain"));
    plain->setData(ZTextFinderSearchOptionsPboardType, QByteArray("<plist><dict><key>"));
    zak::setFindPasteboard(plain);
    // Created before the signal, because the message is logged while the signal is being handled.
    ZLogCapture log;
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(log.contains(QStringLiteral("Find options on the find pasteboard ignored")));
    EXPECT_EQ(finder->findString(), QStringLiteral("plain"));
    EXPECT_EQ(finder->matchOption(), zak::ZTextFinderWordStart);
}
