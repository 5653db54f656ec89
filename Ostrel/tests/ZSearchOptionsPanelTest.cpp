// The search options panel: a search shown as rows (and kept between
// runs), the term and phrase it builds (empty rows skipped), the buttons'
// codes, and the window following its rows. Offscreen, run modally as the
// message list runs it.
#include "Ostrel/mainwindow/rules/ZSearchOptionsPanel.h"
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"
#include "Platform/archive/ZArchiver.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZSettingsTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Searches are compared by their archived bytes, so two separately built terms match when they
// archive alike. A null term gives an empty array, which lets a missing search be compared without
// archiving null.
QByteArray archivedSearch(const std::shared_ptr<ZSearchTerm> &term)
{
    return term ? ZArchiver::archivedDataWithRootObject(term) : QByteArray();
}

// Fixture for tests that share one panel object. Rows and the built search outlast a run, so a
// test can read them afterwards, and each later run starts on a panel that earlier ones have used.
class ZSearchOptionsPanelTest : public ZSettingsTest {
protected:
    void TearDown() override
    {
        // The find pasteboard is set through a free function rather than held by the fixture, so
        // it is emptied here. Otherwise the "foo" that one test puts there could turn up in a
        // later test.
        zak::setFindPasteboard(new QMimeData);
        ZSettingsTest::TearDown();
    }
    // Runs the panel on the term; the work runs inside the run and ends it
    // with OK (ok true) or Cancel.
    static qint64 run(const std::shared_ptr<ZSearchTerm> &term, std::function<void(ZSearchOptionsPanel &)> work, bool ok)
    {
        ZSearchOptionsPanel *panel = ZSearchOptionsPanel::sharedSearchOptionsPanel();
        // runModalForSearchTerm blocks until the panel is dismissed, so the work has to be queued
        // beforehand. The zero timer fires once the modal event loop is running, when the window
        // is already visible.
        QTimer::singleShot(0, panel, [panel, work = std::move(work), ok] {
            EXPECT_TRUE(panel->window()->isVisible());
            work(*panel);
            // The work may have closed the panel itself, as the keyboard test does with Return,
            // and then no button is clicked. A failed ASSERT inside the work only leaves that
            // lambda, so this click still ends the modal run.
            if (panel->window()->isVisible())
                (ok ? panel->OKButton() : panel->cancelButton())->click();
        });
        return panel->runModalForSearchTerm(term);
    }
    // Gives the text typed in a row. A row whose content item is not a string item fails the cast
    // and yields an empty string.
    static QString valueOf(const ZSearchTermItem *row)
    {
        const auto *text = qobject_cast<ZStringTermContentItem *>(row->contentItem());
        return text ? text->stringValue() : QString();
    }
};

} // namespace

TEST_F(ZSearchOptionsPanelTest, WithoutATermItSearchesTheSenderForTheFindBuffer)
{
    auto *data = new QMimeData;
    data->setText(QStringLiteral("foo"));
    zak::setFindPasteboard(data);
    // With a null term the row can't come from a search, so its value has to come from the
    // pasteboard filled above.
    const qint64 code = run(nullptr, [](ZSearchOptionsPanel &panel) {
        ASSERT_EQ(panel.searchTermItems().size(), 1);
        EXPECT_EQ(panel.searchTermItems().first()->targetTag(), ZSearchTermItem::From);
        EXPECT_EQ(valueOf(panel.searchTermItems().first()), QStringLiteral("foo"));
        // The only row can't be deleted, and with one condition there is nothing to combine, so
        // the match pop-up is disabled too.
        EXPECT_FALSE(panel.searchTermItems().first()->isDeletable());
        EXPECT_FALSE(panel.matchPopUp()->isEnabled());
    }, true);
    EXPECT_EQ(code, 1);
    ZSearchOptionsPanel *panel = ZSearchOptionsPanel::sharedSearchOptionsPanel();
    EXPECT_EQ(archivedSearch(panel->searchTerm()), archivedSearch(ZFromStringTerm::termWithPattern("foo", ZStringTerm::Contains)));
    EXPECT_FALSE(panel->description().isEmpty());
}

