/*
 * Types into a real line edit and checks how the completion controller searches, fills in text and
 * works its list. Keys reach the field, the controller asks AddressSource after a pause, and the
 * candidates come back as an open list with a selected row and a completed text. The source
 * records the strings it is asked about, which is how the tests see that a search has run. The
 * window must be active and the field focused before the first key, so SetUp waits for that.
 */
#include "ZAppKit/text/ZCompletionController.h"
#include "ZAppKit/text/ZCompletionDataSource.h"
#include "ZAppKit/text/ZCompletionWindow.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Candidates that start with the text after the last comma, that part being
// the one completed; "!" as the typed part raises.
class AddressSource : public QObject, public ZCompletionDataSource {
public:
    QStringList addresses;
    // Grows by one entry per search, so its size also serves as a search counter.
    QStringList asked;

    QVariantList completionControllerCandidatesForString(ZCompletionController *, const QString &string,
                                                         ZRange *partialRange) override
    {
        // Recorded before anything can raise, so type() also notices a search that fails.
        asked << string;
        // For "a,!" the comma is at 1, so the start is 2, the range covers one character and the
        // typed part is "!". Without a comma the whole string is the typed part.
        const qsizetype comma = string.lastIndexOf(u',');
        const qsizetype start = comma < 0 ? 0 : comma + 1;
        *partialRange = ZRange(start, string.size() - start);
        const QString typed = string.sliced(start);
        if (typed == u"!")
            ZException::raise(NSGenericException, "broken address book");
        QVariantList found;
        for (const QString &address : addresses) {
            // An empty typed part is a prefix of every address and so finds them all. "*" finds
            // them all too, although no address starts with it, which yields candidates that do
            // not match.
            if (address.startsWith(typed, Qt::CaseInsensitive) || typed == u"*")
                found << address;
        }
        return found;
    }
};

class ZCompletionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        // A second field gives Tab somewhere to move the focus.
        layout->addWidget(new QLineEdit(&window));
        window.resize(300, 80);
        window.show();
        window.activateWindow();
        // Focus takes effect only in an active window, so this comes before setFocus().
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        controller.setDataSource(&source);
        controller.setControl(field);
    }

    // Types the text and waits for the search it starts.
    void type(const QString &text)
    {
        // Counted before the keys are sent, because with the list open the search can run during
        // the key click itself.
        const qsizetype before = source.asked.size();
        QTest::keyClicks(field, text);
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(zWaitUntil([&] { return source.asked.size() > before; }));
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(field, key, modifiers); }

    QWidget window;
    QLineEdit *field = nullptr;
    AddressSource source;
    // Declared last and so destroyed first, while the field and the source it refers to still
    // exist.
    ZCompletionController controller;
};

} // namespace

TEST_F(ZCompletionControllerTest, SearchesOnceAfterAPauseAndCompletesInline)
{
    source.addresses = {QStringLiteral("Ann@example.com"), QStringLiteral("anna@example.org"),
                        QStringLiteral("bob@example.net")};
    // No events are processed between these keys and the next check, so a delayed search cannot
    // have started yet.
    QTest::keyClicks(field, QStringLiteral("an"));
    EXPECT_TRUE(source.asked.isEmpty()) << "the search waits for a pause in the typing";
    ASSERT_TRUE(zWaitUntil([&] { return !source.asked.isEmpty(); }));
    EXPECT_EQ(source.asked, QStringList{"an"}) << "one search for both keys";
    EXPECT_TRUE(controller.isOpenPopUp());
    EXPECT_EQ(controller.candidates().size(), 2);
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("ann@example.com")) << "the typed part kept as typed";
    EXPECT_EQ(field->selectedText(), QStringLiteral("n@example.com")) << "the suffix is selected";

    // The key replaces the selected suffix, so the string searched is "ann", which both Ann and
    // anna match.
    QTest::keyClicks(field, QStringLiteral("n"));
    EXPECT_EQ(source.asked.size(), 2) << "with the list open the search runs at once";
    EXPECT_EQ(field->text(), QStringLiteral("ann@example.com"));

    ZCompletionWindow *popUp = ZCompletionWindow::defaultWindow(false);
    ASSERT_NE(popUp, nullptr);
    // The field's last row is at height - 1, so a top edge at height + 1 leaves one row free
    // between field and list.
    EXPECT_EQ(popUp->geometry().top(), field->mapToGlobal(QPoint(0, field->height() + 1)).y())
        << "the list hangs below the field";
    EXPECT_EQ(popUp->width(), field->width());
}

