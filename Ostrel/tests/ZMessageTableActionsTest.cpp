// The message list's actions and looks: row colours (junk, remote,
// unread, labels), the Size column's text, drags between lists and .eml
// drops, opening a message or a draft, the address columns and their width
// cache, search mode (its targets, results over several folders, Cancel,
// both column layouts kept across mode switches), and typing in the list.
#include "ZMessageTableTestSupport.h"

#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/mainwindow/list/ZSearchOptionsRunner.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZMessage/search/ZBodyTerm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Keeps the messages it is handed instead of showing them, in order, so a test can compare exactly
// what reached the shared opener.
class ZRecordingOpener : public ZMessageOpening {
public:
    void openMessage(const std::shared_ptr<ZMessage> &message) override { opened << message; }
    ZMessageList opened;
};

// Returns the preset answer at once, with no dialogue to operate. An answer left as constructed
// counts as a cancelled panel.
class ZFixedSearchOptions : public ZSearchOptionsRunner {
public:
    Result runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &, QWidget *) override
    {
        ++runs;
        return answer;
    }
    Result answer;
    int runs = 0;
};

// Matches every message, but holds the search of a message with the subject
// "held" on the job's thread until released (or 30 s pass).
class ZHoldingTerm : public ZSearchTerm {
public:
    // The wait is 3000 rounds of 10 ms. The flag reached is set before it, so the test can tell
    // that the job's thread is inside the search and not merely about to start.
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override
    {
        if (message->subject() == QStringLiteral("held")) {
            reached = true;
            for (int i = 0; i < 3000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Mutable because matchesMessage is const, and atomic like released because the job's thread
    // and the test's thread both touch them.
    mutable std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
};

} // namespace

TEST(ZMessageTableModelTest, SizesShowAsKilobytesWithOneDecimal)
{
    // Bytes are divided by 1024: 1536 gives 1.5. A mebibyte stays 1024.0, with no change to a
    // larger unit. Text that is no number passes through as it is, and an invalid value gives an
    // empty string.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(qulonglong(1536)), QStringLiteral("1.5")},
        {QVariant(qulonglong(0)), QStringLiteral("0.0")},
        {QVariant(qulonglong(1024 * 1024)), QStringLiteral("1024.0")},
        {QVariant(QStringLiteral("unknown")), QStringLiteral("unknown")},
        {QVariant(), QString()},
    };
    for (const auto &[size, text] : cases)
        EXPECT_EQ(ZMessageTableModel::sizeText(size), text) << size.toString().toStdString();
}

TEST_F(ZMessageTableTest, RowsTakeTheirJunkRemoteUnreadAndLabelColours)
{
    const auto folder = openFolder(localAccount(), QStringLiteral("Inbox"),
                                   messagesOf({mail("junk", 1), mail("unread", 2), mail("read", 3),
                                               mail("labelled", 4)}));
    const ZMessageList messages = folder->messages();
    // Message 1 alone is left without Seen, so it is the one row that can take the unread colour.
    folder->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {messages.at(0), messages.at(2), messages.at(3)});
    messages.at(0)->addUserFlag(QStringLiteral("Junk"));
    // The digit in the flag is the label's number, which is why the row is compared with
    // colorForNumber(3) below.
    messages.at(3)->addUserFlag(QStringLiteral("Label3"));
    auto &list = showList();
    auto appearance = std::make_shared<ZMessageTableProperty>(QVariantMap());
    appearance->setUsesColorFontForUnread(true);
    appearance->setForegroundColorForUnread(QColor(0, 0, 200));
    appearance->setForegroundColor(QColor(10, 10, 10));
    auto junk = std::make_shared<ZJunkSortProperty>(QVariantMap());
    junk->setUsesForegroundColorForJunk(true);
    junk->setForegroundColorForJunk(QColor(120, 120, 0));
    junk->setUsesBackgroundColorForJunk(true);
    junk->setBackgroundColorForJunk(QColor(250, 200, 200));
    auto labels = std::make_shared<ZLabelsProperty>(QVariantMap());
    // With the entire row coloured, the label's colour reaches the Subject text; with the
    // background off, it is the text and not the fill that carries it.
    labels->setUsesColorForEntireRow(true);
    labels->setFillsBackground(false);
    list.delegate()->setAppearance(appearance);
    list.delegate()->setJunkSortProperty(junk);
    list.delegate()->setLabelsProperty(labels);
    choose({folder});
    ASSERT_EQ(rows(), (QStringList{"junk", "unread", "read", "labelled"}));