TEST_F(ZSearchOptionsPanelTest, RowsFollowTheSearchAndEmptyRowsAreSkipped)
{
    const auto subject = ZSubjectTerm::termWithPattern(QStringLiteral("report"), ZStringTerm::Contains);
    const auto from = ZFromStringTerm::termWithPattern(QStringLiteral("ann"), ZStringTerm::Contains);
    const auto to = ZRecipientStringTerm::termWithPattern(QStringLiteral("bob"), ZStringTerm::Contains, 0);
    ZSearchOptionsPanel *panel = ZSearchOptionsPanel::sharedSearchOptionsPanel();

    EXPECT_EQ(run(ZAndTerm::termWithTerms(ZSearchTermList{subject, from, to}), [&](ZSearchOptionsPanel &shown) {
        EXPECT_EQ(shown.searchTermItems().size(), 3);
        // Tag 0 goes with an and-term; the or-term further down selects tag 1.
        EXPECT_EQ(ostrel::selectedTag(shown.matchPopUp()), 0);
        EXPECT_TRUE(shown.matchPopUp()->isEnabled());
    }, false), 0);
    // Cancel leaves the rows as they were.
    EXPECT_EQ(panel->searchTermItems().size(), 3);

    // A single term next: one row, the others gone from the list.
    EXPECT_EQ(run(subject, [&](ZSearchOptionsPanel &shown) {
        // The run before left three rows in the same panel. Both the item list and the view's
        // children are counted, so a stale row left in either would show.
        ASSERT_EQ(shown.searchTermItems().size(), 1);
        EXPECT_EQ(shown.searchTermItems().first()->targetTag(), ZSearchTermItem::Subject);
        EXPECT_EQ(shown.criteriaLLView()->subviews().size(), 1);
    }, true), 1);

    // A sent-date range is one row, not two.
    EXPECT_EQ(run(ZAndTerm::termWithTerms(ZSearchTermList{
                      ZSentDateTerm::termWithType(ZComparisonTerm::GreaterOrEqual,
                                                  ZDate::fromDateTime(QDate(2026, 3, 10).startOfDay()), ZDateTerm::Day),
                      ZSentDateTerm::termWithType(ZComparisonTerm::Less,
                                                  ZDate::fromDateTime(QDate(2026, 3, 11).startOfDay()), ZDateTerm::Day)}),
                  [](ZSearchOptionsPanel &shown) { EXPECT_EQ(shown.searchTermItems().size(), 1); }, false),
              0);

    // Two rows, one left empty: OK, and the search is the other row alone.
    EXPECT_EQ(run(from, [](ZSearchOptionsPanel &shown) {
        // The new row starts without a value. Having two rows makes the first deletable and
        // enables the match pop-up, while the one filled row is enough to keep OK enabled.
        shown.searchTermItems().first()->addButton()->click();
        ASSERT_EQ(shown.searchTermItems().size(), 2);
        EXPECT_TRUE(shown.searchTermItems().first()->isDeletable());
        EXPECT_TRUE(shown.matchPopUp()->isEnabled());
        EXPECT_TRUE(shown.OKButton()->isEnabled());
    }, true), 1);
    // With one usable row the result is that row's term itself, not an and-term wrapped around it;
    // a wrapper would change the archived bytes.
    EXPECT_EQ(archivedSearch(panel->searchTerm()), archivedSearch(from));

    // Both filled, any: an or-term and a phrase joined with "or".
    EXPECT_EQ(run(ZOrTerm::termWithTerms(ZSearchTermList{from, subject}), [](ZSearchOptionsPanel &shown) {
        EXPECT_EQ(ostrel::selectedTag(shown.matchPopUp()), 1);
    }, true), 1);
    EXPECT_EQ(archivedSearch(panel->searchTerm()), archivedSearch(ZOrTerm::termWithTerms(ZSearchTermList{from, subject})));
    // The rows are still there after the run, so the expected phrase is put together from their
    // own descriptions, in row order.
    const QString first = panel->searchTermItems().at(0)->description();
    const QString second = panel->searchTermItems().at(1)->description();
    EXPECT_EQ(panel->description(), first + QStringLiteral(", or ") + second);

    // Nothing valid: OK waits.
    run(ZSubjectTerm::termWithPattern(QString(), ZStringTerm::Contains), [](ZSearchOptionsPanel &shown) {
        // This run has to end with Cancel: click() does nothing on a disabled button, so choosing
        // OK would leave the modal loop running.
        EXPECT_FALSE(shown.OKButton()->isEnabled());
    }, false);
}

namespace {

// The rows lie whole inside the list with no room under them; the rest of
// the window's height once a layout pass ran.
int searchPanelHeightBesideRows(ZSearchOptionsPanel &panel)
{
    // Pending events are handled first so that queued layout requests and resizes take effect,
    // then the layout is activated before geometry is read.
    QApplication::processEvents();
    panel.window()->layout()->activate();
    ZLineLayoutView *list = panel.criteriaLLView();
    int bottom = 0;
    // QRect::bottom() is top + height - 1, so one is added to get the edge: a row at 0 with height
    // 30 has bottom 29 and ends at 30.
    for (QWidget *row : list->subviews())
        bottom = std::max(bottom, row->geometry().bottom() + 1);
    EXPECT_LE(bottom, list->height()) << "a row is cut off";
    EXPECT_LE(list->height() - bottom, 2) << "room left under the rows";
    // This remainder should not change with the number of rows. If the list grows from 40 to 120,
    // a window of 200 must become 280, leaving 160 both times.
    return panel.window()->height() - list->height();
}

} // namespace

