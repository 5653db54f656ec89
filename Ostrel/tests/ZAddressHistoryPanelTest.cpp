// The address-history panel on a real history (its archive in a temporary
// folder) and the address-book plug-in loaded on a folder of cards: search
// with its counts and red text, sorting, removal down to the file, the kept
// maximum, cards opened by their own file, and the hand-over of recipients.
#include "Ostrel/mainwindow/editor/ZAddressHistoryPanel.h"

#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZSettingsTestSupport.h"

// A window in front that takes the recipients, as a composer does.
class ZAHRecipientsRecorder : public QWidget {
    Q_OBJECT
public:
    // Entry i of both lists comes from the same hand-over, so a test can pair a recipient type
    // with its addresses.
    QList<qint64> types;
    QList<QStringList> addresses;

public Q_SLOTS:
    // The slot gets just the sender and pulls the rest out of it: the type as a property, the
    // addresses through a method called by name. If that call failed, the list would stay empty
    // and an empty entry would be recorded.
    void selectRecipients(QObject *sender)
    {
        types << sender->property("recipientType").toLongLong();
        QVariantList list;
        // The connection has to be direct, because a queued call cannot bring back a return value.
        QMetaObject::invokeMethod(sender, "addresses", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, list));
        QStringList texts;
        for (const QVariant &item : list)
            texts << zObject<ZInetAddress>(item)->addrSpec();
        addresses << texts;
    }
};