    const auto color = [&](int row) {
        return list.delegate()->textColor(*list.sortedMessages().at(row), ZMessageTableColumns::Subject);
    };
    EXPECT_EQ(color(0), QColor(120, 120, 0)) << "junk first";
    EXPECT_EQ(color(1), QColor(0, 0, 200)) << "unread";
    EXPECT_EQ(color(2), QColor(10, 10, 10)) << "the list's own";
    EXPECT_EQ(color(3), labels->colorForNumber(3)) << "the label's in every column";

    // The junk row's background; selected, the selection's instead.
    ZTableView *table = list.messageTable();
    // Samples the middle of row 0, two pixels into the Flagged column. The message there is not
    // flagged, so the pixel shows the cell's ground and no picture.
    const auto background = [&] {
        const QImage image = table->viewport()->grab().toImage();
        const int x = table->columnViewportPosition(ZMessageTableColumns::Flagged) + 2;
        return QColor(image.pixel(x, table->rowViewportPosition(0) + table->rowHeight(0) / 2));
    };
    EXPECT_EQ(background(), QColor(250, 200, 200));
    table->selectRow(0);
    // The event loop has to run before the next grab, so that what the selection set off is done.
    zServeFor(50);
    EXPECT_NE(background(), QColor(250, 200, 200));
}

