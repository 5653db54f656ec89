// The address picker: what To, Cc and Bcc hand on from each list, the
// search with its counts and red text, opening a card's own file, and
// following the book's changes from other threads.
#include "PlugIns/ZAddressBook/panels/ZABAddressPicker.h"
#include "PlugIns/ZAddressBook/panels/ZABPickerModels.h"
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeNode.h"
#include "ZABTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTableView.h"

// A window in front that takes the recipients, as a composer does.
class ZABRecipientsRecorder : public QWidget {
    Q_OBJECT
public:
    // Both lists grow by one entry per call, so entries at the same position belong to the same
    // click.
    QList<qint64> types;
    QList<QStringList> addresses;

public Q_SLOTS:
    // The sender is known here just as a QObject: the kind of recipient comes from a property and
    // the addresses from a method called by name.
    void selectRecipients(QObject *sender)
    {
        types << sender->property("recipientType").toLongLong();
        QVariantList list;
        // The call has to be direct, because a queued one could not bring back a return value.
        QMetaObject::invokeMethod(sender, "addresses", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, list));
        QStringList texts;
        for (const QVariant &item : list)
            texts << zObject<ZInetAddress>(item)->string();
        addresses << texts;
    }
};

namespace {

class ZABAddressPickerTest : public ZABTest {
protected:
    // The extra card is written before the book is opened, so it is part of the first read and no
    // test has to wait for a change on disk.
    void SetUp() override
    {
        ZABTest::SetUp();
        folder = zabCopyFixture("people", dir);
        // The UID looks like a path and has nothing in common with the file name, so a file
        // guessed from the UID would be the wrong one.
        zabWriteFile(folder + "/odd.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:../../escape\r\nN:Odd;Otto;;;\r\n"
                                          "FN:Otto Odd\r\nEMAIL:otto@example.org\r\nEND:VCARD\r\n");
        book = ABAddressBook::addressBookWithFolder(folder);
        picker = ZABAddressPicker::sharedAddressPicker();
        picker->setAddressBook(book);
        // Stands in for the desktop: the files asked for are recorded and nothing is launched. It
        // holds the fixture's address, so TearDown has to take it away again.
        ZABAddressPicker::setURLOpener([this](const QList<ZURL> &urls) {
            opened << urls;
            return true;
        });
        recorder.resize(200, 100);
        recorder.show();
        picker->window()->show();
        // The focused list decides what the buttons hand on and whether a card can be opened;
        // tests about the address list move the focus first.
        picker->groupsTableView()->setFocus();
    }
    void TearDown() override
    {
        // The opener goes first because it refers to this fixture, then the shared picker, so that
        // the next test starts with a new one.
        ZABAddressPicker::setURLOpener(nullptr);
        ZABAddressPicker::deleteSharedAddressPicker();
        ZABTest::TearDown();
    }

    void selectGroupRows(const QList<int> &rows)
    {
        // The rows are gathered and applied in one call, so the picker sees one change from the
        // old selection to the new and no state in between.
        QItemSelection selection;
        auto *model = picker->groupsTableView()->model();
        for (int row : rows)
            selection.select(model->index(row, 0), model->index(row, 0));
        picker->groupsTableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                                           | QItemSelectionModel::Rows);
    }
    // Looks at the top level alone. An unknown name gives an invalid index, which callers check
    // before use.
    QModelIndex addressRow(const QString &name) const
    {
        auto *model = picker->addressModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name)
                return model->index(row, 0);
        return {};
    }
    void selectAddress(const QModelIndex &index)
    {
        picker->addressesOutlineView()->selectionModel()->select(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Sets each beginning of the text in turn: "home" becomes "h", "ho", "hom", "home". An empty
    // text would set nothing and fail the first assertion, so callers clear the field themselves.
    void search(const QString &text)
    {
        for (qsizetype i = 1; i <= text.size(); ++i)
            picker->searchTextField()->setText(text.left(i));
        ASSERT_TRUE(picker->isSearchPending());
        // The 10000 milliseconds are an upper limit; the wait ends as soon as the search has run.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !picker->isSearchPending(); }, 10000));
    }

    // Declared before the book, so it is destroyed after the fixture's hold on the book is
    // released.
    ZTempDir dir;
    QString folder;
    std::shared_ptr<ABAddressBook> book;
    ZABAddressPicker *picker = nullptr;
    ZABRecipientsRecorder recorder;
    QList<ZURL> opened;
};

} // namespace