namespace {

// A file that cannot be opened reads as empty. A check that some text is absent therefore passes
// on a missing file too, and needs a check for present text beside it.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test a fresh history of 40 entries, one card and the shared panel. The URL opener and
// the confirmation are replaced by lambdas that write into the fixture, so no test waits for a
// user.
class ZAddressHistoryPanelTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        ostrel::resetAddressBookLoader();
        // The address-book class used below comes from this bundle, so the bundle has to be loaded
        // before the book is made.
        ASSERT_TRUE(ZOLoadAddressBookBundle());
        QDir().mkpath(dir.filePath("cards"));
        QFile card(dir.filePath("cards/odd.vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        // The UID differs from the file name and, read as a path, leads out of the folder. A card
        // URL built from the UID would therefore miss odd.vcf, which is what the card-opening test
        // compares with.
        card.write("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:../../escape\r\nFN:Otto Odd\r\nEMAIL:otto@odd.test\r\nEND:VCARD\r\n");
        card.close();
        book = zObject(ZOABAddressBookClass()->performSelector(zsel("addressBookWithFolder:"), dir.filePath("cards")));
        ASSERT_TRUE(book);

        QDir().mkpath(dir.filePath("history"));
        settings = std::make_shared<ZComposeProperty>();
        settings->setMaxNumberOfAddressHistory(100);
        // The history takes its time from this lambda, so moving "now" forward sets the date of
        // the next use without any waiting.
        history = ZAddressHistory::historyWithFolder(dir.filePath("history"), settings, [this] { return now; });
        // 40 addresses; three hold "ann" (a name, two addresses); some are
        // used more often.
        QStringList texts;
        // Two digits with a leading zero, user00 to user35, make the text order of the addresses
        // the same as their numeric order, which the sorting test relies on.
        for (int i = 0; i < 36; ++i)
            texts << QStringLiteral("user%1@example.org").arg(i, 2, 10, QLatin1Char('0'));
        // These four bring the 36 up to 40. Otto is entered without a name, so the name shown for
        // him can come only from the card.
        texts << "Ann One <a1@x.test>" << "joanna@x.test" << "Zed <zed@hannover.test>" << "otto@odd.test";
        for (const QString &text : texts)
            use(text);
        // The comma runs both calls in each pass. With the first use above, user05 and user07 end
        // at 1 + 4 = 5 uses and user09, below, at 1 + 2 = 3; the rest stay at 1.
        for (int i = 0; i < 4; ++i)
            use("user05@example.org"), use("user07@example.org");
        use("user09@example.org");
        use("user09@example.org");

        panel = ZAddressHistoryPanel::sharedAddressHistoryPanel();
        panel->setHistory(history, settings);
        panel->setAddressBook(book);
        ZAddressHistoryPanel::setURLOpener([this](const QList<ZURL> &urls) {
            opened << urls;
            return true;
        });
        // Keeps the question for the test to read and replies with "answer", which starts as
        // false, so a test that does not set it declines.
        ZAddressHistoryPanel::setConfirmation([this](QWidget *, const QString &text) {
            questions << text;
            return answer;
        });
        recorder.show();
        panel->showWindow();
    }
    void TearDown() override
    {
        // The panel goes first, while the history and the book it was given are still held by the
        // fixture. The two callbacks capture this fixture and must be cleared before it is
        // destroyed.
        ZAddressHistoryPanel::deleteSharedAddressHistoryPanel();
        ZAddressHistoryPanel::setURLOpener(nullptr);
        ZAddressHistoryPanel::setConfirmation(nullptr);
        ostrel::resetAddressBookLoader();
        ZSettingsTest::TearDown();
    }

    // One call is one use. The clock moves on by 60 seconds first, so no two calls share a date;
    // the 50 calls in SetUp end 3000 seconds after the start.
    void use(const QString &text)
    {
        now = ZDate::withTimeIntervalSince1970(now.timeIntervalSince1970() + 60);
        history->addElementsWithAddresses(ZInetAddress::addressesWithString(text));
    }
    int rows() const { return panel->model()->rowCount(); }
    QString cell(int row, int tag) const { return panel->model()->index(row, tag).data().toString(); }
    // Rows move with sorting and searching, so tests look them up by address just before use. The
    // comparison is exact, including case, and -1 means the address is not shown.
    int rowOf(const QString &address) const
    {
        for (int row = 0; row < rows(); ++row)
            if (cell(row, ZAddressHistoryPanel::AddressTag) == address)
                return row;
        return -1;
    }
    // Selects whole rows, columns 0 to 4, and makes the first one in the list current, which
    // matters to actions that work on the current row. An empty list would make row 0 current with
    // nothing selected.
    void selectRows(const QList<int> &rowList)
    {
        QItemSelection selection;
        for (int row : rowList)
            selection.select(panel->model()->index(row, 0), panel->model()->index(row, 4));
        panel->historyTableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        panel->historyTableView()->setCurrentIndex(panel->model()->index(rowList.value(0), 1));
        // Setting the current index can change the selection, so the wanted rows are selected once
        // more.
        panel->historyTableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    ZTempDir dir;
    std::shared_ptr<ZObject> book;
    std::shared_ptr<ZComposeProperty> settings;
    std::shared_ptr<ZAddressHistory> history;
    ZDate now = ZDate::withTimeIntervalSince1970(1700000000);
    // Not owned here: it points to the shared panel, which TearDown deletes.
    ZAddressHistoryPanel *panel = nullptr;
    ZAHRecipientsRecorder recorder;
    QList<ZURL> opened;
    QStringList questions;
    bool answer = false;
};

} // namespace

TEST_F(ZAddressHistoryPanelTest, SearchCountsTheMatchesAndDrawsThemRedAfterTheLastKeystroke)
{
    ASSERT_EQ(rows(), 40);
    const QString labelText = panel->searchLabel()->text();
    // The spy is in place before the typing, so it would also catch a reset made by one of the
    // early keystrokes.
    QSignalSpy resets(panel->model(), &QAbstractItemModel::modelReset);
    panel->searchField()->setText("a");
    panel->searchField()->setText("an");
    panel->searchField()->setText("ann");
    // No event loop has run since the last setText, so the search must still be waiting; the
    // single reset counted below shows that three changes led to one search.
    EXPECT_TRUE(panel->isSearchPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->isSearchPending(); }, 10000));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rows(), 3);
    // Matches before the slash, the whole history after it.
    EXPECT_EQ(panel->searchLabel()->text(), "3/40");
    using Ranges = QList<QPair<qsizetype, qsizetype>>;
    const int one = rowOf("a1@x.test");
    ASSERT_GE(one, 0);
    // A range is a start and a length. "ann" matches "Ann One" at 0 whatever the case, giving {0,
    // 3}.
    EXPECT_EQ(panel->highlightedRanges(panel->model()->index(one, ZAddressHistoryPanel::NameTag)), (Ranges{{0, 3}}));
    // The count column is not searched, so it has nothing to mark.
    EXPECT_TRUE(panel->highlightedRanges(panel->model()->index(one, ZAddressHistoryPanel::CountTag)).isEmpty());
    const int joanna = rowOf("joanna@x.test");
    EXPECT_EQ(panel->highlightedRanges(panel->model()->index(joanna, ZAddressHistoryPanel::AddressTag)), (Ranges{{2, 3}}));
    EXPECT_EQ(panel->highlightedRanges(panel->model()->index(rowOf("zed@hannover.test"), ZAddressHistoryPanel::AddressTag)),
              (Ranges{{5, 3}}));

    panel->searchField()->clear();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->isSearchPending(); }, 10000));
    EXPECT_EQ(rows(), 40);
    // Clearing the field must bring back the label text saved before the search, not "40/40".
    EXPECT_EQ(panel->searchLabel()->text(), labelText);
}