TEST_F(ZMessageTableTest, RowsDragToAnotherListAndEmlFilesDropIn)
{
    const auto from = openFolder(localAccount(), QStringLiteral("From"), messagesOf({mail("a", 1), mail("b", 2)}));
    const auto to = openFolder(localAccount(), QStringLiteral("To"), messagesOf({mail("c", 3)}));
    auto &source = showList();
    choose({from});
    // A second controller without a place in the window; it loads its folder through the event
    // loop all the same, hence the wait before anything is dropped on it.
    ZMessageTableController target;
    target.setFolders(ZFolderList{to});
    ASSERT_TRUE(zServeUntil([&] { return !target.isLoading(); }, 20000));

    // The caller owns the returned data. It is kept for the whole test, since the POP3 folder
    // further down is offered the same drag.
    std::unique_ptr<QMimeData> drag(source.mimeDataForRows({1}));
    ASSERT_TRUE(drag);
    EXPECT_FALSE(source.mimeDataForRows({})) << "nothing to drag";
    // The refused drag of no rows just above does not clear the one under way: its single item is
    // still there.
    EXPECT_EQ(source.draggedItems().value_or(QList<ZMessageTreeNode::Ptr>()).size(), 1);
    EXPECT_FALSE(drag->hasText()) << "nothing leaves the program";
    EXPECT_FALSE(source.validateDrop(drag.get(), Qt::MoveAction)) << "onto the list it came from";
    EXPECT_TRUE(target.validateDrop(drag.get(), Qt::MoveAction));
    ASSERT_TRUE(target.acceptDrop(drag.get(), Qt::MoveAction));
    // The move is done in the background, so both ends are awaited: the target grows from 1 to 2
    // rows and the source shrinks from 2 to 1.
    ASSERT_TRUE(zServeUntil([&] { return target.sortedMessages().size() == 2 && rows().size() == 1; }, 20000));
    EXPECT_EQ(rows(), QStringList{"a"});

    // Files: ".eml" in any case is read as a message; anything else is not.
    QTemporaryDir files;
    struct Case {
        const char *name;
        bool taken;
    };
    // The three names take the decision apart: an upper-case extension counts, another extension
    // does not, and the right extension on a directory is not enough.
    const Case cases[] = {{"Saved.EML", true}, {"notes.txt", false}, {"folder.eml", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.filePath(QString::fromLatin1(c.name));
        if (QLatin1String(c.name) == QLatin1String("folder.eml")) {
            ASSERT_TRUE(QDir().mkpath(path)) << "a folder named like a message file";
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(mail("dropped", 5));
        }
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // Counted anew in each round, because the folder already holds the moved message and,
        // after the first case, the dropped one.
        const qsizetype before = to->messages().size();
        // acceptDrop is asked only if validateDrop agreed, so a false result may come from either
        // of them.
        const bool taken = target.validateDrop(&data, Qt::CopyAction) && target.acceptDrop(&data, Qt::CopyAction);
        EXPECT_EQ(taken, c.taken);
        if (c.taken) {
            EXPECT_TRUE(zServeUntil([&] { return to->messages().size() == before + 1; }, 20000));
        }
    }
    // One message from the start, one moved and one from a file make 3; the two refused files
    // added nothing.
    EXPECT_TRUE(zServeUntil([&] { return target.sortedMessages().size() == 3; }, 20000));

    // Messages left on a POP3 server neither leave nor take rows.
    auto pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
    ZAccountManager::sharedAccountManager()->addAccount(pop);
    const auto remote = openFolder(pop, pop->remoteFolderName(), messagesOf({mail("on the server", 6)}));
    ZMessageTableController server;
    server.setFolders(ZFolderList{remote});
    ASSERT_TRUE(zServeUntil([&] { return !server.isLoading(); }, 20000));
    ASSERT_EQ(server.sortedMessages().size(), 1);
    // The pointer is wrapped so that data returned against expectation is still freed when the
    // check fails.
    EXPECT_FALSE(std::unique_ptr<QMimeData>(server.mimeDataForRows({0}))) << "no drag out of a server folder";
    // Holds no value at all here, unlike the source list, whose value is a list of one item.
    EXPECT_FALSE(server.draggedItems());
    EXPECT_FALSE(server.validateDrop(drag.get(), Qt::CopyAction)) << "no drop into it";
    server.removeAllFolders();
    target.removeAllFolders();
}

TEST_F(ZMessageTableTest, OpeningShowsAMessageOrEditsADraftAndSelectsItsRow)
{
    const auto folder = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mail("one", 1), mail("draft", 2)}));
    folder->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Draft), {folder->messages().at(1)});
    auto &list = showList();
    choose({folder});
    auto opener = std::make_shared<ZRecordingOpener>();
    // The opener is shared by the whole program. It is put back to null once the three calls are
    // made, so nothing after this test reaches it.
    ZMessageOpening::setSharedOpener(opener);
    ZMessageList edited;
    // Takes drafts in place of a compose window. It captures a local list by reference, so it must
    // not be called after this test has ended.
    list.setMessageEditor([&](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &) {
        edited << message;
    });
    list.openMessageAtRow(0);
    list.openMessageAtRow(1);
    list.openMessageAtRow(7); // no such row
    ZMessageOpening::setSharedOpener(nullptr);
    // Each list must hold exactly one message: the draft must not reach the opener as well, nor
    // the plain message the editor.
    EXPECT_EQ(opener->opened, ZMessageList{list.messageAtRow(0)});
    EXPECT_EQ(edited, ZMessageList{list.messageAtRow(1)});
    // The row opened last stays selected; the call for row 7 neither opens anything nor moves the
    // selection.
    EXPECT_EQ(zak::selectedRows(list.messageTable()), QList<qint64>{1});
}