TEST_F(ZABAddressPickerTest, TheGroupListHandsOnAllCardsOneGroupsAddressOrSeveralGroups)
{
    ASSERT_EQ(picker->groupsTableView()->model()->index(0, 0).data().toString(), "All");
    picker->toButton()->click();
    // 0 stands for To; the Cc button below gives 1.
    ASSERT_EQ(recorder.types, QList<qint64>{0});
    // Five cards give six addresses, as Ann has two. Bob comes before Otto here although the
    // address list shows Otto first, so this order is not that of the rows. The first name is
    // quoted because of its full stop.
    EXPECT_EQ(recorder.addresses.last(),
              QStringList({"\"Acme Inc.\" <info@acme.example>", "Ann Lee <ann@work.example>", "Ann Lee <ann@home.example>",
                           "Bob Smith <bob@example.org>", "Otto Odd <otto@example.org>",
                           QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e <taro@example.jp>")}));

    // Friends: its own group address, to Cc.
    selectGroupRows({2});
    // Guards the row number used above: All is row 0, Family 1 and Friends 2.
    ASSERT_EQ(picker->groupsTableView()->model()->index(2, 0).data().toString(), "Friends");
    picker->ccButton()->click();
    EXPECT_EQ(recorder.types.last(), 1);
    ASSERT_EQ(recorder.addresses.last().size(), 1);
    // A group address begins with the group's name and a colon, and its members follow; the
    // beginning is enough to tell which group was handed on.
    EXPECT_TRUE(recorder.addresses.last().first().startsWith("Friends:"));

    // Two groups: nothing on the right, and both group addresses.
    selectGroupRows({1, 2});
    EXPECT_EQ(picker->addressModel()->rowCount(), 0);
    // With no rows there is no count to show, so the label falls back to its plain text.
    EXPECT_EQ(picker->resultTextField()->text(), "Search:");
    picker->toButton()->click();
    ASSERT_EQ(recorder.addresses.last().size(), 2);
    EXPECT_TRUE(recorder.addresses.last()[0].startsWith("Family:"));
    EXPECT_TRUE(recorder.addresses.last()[1].startsWith("Friends:"));
}

TEST_F(ZABAddressPickerTest, TheRightListHandsOnACardsAddressesOrOneOfThem)
{
    picker->addressesOutlineView()->setFocus();
    const QModelIndex ann = addressRow("Ann Lee");
    ASSERT_TRUE(ann.isValid());
    // Each of Ann's two addresses is a row below her card; cards with one address have no such
    // rows, as the last test shows.
    ASSERT_EQ(picker->addressModel()->rowCount(ann), 2);
    selectAddress(ann);
    picker->toButton()->click();
    EXPECT_EQ(recorder.addresses.last(), QStringList({"Ann Lee <ann@work.example>", "Ann Lee <ann@home.example>"}));
    // Row 1 is the second address. Column 0 will do, because the selection is widened to whole
    // rows.
    selectAddress(picker->addressModel()->index(1, 0, ann));
    picker->toButton()->click();
    EXPECT_EQ(recorder.addresses.last(), QStringList({"Ann Lee <ann@home.example>"}));
    EXPECT_TRUE(picker->validateAction("openWithAddressBook:"));
    picker->groupsTableView()->setFocus();
    // The address row is still selected; the move of the focus alone turns the action off.
    EXPECT_FALSE(picker->validateAction("openWithAddressBook:"));
}

TEST_F(ZABAddressPickerTest, SearchWaitsForTheLastKeystrokeCountsLinesAndDrawsMatchesRed)
{
    // Made before the typing, so that it would also catch a reset after one of the first three
    // letters.
    QSignalSpy resets(picker->addressModel(), &QAbstractItemModel::modelReset);
    search("home");
    EXPECT_EQ(resets.count(), 1);
    // Only Ann's home line is left, under Ann; a card of two lines
    // counts two in the total.
    ASSERT_EQ(picker->addressModel()->rowCount(), 1);
    const QModelIndex ann = picker->addressModel()->index(0, 0);
    EXPECT_EQ(ann.data().toString(), "Ann Lee");
    ASSERT_EQ(picker->addressModel()->rowCount(ann), 1);
    const QModelIndex line = picker->addressModel()->index(0, 1, ann);
    EXPECT_EQ(line.data().toString(), "ann@home.example");
    // The count is in address lines, not cards: one line matches out of six, though there are five
    // cards.
    EXPECT_EQ(picker->resultTextField()->text(), "1/6");
    using Ranges = QList<QPair<qsizetype, qsizetype>>;
    EXPECT_EQ(picker->highlightDelegate()->highlightedRanges(line), (Ranges{{4, 4}}));
    // The first match takes 0 to 2, the letter at 3 and the hyphen are passed over, and the
    // matches at 5 and 8 touch without being joined.
    EXPECT_EQ(zab::searchMatchRanges("Annn-aNNann", "ann"), (Ranges{{0, 3}, {5, 3}, {8, 3}}));
    // The group list focused with one group and a search: the matches (a
    // card stands for all its addresses).
    picker->toButton()->click();
    EXPECT_EQ(recorder.addresses.last(), QStringList({"Ann Lee <ann@work.example>", "Ann Lee <ann@home.example>"}));

    search("nobody");
    // The total stays at six when nothing matches.
    EXPECT_EQ(picker->resultTextField()->text(), "0/6");
    picker->searchTextField()->clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !picker->isSearchPending(); }, 10000));
    EXPECT_EQ(picker->resultTextField()->text(), "Search:");
    EXPECT_TRUE(picker->highlightDelegate()->highlightedRanges(picker->addressModel()->index(0, 0)).isEmpty());
}

