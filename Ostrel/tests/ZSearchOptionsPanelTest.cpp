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

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

QByteArray archivedSearch(const std::shared_ptr<ZSearchTerm> &term)
{
    return term ? ZArchiver::archivedDataWithRootObject(term) : QByteArray();
}

class ZSearchOptionsPanelTest : public ZSettingsTest {
protected:
    void TearDown() override
    {
        zak::setFindPasteboard(new QMimeData);
        ZSettingsTest::TearDown();
    }
    // Runs the panel on the term; the work runs inside the run and ends it
    // with OK (ok true) or Cancel.
    static qint64 run(const std::shared_ptr<ZSearchTerm> &term, std::function<void(ZSearchOptionsPanel &)> work, bool ok)
    {
        ZSearchOptionsPanel *panel = ZSearchOptionsPanel::sharedSearchOptionsPanel();
        QTimer::singleShot(0, panel, [panel, work = std::move(work), ok] {
            EXPECT_TRUE(panel->window()->isVisible());
            work(*panel);
            if (panel->window()->isVisible())
                (ok ? panel->OKButton() : panel->cancelButton())->click();
        });
        return panel->runModalForSearchTerm(term);
    }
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
    const qint64 code = run(nullptr, [](ZSearchOptionsPanel &panel) {
        ASSERT_EQ(panel.searchTermItems().size(), 1);
        EXPECT_EQ(panel.searchTermItems().first()->targetTag(), ZSearchTermItem::From);
        EXPECT_EQ(valueOf(panel.searchTermItems().first()), QStringLiteral("foo"));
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
        EXPECT_EQ(ostrel::selectedTag(shown.matchPopUp()), 0);
        EXPECT_TRUE(shown.matchPopUp()->isEnabled());
    }, false), 0);
    // Cancel leaves the rows as they were.
    EXPECT_EQ(panel->searchTermItems().size(), 3);

    // A single term next: one row, the others gone from the list.
    EXPECT_EQ(run(subject, [&](ZSearchOptionsPanel &shown) {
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
        shown.searchTermItems().first()->addButton()->click();
        ASSERT_EQ(shown.searchTermItems().size(), 2);
        EXPECT_TRUE(shown.searchTermItems().first()->isDeletable());
        EXPECT_TRUE(shown.matchPopUp()->isEnabled());
        EXPECT_TRUE(shown.OKButton()->isEnabled());
    }, true), 1);
    EXPECT_EQ(archivedSearch(panel->searchTerm()), archivedSearch(from));

    // Both filled, any: an or-term and a phrase joined with "or".
    EXPECT_EQ(run(ZOrTerm::termWithTerms(ZSearchTermList{from, subject}), [](ZSearchOptionsPanel &shown) {
        EXPECT_EQ(ostrel::selectedTag(shown.matchPopUp()), 1);
    }, true), 1);
    EXPECT_EQ(archivedSearch(panel->searchTerm()), archivedSearch(ZOrTerm::termWithTerms(ZSearchTermList{from, subject})));
    const QString first = panel->searchTermItems().at(0)->description();
    const QString second = panel->searchTermItems().at(1)->description();
    EXPECT_EQ(panel->description(), first + QStringLiteral(", or ") + second);

    // Nothing valid: OK waits.
    run(ZSubjectTerm::termWithPattern(QString(), ZStringTerm::Contains), [](ZSearchOptionsPanel &shown) {
        EXPECT_FALSE(shown.OKButton()->isEnabled());
    }, false);
}