TEST_F(ZMessageTableTest, AddressColumnsFollowTheFolderAndKeepTheirWidths)
{
    const auto account = makeAccount(false);
    const auto outbox = openFolder(account, account->outboxFolderName(), messagesOf({mail("queued", 1)}));
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mail("one", 1)}));
    auto &list = showList();
    list.setAutosaveTableColumns(true);
    QHeaderView *header = list.messageTable()->horizontalHeader();
    choose({inbox});
    header->resizeSection(ZMessageTableColumns::Addresses, 123);
    // The visual index is the column's place on screen, which can differ from its logical number
    // once columns are moved; the To column must turn up at this very place.
    const int place = header->visualIndex(ZMessageTableColumns::Addresses);

    // To an outbox: the recipients take the senders' place and width.
    choose({outbox});
    EXPECT_TRUE(list.messageTable()->isColumnHidden(ZMessageTableColumns::Addresses));
    EXPECT_EQ(header->visualIndex(ZMessageTableColumns::To), place);
    EXPECT_EQ(header->sectionSize(ZMessageTableColumns::To), 123);

    // Both shown: the widths kept for two address columns come back.
    list.toggleTableColumnShownWithTag(ZMessageTableColumns::Addresses);
    EXPECT_TRUE(list.isTableColumnShownWithTag(ZMessageTableColumns::Addresses));
    // The choice is stored with the outbox itself, so showing senders there does not change other
    // folders.
    EXPECT_EQ(outbox->property()->propertyForKey(QStringLiteral("ShowFromAddress")), QVariant(true));
    // A width other than the 123 taken over above, so reading 77 after hiding and showing again
    // proves that it was kept and not derived from the single column's width.
    header->resizeSection(ZMessageTableColumns::Addresses, 77);
    zServeFor(20);
    list.toggleTableColumnShownWithTag(ZMessageTableColumns::Addresses);
    EXPECT_FALSE(list.isTableColumnShownWithTag(ZMessageTableColumns::Addresses));
    list.toggleTableColumnShownWithTag(ZMessageTableColumns::Addresses);
    EXPECT_EQ(header->sectionSize(ZMessageTableColumns::Addresses), 77);

    // Other columns show and hide; the last one shown stays.
    list.toggleTableColumnShownWithTag(ZMessageTableColumns::Size);
    EXPECT_FALSE(list.isTableColumnShownWithTag(ZMessageTableColumns::Size));
    EXPECT_FALSE(list.threadButton()) << "no thread button on this toolkit";
}

TEST_F(ZMessageTableTest, SearchListsMatchesOfEveryTargetAndKeepsBothLayouts)
{
    // Swaps the sender in the finished bytes, which works only while mail() writes "Ann <ann@";
    // otherwise the message would keep its sender and the From search would find too little.
    const auto fromAlice = [](const QByteArray &subject, int day) {
        return mail(subject, day).replace("Ann <ann@", "Alice <alice@");
    };
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                                  messagesOf({fromAlice("to alice", 1), mail("a.*( literal", 2), mail("other", 3)}));
    const auto archive = openFolder(localAccount(), QStringLiteral("Archive"), messagesOf({fromAlice("from alice", 4)}));
    auto &list = showList();
    list.setAutosaveTableColumns(true);
    QHeaderView *header = list.messageTable()->horizontalHeader();
    choose({inbox});
    // 211 is folder view's width and 155, set below, search mode's. They differ so that one mode
    // reading the other's layout would show.
    header->resizeSection(ZMessageTableColumns::Subject, 211);

    list.setMode(ZMessageTableController::SearchMode);
    EXPECT_TRUE(list.searchView()->isVisible());
    EXPECT_EQ(list.selectedFolders(), ZFolderList{inbox}) << "the folder shown is the first target";
    // Entering search mode empties the list although the folder stays chosen: it is now a place to
    // look in, and rows come only from a search.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(list.sortID(), QStringLiteral("FolderName"));
    header->resizeSection(ZMessageTableColumns::Subject, 155);
    list.setFolders(ZFolderList{inbox, archive});
    // Picks the target by its value and not its position in the pop-up, then waits for the whole
    // search. A failed ASSERT in here leaves only this lambda; the test goes on with the next
    // line.
    const auto search = [&](int target, const QString &text) {
        list.searchTargetPopUp()->setCurrentIndex(list.searchTargetPopUp()->findData(target));
        list.searchTextField()->setText(text);
        ASSERT_TRUE(list.searchButton()->isEnabled());
        list.searchButton()->click();
        ASSERT_TRUE(zServeUntil([&] { return !list.isSearching(); }, 20000));
    };
    // Both subjects name Alice, but it is the sender that matches. One message lies in each
    // folder, so two rows show that both targets were searched.
    search(ZMessageTableController::FromTarget, QStringLiteral("alice"));
    QStringList found = rows();
    // Sorted before comparing, because the order of rows is not what is checked here.
    found.sort();
    EXPECT_EQ(found, (QStringList{"from alice", "to alice"}));
    // No search is running at this point; the call must then leave the rows alone.
    list.cancelSearch();
    EXPECT_EQ(rows().size(), 2) << "Cancel keeps what was found";

    // The text is literal; header clicks store the search's own sort.
    search(ZMessageTableController::SubjectTarget, QStringLiteral("a.*("));
    EXPECT_EQ(rows(), QStringList{"a.*( literal"});
    list.didClickTableColumn(ZMessageTableColumns::Subject);
    EXPECT_EQ(ZUserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("MessageTableViewForSearch"))
                  .value(QStringLiteral("SortID")),
              QVariant(QStringLiteral("Subject")));
    // The folder's own sort must stay unset: a click made while searching may not change how the
    // inbox looks in folder view.
    EXPECT_FALSE(inbox->property()->propertyForKey(QStringLiteral("SortID")).isValid());

    // Custom criteria: a cancelled panel falls back to the first target.
    auto panel = std::make_shared<ZFixedSearchOptions>();
    ZSearchOptionsRunner::setSharedRunner(panel);
    list.searchTargetPopUp()->setCurrentIndex(list.searchTargetPopUp()->findData(ZMessageTableController::CustomTarget));
    // Setting the index in code does not emit activated, the signal of a user's choice, so the
    // handler is called by hand.
    list.searchTargetPopUpClicked();
    EXPECT_EQ(list.searchTargetPopUp()->currentData().toInt(), ZMessageTableController::FromTarget);
    EXPECT_FALSE(list.searchTextField()->isReadOnly());
    // An accepted panel gives the term to search with and a text describing it. The text only
    // fills the field, which becomes read-only because editing it would not change the term.
    panel->answer = {true, ZTextTerm::termWithPattern(QStringLiteral("other"), 0), QStringLiteral("Text has other")};
    list.searchTargetPopUp()->setCurrentIndex(list.searchTargetPopUp()->findData(ZMessageTableController::CustomTarget));
    list.searchTargetPopUpClicked();
    // The runner can go before the search starts, since the list took over the term when the panel
    // was answered.
    ZSearchOptionsRunner::setSharedRunner(nullptr);
    EXPECT_EQ(list.searchTextField()->text(), QStringLiteral("Text has other"));
    EXPECT_TRUE(list.searchTextField()->isReadOnly());
    list.searchButton()->click();
    ASSERT_TRUE(zServeUntil([&] { return !list.isSearching(); }, 20000));
    EXPECT_EQ(rows(), QStringList{"other"});

    // Back with two targets: nothing shown; each mode keeps its layout.
    list.setMode(ZMessageTableController::FolderView);
    EXPECT_FALSE(list.searchView()->isVisible());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(header->sectionSize(ZMessageTableColumns::Subject), 211);
    list.setMode(ZMessageTableController::SearchMode);
    EXPECT_EQ(header->sectionSize(ZMessageTableColumns::Subject), 155);
    // With a single target left, the switch to folder view loads the inbox afresh, so all 3
    // messages come back and not just the last match.
    list.setFolders(ZFolderList{inbox});
    list.setMode(ZMessageTableController::FolderView);
    EXPECT_EQ(header->sectionSize(ZMessageTableColumns::Subject), 211);
    EXPECT_TRUE(zServeUntil([&] { return rows().size() == 3; }, 20000)) << "one target shows as in folder view";
}