TEST_F(ZCompletionControllerTest, KeysWorkTheList)
{
    for (int i = 0; i < 10; ++i)
        source.addresses << QStringLiteral("user%1@example.com").arg(i);
    type(QStringLiteral("user"));
    ASSERT_TRUE(controller.isOpenPopUp());
    EXPECT_EQ(ZCompletionWindow::defaultWindow(false)->height(),
              ZCompletionWindow::defaultWindow(false)->heightWithNumberOfVisibleItems(6))
        << "six rows at most";

    struct Step {
        Qt::Key key;
        qint64 selected;
        const char *text;
    };
    // The steps build on each other, starting from row 0. Page Down moves six rows, 0 to 6, and
    // stops at the last row: 8 goes to 9, not 14. A move past either end gives -1, no row, and
    // puts the typed text back; the next move enters from the other end, as Up from -1 to 9 shows.
    const Step steps[] = {
        {Qt::Key_PageDown, 6, "user6@example.com"}, {Qt::Key_Down, 7, "user7@example.com"},
        {Qt::Key_Down, 8, "user8@example.com"},     {Qt::Key_PageDown, 9, "user9@example.com"},
        {Qt::Key_PageDown, -1, "user"},             {Qt::Key_Down, 0, "user0@example.com"},
        {Qt::Key_Up, -1, "user"},                   {Qt::Key_Up, 9, "user9@example.com"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        key(step.key);
        EXPECT_EQ(controller.selectedIndex(), step.selected);
        EXPECT_EQ(field->text(), QString::fromLatin1(step.text));
    }

    // The spy is attached after the list steps and kept to the end, so its count carries over to
    // the second Return.
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    key(Qt::Key_Return);
    EXPECT_EQ(returns.count(), 0) << "Return on a selected row is consumed";
    EXPECT_EQ(field->text(), QStringLiteral("user9@example.com"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    EXPECT_FALSE(controller.isOpenPopUp());

    field->clear();
    type(QStringLiteral("user1"));
    // Just one address matches and it is selected, so a single Up leaves the list without a
    // selected row.
    key(Qt::Key_Up);
    ASSERT_EQ(controller.selectedIndex(), -1);
    key(Qt::Key_Return);
    EXPECT_EQ(returns.count(), 1) << "without a selected row the field takes Return";
    EXPECT_FALSE(controller.isOpenPopUp());

    field->clear();
    type(QStringLiteral("user2"));
    EXPECT_TRUE(controller.isOpenPopUp());
    key(Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpenPopUp());
    key(Qt::Key_Down);
    EXPECT_EQ(controller.selectedIndex(), -1) << "arrows do nothing with the list closed";
}

TEST_F(ZCompletionControllerTest, DeletingASuffixDoesNotBringItBack)
{
    source.addresses = {QStringLiteral("ann@example.com"), QStringLiteral("xavier@example.com")};
    type(QStringLiteral("an"));
    ASSERT_EQ(field->text(), QStringLiteral("ann@example.com"));
    // Taken before the deletion, to tell a search it starts from the earlier ones.
    const qsizetype searches = source.asked.size();
    // The suffix is selected, so one Backspace removes all of it and leaves the typed "an".
    key(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("an"));
    // Either sign will do, a new search or a list that is open; the checks below settle what the
    // list must look like.
    ASSERT_TRUE(zWaitUntil([&] { return source.asked.size() > searches; }) || controller.isOpenPopUp());
    EXPECT_TRUE(controller.isOpenPopUp()) << "the list still shows";
    EXPECT_EQ(controller.selectedIndex(), -1) << "without a selected row";
    EXPECT_EQ(field->text(), QStringLiteral("an")) << "and without the suffix";

    // A deletion in a text of fewer than two characters completes again.
    controller.clearResults();
    // Backspace turns "z" into an empty text. The empty part matches both addresses, so there is a
    // first candidate to choose.
    field->setText(QStringLiteral("z"));
    const qsizetype before = source.asked.size();
    key(Qt::Key_Backspace);
    ASSERT_TRUE(zWaitUntil([&] { return source.asked.size() > before; }));
    EXPECT_EQ(controller.selectedIndex(), 0) << "the first candidate is chosen";
    EXPECT_EQ(field->text(), QString()) << "but an empty typed part is never filled in";
}

TEST_F(ZCompletionControllerTest, CandidatesThatDoNotMatchAreShownButNotFilledIn)
{
    source.addresses = {QStringLiteral("carol@example.com")};
    type(QStringLiteral("*"));
    EXPECT_TRUE(controller.isOpenPopUp());
    // The row is selected, yet "*" is no prefix of the address, so there is no suffix to add and
    // the text stays.
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("*"));

    // The text is now "*z", which neither equals "*" nor starts an address.
    type(QStringLiteral("z"));
    EXPECT_FALSE(controller.isOpenPopUp()) << "no candidates: the list closes";

    ZLogCapture log;
    // The comma makes "!" alone the typed part, which is what causes the source to raise. The
    // controller must catch this, log it and close the list.
    field->setText(QStringLiteral("a,"));
    type(QStringLiteral("!"));
    EXPECT_FALSE(controller.isOpenPopUp());
    EXPECT_TRUE(log.contains(QStringLiteral("Ignored.  Exception: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("broken address book")));

    // A plain QObject does not implement the data source interface, so it is refused with an
    // exception.
    QObject plain;
    EXPECT_THROW(controller.setDataSource(&plain), ZException);
    EXPECT_EQ(controller.dataSource(), &source) << "a refused data source changes nothing";
}

TEST_F(ZCompletionControllerTest, TypingInTheMiddleAndLeavingTheField)
{
    source.addresses = {QStringLiteral("dave@example.com")};
    field->setText(QStringLiteral("dv"));
    // The "a" goes between the two letters and leaves the cursor at 2 of 3, before the end of
    // "dav".
    field->setCursorPosition(1);
    QTest::keyClicks(field, QStringLiteral("a"));
    // The absence of a search cannot be waited for, so events are processed for a fixed time
    // instead.
    zSpinFor(300);
    EXPECT_TRUE(source.asked.isEmpty()) << "typing before the end searches nothing";

    // With the cursor at the end, "e" makes the text "dave" and the search runs as usual.
    key(Qt::Key_End);
    type(QStringLiteral("e"));
    ASSERT_TRUE(controller.isOpenPopUp());
    key(Qt::Key_Tab);
    EXPECT_EQ(field->text(), QStringLiteral("dave@example.com")) << "Tab enters the selected candidate";
    EXPECT_FALSE(field->hasFocus()) << "and the focus moves on";
    EXPECT_EQ(controller.control(), nullptr) << "editing ended: the controller let go";
}