TEST_F(ZAddressHistoryPanelTest, SortingByAColumnEitherWayThenByAddress)
{
    // The first click on the column sorts upwards. user05 and user07 both have 5 uses, so the
    // address decides and user07 comes last; the second click turns the whole order round.
    panel->tableViewDidClickTableColumn(ZAddressHistoryPanel::CountTag);
    EXPECT_FALSE(panel->isDescending());
    EXPECT_EQ(cell(rows() - 1, ZAddressHistoryPanel::AddressTag), "user07@example.org");
    panel->tableViewDidClickTableColumn(ZAddressHistoryPanel::CountTag);
    EXPECT_TRUE(panel->isDescending());
    // Highest count first; equal counts by address, descending too.
    EXPECT_EQ(cell(0, ZAddressHistoryPanel::AddressTag), "user07@example.org");
    EXPECT_EQ(cell(1, ZAddressHistoryPanel::AddressTag), "user05@example.org");
    // Three uses put user09 behind the two with five.
    EXPECT_EQ(cell(2, ZAddressHistoryPanel::AddressTag), "user09@example.org");
    EXPECT_EQ(cell(0, ZAddressHistoryPanel::CountTag), "5");
    EXPECT_EQ(panel->historyTableView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another column keeps the direction; by name, rows without one come
    // first ascending, and the name from the card counts.
    panel->tableViewDidClickTableColumn(ZAddressHistoryPanel::NameTag);
    // The first click on the name column only changes the column; the second, on the same column,
    // changes the direction.
    EXPECT_TRUE(panel->isDescending());
    panel->tableViewDidClickTableColumn(ZAddressHistoryPanel::NameTag);
    EXPECT_FALSE(panel->isDescending());
    EXPECT_TRUE(cell(0, ZAddressHistoryPanel::NameTag).isEmpty());
    // The names present are "Ann One", "Otto Odd" and "Zed", so Zed is last going upwards.
    EXPECT_EQ(cell(rows() - 1, ZAddressHistoryPanel::NameTag), "Zed");
    const int otto = rowOf("otto@odd.test");
    EXPECT_EQ(cell(otto, ZAddressHistoryPanel::NameTag), "Otto Odd");
    EXPECT_TRUE(panel->nameIsFromCard(*panel->matchedEntry(otto)));
}

TEST_F(ZAddressHistoryPanelTest, RemovingSelectedRowsTakesThemOutOfTheFileAndItsBackup)
{
    const QString archive = history->archivePath();
    // The file is written some time after the change, so the test waits for the first write before
    // it causes a second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(archive).contains("user03@example.org"); }, 10000));
    use("user40@example.org"); // a second write, so the "~" copy holds the others
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(archive + "~").contains("user03@example.org"); }, 10000));
    // 40 entries and user40 make 41 rows; removing two has to leave 39.
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows() == 41; }, 10000));

    selectRows({rowOf("user03@example.org"), rowOf("user04@example.org")});
    EXPECT_EQ(panel->selectedElements().size(), 2);
    panel->removeButtonClicked();
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows() == 39; }, 10000));
    EXPECT_EQ(rowOf("user03@example.org"), -1);
    EXPECT_EQ(history->elements().size(), 39);
    // Both files are polled, since a removed address left in the backup would still be readable
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !fileBytes(archive).contains("user03@example.org") && !fileBytes(archive + "~").contains("user03@example.org")
               && !fileBytes(archive + "~").contains("user04@example.org");
    }, 10000));
    // Guards the checks above, which an empty or missing archive would also have passed.
    EXPECT_TRUE(fileBytes(archive).contains("user05@example.org"));
}