TEST_F(ZMessageTableTest, TheSearchBarAndContextMenuAreReachableByName)
{
    auto &list = showList();
    auto labels = std::make_shared<ZMenuModel>(QStringLiteral("Label"));
    labels->addItem(ZMenuItem::item(QStringLiteral("None"), QStringLiteral("setLabel:"), 0));
    auto rules = std::make_shared<ZMenuModel>(QStringLiteral("Apply Rules"));
    rules->addItem(ZMenuItem::item(QStringLiteral("Apply Rules"), QStringLiteral("applyRules:")));
    QStringList sent;
    // Both submenus report through this one handler, which is given the chosen item; its action
    // name tells what is wanted.
    list.setContextSubmenus(labels, rules, [&](ZMenuItem &item) { sent << item.action; });
    const QList<QAction *> actions = list.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Label"));
    ASSERT_TRUE(actions.at(0)->menu());
    actions.at(0)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(sent, QStringList{"setLabel:"});
    // The model's changes reach the menu.
    labels->addItem(ZMenuItem::item(QStringLiteral("Red"), QStringLiteral("setLabel:"), 1));
    labels->changed();
    EXPECT_EQ(actions.at(0)->menu()->actions().size(), 2);

    list.setMode(ZMessageTableController::SearchMode);
    // The cast gives both widgets a common type, which the list in the loop needs. Each must have
    // a name for screen readers and be reachable with the Tab key.
    for (QWidget *widget : {static_cast<QWidget *>(list.searchTargetPopUp()),
                            static_cast<QWidget *>(list.searchTextField())}) {
        EXPECT_FALSE(widget->accessibleName().isEmpty());
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0);
    }
    EXPECT_EQ(list.searchButton()->text(), QStringLiteral("Find"));
    EXPECT_FALSE(list.searchButton()->isEnabled()) << "no target yet";
    // Pictures are written only if this variable names a directory; an ordinary run leaves no file
    // behind.
    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!grabs.isEmpty()) {
        EXPECT_TRUE(m_window->grab().save(QDir(grabs).filePath(QStringLiteral("message-list-search.png"))));
    }
}