// Rows added and removed while the panel runs, and a search of three rows
// set up in the hidden window: the window always takes the rows' height.
TEST_F(ZSearchOptionsPanelTest, TheWindowTakesItsRowsHeightAlsoWhenSetUpHidden)
{
    const auto subject = ZSubjectTerm::termWithPattern(QStringLiteral("report"), ZStringTerm::Contains);
    // Both are measured in the first run and serve as the baseline for the later runs, so that run
    // must come first.
    int rest = 0;
    int oneRow = 0;
    run(subject, [&](ZSearchOptionsPanel &shown) {
        rest = searchPanelHeightBesideRows(shown);
        oneRow = shown.criteriaLLView()->height();
        shown.searchTermItems().first()->addButton()->click();
        shown.searchTermItems().first()->addButton()->click();
        EXPECT_EQ(searchPanelHeightBesideRows(shown), rest);
        EXPECT_GT(shown.criteriaLLView()->height(), 2 * oneRow);
        // Deleting the last row twice takes the list from three rows to one, which must bring back
        // the exact starting height.
        shown.searchTermItems().last()->deleteButton()->click();
        shown.searchTermItems().last()->deleteButton()->click();
        EXPECT_EQ(searchPanelHeightBesideRows(shown), rest);
        EXPECT_EQ(shown.criteriaLLView()->height(), oneRow);
    }, false);
    const auto from = ZFromStringTerm::termWithPattern(QStringLiteral("ann"), ZStringTerm::Contains);
    // The same subject term is passed twice and still gets two rows, so three are expected.
    run(ZAndTerm::termWithTerms(ZSearchTermList{subject, from, subject}), [&](ZSearchOptionsPanel &shown) {
        ASSERT_EQ(shown.searchTermItems().size(), 3);
        EXPECT_EQ(searchPanelHeightBesideRows(shown), rest);
        EXPECT_GT(shown.criteriaLLView()->height(), 2 * oneRow);
    }, false);
    // The opposite direction: the panel last held three rows and must shrink to one when set up
    // again.
    run(subject, [&](ZSearchOptionsPanel &shown) {
        EXPECT_EQ(searchPanelHeightBesideRows(shown), rest);
        EXPECT_EQ(shown.criteriaLLView()->height(), oneRow);
    }, false);
}

TEST_F(ZSearchOptionsPanelTest, ASearchOfTwoRowsIsMadeWithTheKeyboardAlone)
{
    const auto valueField = [](ZSearchTermItem *row) {
        return row->mainView()->findChild<QLineEdit *>(QStringLiteral("valueField"));
    };
    // Sends Tab to whichever widget has focus until the wanted one is reached. The limit of 40
    // makes an unreachable widget fail the test instead of looping forever.
    const auto tabTo = [](QWidget *widget) {
        for (int i = 0; i < 40 && QApplication::focusWidget() != widget; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == widget;
    };
    ZSearchOptionsPanel *panel = ZSearchOptionsPanel::sharedSearchOptionsPanel();
    const qint64 code = run(ZSubjectTerm::termWithPattern(QString(), ZStringTerm::Contains), [&](ZSearchOptionsPanel &shown) {
        shown.window()->activateWindow();
        // Keyboard focus is only dependable in an active window, and tabTo starts from the
        // application's focus widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown.window()));
        ZSearchTermItem *first = shown.searchTermItems().first();
        QLineEdit *field = valueField(first);
        ASSERT_TRUE(field);
        ASSERT_TRUE(tabTo(field));
        QTest::keyClicks(field, QStringLiteral("report"));
        ASSERT_TRUE(tabTo(first->addButton()));
        QTest::keyClick(first->addButton(), Qt::Key_Space);
        ASSERT_EQ(shown.searchTermItems().size(), 2);
        ZSearchTermItem *second = shown.searchTermItems().last();
        QLineEdit *secondField = valueField(second);
        ASSERT_TRUE(secondField);
        ASSERT_TRUE(tabTo(secondField));
        QTest::keyClicks(secondField, QStringLiteral("ann"));
        // "any of the conditions" from the match pop-up.
        ASSERT_TRUE(tabTo(shown.matchPopUp()));
        QTest::keyClick(shown.matchPopUp(), Qt::Key_Down);
        EXPECT_EQ(ostrel::selectedTag(shown.matchPopUp()), 1);
        // Return is sent while the pop-up has focus and must still reach OK. The run was given
        // Cancel as its fallback, which would return 0, so a code of 1 shows that the key closed
        // the panel.
        QTest::keyClick(shown.matchPopUp(), Qt::Key_Return);
    }, false);
    EXPECT_EQ(code, 1) << "Return pressed OK";
    // The cast gives null for a search of another kind, so this also checks that choosing tag 1
    // produced an or-term.
    const auto made = std::dynamic_pointer_cast<ZOrTerm>(panel->searchTerm());
    ASSERT_TRUE(made && made->terms());
    ASSERT_EQ(made->terms()->size(), 2);
    EXPECT_EQ(archivedSearch(made->terms()->at(0)),
              archivedSearch(ZSubjectTerm::termWithPattern(QStringLiteral("report"), ZStringTerm::Contains)));
}