TEST_F(ZAddressHistoryPanelTest, LoweringTheMaximumAsksFirstWhenManyWouldGo)
{
    panel->optionsButtonClicked();
    EXPECT_EQ(panel->maxNumberField()->text(), "100");
    EXPECT_TRUE(panel->optionsPanel()->isVisible());
    // 40 kept, 38 asked for: two go quietly.
    panel->maxNumberField()->setText("38");
    panel->OKButtonClicked();
    EXPECT_TRUE(questions.isEmpty());
    // The setting changes at once, while the rows follow later and have to be waited for.
    EXPECT_EQ(settings->maxNumberOfAddressHistory(), 38u);
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows() == 38; }, 10000));

    // -5 is 0: asked, declined, nothing changes; then confirmed.
    panel->optionsButtonClicked();
    panel->maxNumberField()->setText("-5");
    panel->OKButtonClicked();
    ASSERT_EQ(questions.size(), 1);
    // The number in the question is how many entries would go: 38 kept, less a maximum of 0. The
    // test fixes only that 2 go without a question and 38 do not.
    EXPECT_TRUE(questions[0].contains("38")) << questions[0].toStdString();
    EXPECT_EQ(settings->maxNumberOfAddressHistory(), 38u);
    EXPECT_EQ(history->elements().size(), 38);
    // The field is filled in afresh, as the declined attempt left the maximum at 38.
    answer = true;
    panel->optionsButtonClicked();
    panel->maxNumberField()->setText("-5");
    panel->OKButtonClicked();
    EXPECT_EQ(settings->maxNumberOfAddressHistory(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows() == 0; }, 10000));
    EXPECT_TRUE(history->elements().isEmpty());
    EXPECT_FALSE(panel->optionsPanel()->isVisible());
}

TEST_F(ZAddressHistoryPanelTest, CardsOpenByTheirOwnFileAndTheButtonsFollowTheSelection)
{
    const int otto = rowOf("otto@odd.test");
    ASSERT_GE(otto, 0);
    // Nothing is selected yet, so there is nobody to hand over.
    EXPECT_FALSE(panel->toButton()->isEnabled());
    selectRows({otto});
    EXPECT_TRUE(panel->toButton()->isEnabled());
    EXPECT_FALSE(panel->addButton()->isEnabled()); // it has a card
    EXPECT_TRUE(panel->validateAction("openWithAddressBook:"));
    panel->openWithAddressBook();
    ASSERT_EQ(opened.size(), 1);
    // The URL names the file the card was read from, although its UID says something else.
    EXPECT_EQ(opened[0].toLocalFile(), dir.filePath("cards") + "/odd.vcf");

    selectRows({rowOf("user01@example.org"), otto});
    // One selected row without a card is enough to enable adding, even with Otto's row beside it.
    EXPECT_TRUE(panel->addButton()->isEnabled());
    // The current row now has no card, so the action is refused, and calling it directly anyway
    // must open nothing: the count stays at 1.
    panel->historyTableView()->setCurrentIndex(panel->model()->index(rowOf("user01@example.org"), 1));
    EXPECT_FALSE(panel->validateAction("openWithAddressBook:"));
    panel->openWithAddressBook();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ZAddressHistoryPanelTest, ToCcAndBccHandTheSelectedAddressesToTheFrontWindow)
{
    selectRows({rowOf("joanna@x.test"), rowOf("a1@x.test")});
    panel->toButton()->click();
    ASSERT_EQ(recorder.types, QList<qint64>{0});
    // The addresses arrive in row order, not in the order of selection, so the expected pair is
    // swapped when a1 stands above joanna.
    QStringList expected{"joanna@x.test", "a1@x.test"};
    if (rowOf("a1@x.test") < rowOf("joanna@x.test"))
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(recorder.addresses.last(), expected);
    // The button is found by its tag, which equals the recipient type it hands over. A button
    // without a tag reads as 0 and is passed over.
    for (QPushButton *button : panel->window()->findChildren<QPushButton *>())
        if (button->property("tag").toLongLong() == 2)
            button->click();
    EXPECT_EQ(recorder.types.last(), 2);
}