TEST_F(ZABAddressPickerTest, OpenAndEditHandTheCardsOwnFileToTheDesktop)
{
    picker->addressesOutlineView()->setFocus();
    const QModelIndex otto = addressRow("Otto Odd");
    ASSERT_TRUE(otto.isValid());
    selectAddress(otto);
    picker->openWithAddressBook();
    picker->editWithAddressBook();
    ASSERT_EQ(opened.size(), 2);
    // The file the card was read from, and not a path built from its UID, which would lead out of
    // the folder.
    EXPECT_EQ(opened[0].toLocalFile(), folder + "/odd.vcf");
    EXPECT_EQ(opened[1], opened[0]);
    // Nothing selected: nothing opens.
    picker->addressesOutlineView()->clearSelection();
    picker->openWithAddressBook();
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(ZABAddressPickerTest, ChangesFromAnotherThreadRebuildTheListsKeepingWhatStayedTheSame)
{
    // Family (Taro) selected with Taro's row: a new card elsewhere leaves
    // that list alone, so the row stays selected.
    selectGroupRows({1});
    const QModelIndex taro = picker->addressModel()->index(0, 0);
    selectAddress(taro);
    // The save runs off the main thread, and join() means only that it has returned; the picker
    // catches up while the wait below handles events.
    std::thread writer([this] {
        auto person = ABPerson::personWithCard(
            zabCard("BEGIN:VCARD\nVERSION:4.0\nUID:dora\nFN:Dora\nEMAIL:dora@example.org\nEND:VCARD\n"));
        ASSERT_TRUE(book->saveRecord(person));
    });
    writer.join();
    // Each try selects All to count the cards, five and the new one, and then goes back to Family,
    // so the loop itself disturbs the selection.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        auto *model = picker->groupsTableView()->model();
        selectGroupRows({0});
        const bool seen = model->rowCount() > 0 && picker->addressModel()->rowCount() == 6;
        selectGroupRows({1});
        return seen;
    }, 10000));
    // The tries above replaced the rows, so Taro is selected anew before the rebuild that the test
    // is about.
    selectAddress(picker->addressModel()->index(0, 0));
    picker->ABDatabaseChanged();
    EXPECT_EQ(picker->addressesOutlineView()->selectionModel()->selectedRows().size(), 1);
    // With nothing selected value(0) gives an invalid index, whose row is -1, so the check fails
    // without reading past the list.
    EXPECT_EQ(picker->groupsTableView()->selectionModel()->selectedRows().value(0).row(), 1);
}