TEST_F(ZMessageTableTest, ACancelMidSearchKeepsWhatWasFoundAndAFindRunsAgain)
{
    // One message in the first folder makes a row count of 1 mean that its search is done. In the
    // second folder the held message comes first, so the one after it is not reached before the
    // cancel.
    const auto first = openFolder(localAccount(), QStringLiteral("First"), messagesOf({mail("found first", 1)}));
    const auto second = openFolder(localAccount(), QStringLiteral("Second"),
                                   messagesOf({mail("held", 2), mail("after it", 3)}));
    auto &list = showList();
    list.setMode(ZMessageTableController::SearchMode);
    list.setFolders(ZFolderList{first, second});
    auto term = std::make_shared<ZHoldingTerm>();
    auto panel = std::make_shared<ZFixedSearchOptions>();
    // The custom target is the way to get a term of the test's own into the list: the panel hands
    // it over as if the user had built it.
    panel->answer = {true, term, QStringLiteral("Everything")};
    ZSearchOptionsRunner::setSharedRunner(panel);
    list.searchTargetPopUp()->setCurrentIndex(list.searchTargetPopUp()->findData(ZMessageTableController::CustomTarget));
    list.searchTargetPopUpClicked();
    ZSearchOptionsRunner::setSharedRunner(nullptr);

    list.searchButton()->click();
    ASSERT_TRUE(list.isSearching());
    EXPECT_EQ(list.searchButton()->text(), QStringLiteral("Cancel"));
    // Both conditions are needed: the row shows that results arrive folder by folder, and the flag
    // that the job's thread is now stuck in the second folder, so the cancel truly comes
    // mid-search.
    ASSERT_TRUE(zServeUntil([&] { return term->reached && rows().size() == 1; }, 20000))
        << "the first folder's matches are shown while the second is searched";
    // Cancel waits for the held search to let go; release it from the loop.
    QTimer::singleShot(50, [&] { term->released = true; });
    list.searchButton()->click();
    EXPECT_FALSE(list.isSearching());
    EXPECT_EQ(list.searchButton()->text(), QStringLiteral("Find"));
    // Gives late results of the cancelled search time to arrive, so that a row wrongly added would
    // be seen.
    zServeFor(100);
    EXPECT_EQ(rows(), QStringList{"found first"}) << "what was found stays; the second folder's search ended";

    // The same term is used again. Its released flag stays true, so this search passes the held
    // message without waiting and reaches all three.
    list.searchButton()->click();
    ASSERT_TRUE(zServeUntil([&] { return !list.isSearching(); }, 20000));
    QStringList found = rows();
    found.sort();
    EXPECT_EQ(found, (QStringList{"after it", "found first", "held"}));
}

TEST_F(ZMessageTableTest, TypedLettersSelectNoRowWhileArrowsMove)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                                  messagesOf({mail("alpha", 1), mail("beta", 2), mail("gamma", 3)}));
    auto &list = showList();
    choose({inbox});
    ZTableView *table = list.messageTable();
    table->setCurrentIndex(table->model()->index(0, ZMessageTableColumns::Subject));
    ASSERT_EQ(zak::selectedRows(table), QList<qint64>{0});
    // Qt's item views normally jump to a row whose text begins with the typed letters; here g
    // would lead to gamma in row 2.
    QTest::keyClicks(table, QStringLiteral("gb"));
    EXPECT_EQ(zak::selectedRows(table), QList<qint64>{0}) << "letters do not jump to a row";
    // Shows that keys do reach the table, so the unchanged selection above is not merely a lack of
    // focus.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(zak::selectedRows(table), QList<qint64>{1});
}