TEST_F(ZAddressHistoryPanelTest, AddGoesThroughTheEntryPanelFoundByClassName)
{
    // Joanna has no card, which is what enables the button.
    selectRows({rowOf("joanna@x.test")});
    ASSERT_TRUE(panel->addButton()->isEnabled());
    panel->addButtonClicked();
    // The plug-in's panel is up as a sheet on the window, offering joanna.
    QDialog *sheet = nullptr;
    // The options panel is a dialog of the same window, so it is left out; what remains visible is
    // the sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QDialog *dialog : panel->window()->findChildren<QDialog *>())
            if (dialog != panel->optionsPanel() && dialog->isVisible())
                sheet = dialog;
        return sheet != nullptr;
    }, 10000));
    // Relies on the address being the first line edit in the sheet; value(0) gives null instead of
    // failing if there is none.
    QLineEdit *address = sheet->findChildren<QLineEdit *>().value(0);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), "joanna@x.test");
    // The sheet is closed and its posted events delivered before TearDown deletes the panel under
    // it.
    sheet->reject();
    QCoreApplication::sendPostedEvents();
}

TEST_F(ZAddressHistoryPanelTest, DatesAreDrawnAgainWhenTheLocaleChangesAndControlsAreNamed)
{
    QSignalSpy changed(panel->model(), &QAbstractItemModel::dataChanged);
    // The event is sent straight to the window, so the redraw is tested without changing the
    // locale of the process.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(panel->window(), &change);
    ASSERT_GE(changed.count(), 1);
    // Argument 0 of dataChanged is the top left index, so its column shows that the date column
    // was announced.
    EXPECT_EQ(changed.last().at(0).value<QModelIndex>().column(), ZAddressHistoryPanel::DateTag);
    EXPECT_FALSE(cell(0, ZAddressHistoryPanel::DateTag).isEmpty());

    QSet<QWidget *> reached;
    QWidget *w = panel->window();
    // The focus chain is a ring, so steps past its end only meet the same widgets again. A control
    // more than 40 steps away would be reported as unreachable, so the bound has to grow with the
    // window.
    for (int i = 0; i < 40; ++i)
        reached.insert(w = w->nextInFocusChain());
    for (QWidget *control : {static_cast<QWidget *>(panel->toButton()), static_cast<QWidget *>(panel->searchField()),
                             static_cast<QWidget *>(panel->historyTableView()),
                             static_cast<QWidget *>(panel->removeButton()), static_cast<QWidget *>(panel->addButton())}) {
        EXPECT_TRUE(reached.contains(control)) << control->metaObject()->className();
        // A push button passes without an accessible name, because Qt offers its text to assistive
        // tools instead.
        const bool named = !control->accessibleName().isEmpty() || qobject_cast<QPushButton *>(control);
        EXPECT_TRUE(named);
    }
}

#include "ZAddressHistoryPanelTest.moc"