TEST_F(ZABAddressPickerTest, ShowingHidingAndTheKeyboard)
{
    // Closing the window has to store the setting just as toggling does; the next toggle then
    // starts from hidden.
    picker->window()->close();
    EXPECT_FALSE(defaults().boolForKey(ZABShowAddressPickerKey));
    picker->toggleShown();
    EXPECT_TRUE(defaults().boolForKey(ZABShowAddressPickerKey));
    EXPECT_TRUE(picker->isWindowVisible());
    picker->toggleShown();
    EXPECT_FALSE(picker->isWindowVisible());
    picker->showWindow();

    QSet<QWidget *> reached;
    QWidget *w = picker->window();
    // The focus chain is a ring without an end, so the steps are bounded; going round again merely
    // puts the same widgets into the set.
    for (int i = 0; i < 40; ++i)
        reached.insert(w = w->nextInFocusChain());
    const QList<QWidget *> controls{picker->toButton(), picker->searchTextField(), picker->groupsTableView(),
                                    picker->addressesOutlineView()};
    for (QWidget *control : controls) {
        EXPECT_TRUE(reached.contains(control)) << control->metaObject()->className();
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    }
}

// Each search as the user types it: a longer search looks only among the
// last one's cards, a shorter or different one at every card again; the
// lines shown under a card are those that match unless the card matches
// itself, and every shown card is open.
TEST_F(ZABAddressPickerTest, SearchesThatNarrowOrWidenShowTheRightCardsAndLines)
{
    const auto shown = [this] {
        QStringList rows;
        auto *model = picker->addressModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex card = model->index(row, 0);
            QStringList lines;
            for (int line = 0; line < model->rowCount(card); ++line)
                lines << model->index(line, 1, card).data().toString();
            EXPECT_TRUE(lines.isEmpty() || picker->addressesOutlineView()->isExpanded(card)) << card.data().toString().toStdString();
            rows << card.data().toString() + (lines.isEmpty() ? QString() : QStringLiteral(" (") + lines.join(QLatin1Char(',')) + QLatin1Char(')'));
        }
        return rows;
    };
    const QString taro = QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e");
    // The steps depend on their order, since each starts from the result of the one before. After
    // "ann@h", "ann@" has to bring back the work line that was dropped. "o" and "a" occur in all
    // six addresses, and with everything matched the label shows no count.
    const struct {
        const char *search;
        QStringList rows;
        QString count;
    } steps[] = {
        {"o", {"Acme Inc.", "Ann Lee (ann@work.example,ann@home.example)", "Otto Odd", "Bob Smith", taro}, "Search:"},
        {"ot", {"Otto Odd"}, "1/6"},
        {"o", {"Acme Inc.", "Ann Lee (ann@work.example,ann@home.example)", "Otto Odd", "Bob Smith", taro}, "Search:"},
        {"a", {"Acme Inc.", "Ann Lee (ann@work.example,ann@home.example)", "Otto Odd", "Bob Smith", taro}, "Search:"},
        {"ann@h", {"Ann Lee (ann@home.example)"}, "1/6"},
        {"ann@", {"Ann Lee (ann@work.example,ann@home.example)"}, "2/6"},
        {"ann@w", {"Ann Lee (ann@work.example)"}, "1/6"},
        {"ann@wx", {}, "0/6"},
        {"", {"Acme Inc.", "Ann Lee (ann@work.example,ann@home.example)", "Otto Odd", "Bob Smith", taro}, "Search:"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.search);
        // Typed as a user types it; the search runs once the typing stops.
        if (*step.search) {
            // A failed assertion inside search() leaves just that function; the wrapper ends the
            // test too, so later steps do not run on a wrong state.
            ASSERT_NO_FATAL_FAILURE(search(QString::fromUtf8(step.search)));
        } else {
            picker->searchTextField()->clear();
            ASSERT_TRUE(QTest::qWaitFor([this] { return !picker->isSearchPending(); }, 10000));
        }
        EXPECT_EQ(shown(), step.rows);
        EXPECT_EQ(picker->resultTextField()->text(), step.count);
    }
}

#include "ZABAddressPickerTest.moc"
