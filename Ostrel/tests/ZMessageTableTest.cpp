// The message list: which folders load and which post an update, the rows
// a load shows (sorted, flat or threaded) with the status line, the sort
// settings each folder keeps and the saved state read defensively, the
// saved selection restored, what a screen reader hears of a row, and how
// rows are drawn (label backgrounds, indented replies, whole sizes). Real
// local and mirror stores in the test's data folder, a private Dovecot, the
// list in an offscreen window.
#include "ZMessageTableTestSupport.h"

#include <QStyle>

TEST_F(ZMessageTableTest, ChoosingFoldersLoadsOnlyOneMessageFolder)
{
    // The days run against the order of the messages, so rows in the order one, two can only come
    // from sorting by number and not by date.
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                                  messagesOf({mail("one", 3), mail("two", 1)}));
    const auto other = openFolder(localAccount(), QStringLiteral("Other"), messagesOf({mail("three", 2)}));
    auto &list = showList();
    EXPECT_EQ(status(), QStringLiteral("0 messages (0 unread), 0 selected"));

    choose({inbox});
    EXPECT_EQ(rows(), (QStringList{"one", "two"}));
    EXPECT_EQ(list.folder(), inbox);
    // The count runs on through the whole test, so each later check for 1 says that no further
    // load was begun since.
    EXPECT_EQ(begun("ZMessageListLoadCommand"), 1);
    list.messageTable()->selectRow(1);
    // The status line follows the selection with a delay, so its end is awaited before the whole
    // text is compared.
    EXPECT_TRUE(zServeUntil([&] { return status().endsWith(QStringLiteral(", 1 selected")); }));
    EXPECT_EQ(status(), QStringLiteral("2 messages (2 unread), 1 selected"));

    // The same folder object again: nothing is loaded, the selection stays.
    list.setFolders(ZFolderList{inbox});
    EXPECT_FALSE(list.isLoading());
    // A load posted late would begin in this time and raise the count.
    zServeFor(100);
    EXPECT_EQ(begun("ZMessageListLoadCommand"), 1);
    EXPECT_EQ(zak::selectedRows(list.messageTable()), QList<qint64>{1});

    // Two folders in folder view show nothing.
    choose({inbox, other});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(status(), QStringLiteral("0 messages (0 unread), 0 selected"));
    // With more than one folder in folder view there is no current folder: the single one is null
    // and the list of folders has no value.
    EXPECT_FALSE(list.folder());
    EXPECT_FALSE(list.folders());
    EXPECT_EQ(begun("ZMessageListLoadCommand"), 1);

    // A folder of folders only shows nothing and posts nothing.
    const auto parent = localAccount()->localStore()->folderForName(QStringLiteral("Folders"));
    ASSERT_TRUE(parent->createWithType(ZFolder::HoldsFolders));
    choose({parent});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(begun("ZMessageListLoadCommand"), 1);
}

TEST_F(ZMessageTableTest, AFolderKeepsItsSortAndStoredStateIsReadDefensively)
{
    // The arguments after the day are the message's own id and the id it replies to: "a reply"
    // answers "b root", and its subject sorts before its parent's, which tells flat and threaded
    // order apart.
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                                  messagesOf({mail("b root", 1, "r"), mail("c other", 2, "o"),
                                              mail("a reply", 3, "x", "r")}));
    auto &list = showList();
    choose({inbox});
    // A new folder: message number, ascending, flat, senders not recipients.
    EXPECT_EQ(list.sortID(), QStringLiteral("MessageNumber"));
    EXPECT_FALSE(list.isDescending());
    EXPECT_FALSE(list.usesThread());
    EXPECT_FALSE(list.messageTable()->isColumnHidden(ZMessageTableColumns::Addresses));
    EXPECT_TRUE(list.messageTable()->isColumnHidden(ZMessageTableColumns::To));
    EXPECT_EQ(rows(), (QStringList{"b root", "c other", "a reply"}));

    // Two clicks on the sort column: descending stored, then ascending.
    const auto property = inbox->property();
    // The list is already sorted by this column, so the click turns the direction round instead of
    // choosing a new column.
    list.didClickTableColumn(ZMessageTableColumns::MessageNumber);
    EXPECT_EQ(rows(), (QStringList{"a reply", "c other", "b root"}));
    EXPECT_EQ(property->propertyForKey(QStringLiteral("Descending")), QVariant(true));
    list.didClickTableColumn(ZMessageTableColumns::MessageNumber);
    EXPECT_EQ(property->propertyForKey(QStringLiteral("Descending")), QVariant(false));

    list.didClickTableColumn(ZMessageTableColumns::Subject);
    list.setUsesThread(true);
    // Threads are sorted by their roots, b before c, and the reply stands below its root with two
    // spaces for each level, although "a reply" would come first in a flat list.
    EXPECT_EQ(rows(), (QStringList{"b root", "  a reply", "c other"}));
    EXPECT_EQ(property->stringForKey(QStringLiteral("SortID")), QStringLiteral("Subject"));
    // Off and on again (the rows made are used again): flat, then as before.
    list.setUsesThread(false);
    EXPECT_EQ(rows(), (QStringList{"a reply", "b root", "c other"}));
    list.setUsesThread(true);
    EXPECT_EQ(rows(), (QStringList{"b root", "  a reply", "c other"}));

    // Chosen again later: the stored order, the saved selection.
    list.messageTable()->selectRow(2);
    // A saved item is a pair of message number and Message-ID. This one means "c other", number 2,
    // which in threaded order is also row 2.
    property->setProperty(QVariantList{QVariantList{2, QStringLiteral("<o@example.org>")}},
                          QStringLiteral("SelectedItems"));
    // The list is emptied in between because choosing the folder it already shows would load
    // nothing, and the stored state would not be read again.
    choose({});
    choose({inbox});
    EXPECT_EQ(rows(), (QStringList{"b root", "  a reply", "c other"}));
    EXPECT_EQ(zak::selectedRows(list.messageTable()), QList<qint64>{2});

    // Garbage stored: the default sort, nothing selected, no error.
    struct Case {
        const char *key;
        QVariant value;
    };
    // The last two differ in kind: one is no list at all, the other is a list whose first pair
    // names a message number that does not exist and whose second entry is no pair.
    const Case cases[] = {
        {"SortID", QStringLiteral("NoSuchColumn")},
        {"VisibleRect", QStringLiteral("garbage")},
        {"VisibleRows", QStringLiteral("{-4, x}")},
        {"Fraction", QStringLiteral("many")},
        {"SelectedItems", QStringLiteral("not a list")},
        {"SelectedItems", QVariantList{QVariantList{99, QStringLiteral("NIL")}, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Removes the sort, thread and selection settings of the steps before, so each round reads
        // one bad value and otherwise defaults.
        property->removeAllProperties();
        property->setProperty(c.value, QString::fromLatin1(c.key));
        choose({});
        choose({inbox});
        // An unknown sort name gives the tag -1, no column, yet the rows still come out by message
        // number. The other bad values leave the default sort column in place.
        EXPECT_EQ(list.sortIDTag(), QLatin1String(c.key) == QLatin1String("SortID") ? -1 : ZMessageTableColumns::MessageNumber);
        EXPECT_EQ(rows(), (QStringList{"b root", "c other", "a reply"})) << "message number order";
    }
}

TEST_F(ZMessageTableTest, TheSizeColumnShowsWholeValuesWithTheirUnitAtItsDefaultWidth)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mail("small", 1)}));
    auto &list = showList();
    choose({inbox});
    ZTableView *table = list.messageTable();
    ASSERT_FALSE(table->isColumnHidden(ZMessageTableColumns::Size));
    QHeaderView *header = table->horizontalHeader();
    const int width = header->sectionSize(ZMessageTableColumns::Size);

    const QString title = table->model()->headerData(ZMessageTableColumns::Size, Qt::Horizontal).toString();
    EXPECT_TRUE(title.contains(QStringLiteral("KB"))) << "the header names the unit";
    // The room the style takes for the sort arrow. It is counted in, so the title stays whole also
    // while the list is sorted by size.
    const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    EXPECT_LE(header->fontMetrics().horizontalAdvance(title) + mark, width) << "the header is not cut";

    // What a cell shows fits whole, from this message up to 99999.9 KB.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QModelIndex cell = table->model()->index(0, ZMessageTableColumns::Size);
    const QString shown = cell.data().toString();
    ASSERT_FALSE(shown.isEmpty());
    // 102399897 / 1024 is 99999.899, shown as 99999.9, the widest value promised. elidedText
    // returns its input unchanged only if the text fits.
    for (const QString &value : {shown, ZMessageTableModel::sizeText(qulonglong(102399897))}) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(table->fontMetrics().elidedText(value, Qt::ElideRight, width - 2 * margin), value);
    }

    // A screen reader does not see the header: the cell says its unit.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(table);
    ASSERT_TRUE(reader && reader->tableInterface());
    QAccessibleInterface *heard = reader->tableInterface()->cellAt(0, ZMessageTableColumns::Size);
    ASSERT_TRUE(heard);
    // The spoken name is the shown text with the unit added, so the cell's visible text must stay
    // without it.
    EXPECT_EQ(heard->text(QAccessible::Name), shown + QStringLiteral(" KB"));
}

TEST_F(ZMessageTableTest, AnOutboxShowsRecipientsAndScreenReadersHearTheStatus)
{
    const auto account = makeAccount(false);
    const auto outbox = openFolder(account, account->outboxFolderName(), messagesOf({mail("queued", 1)}));
    auto message = outbox->messages().first();
    // setFlags names Flagged and not Seen, so the message is both unread and flagged, and the
    // first two columns each have something to say.
    outbox->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {message});
    auto &list = showList();
    choose({outbox});
    EXPECT_TRUE(list.messageTable()->isColumnHidden(ZMessageTableColumns::Addresses));
    EXPECT_FALSE(list.messageTable()->isColumnHidden(ZMessageTableColumns::To));
    EXPECT_EQ(status(), QStringLiteral("1 messages (1 unread), 0 selected"));

    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list.messageTable());
    ASSERT_TRUE(table && table->tableInterface());
    QStringList heard;
    // These two columns show their state without text, so what is read aloud must come from the
    // name given to the cell, in column order.
    for (int column = 0; column < 2; ++column) {
        QAccessibleInterface *cell = table->tableInterface()->cellAt(0, column);
        ASSERT_TRUE(cell);
        heard << cell->text(QAccessible::Name);
    }
    EXPECT_EQ(heard, (QStringList{"Unread", "Flagged"}));
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Messages"));

    const QPixmap picture = m_window->grab();
    EXPECT_EQ(picture.size(), m_window->size());
    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!grabs.isEmpty()) {
        EXPECT_TRUE(picture.save(QDir(grabs).filePath(QStringLiteral("message-list.png"))));
    }
}

TEST_F(ZMessageTableTest, AnOnlineIMAPFolderPostsOneUpdateAndShowsMailAnotherConnectionAdded)
{
    makeAccount(true);
    const auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"first"});
    showList();
    choose({inbox});
    EXPECT_EQ(rows(), QStringList{"first"});
    // Choosing the folder while online must start an update by itself; nothing else in the test
    // has posted one yet.
    EXPECT_TRUE(zServeUntil([this] { return begun("ZIMAPUpdateMessagesCommand") == 1; }, 20000));
    // The first update has to be over before the next message is appended. Otherwise it could
    // bring in the second message itself, and the later check would prove nothing.
    EXPECT_TRUE(zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }, 20000));

    // Another connection appends; the next mail check brings it in as a row.
    const auto server = reader()->folderForName(QStringLiteral("INBOX"));
    // Written to the server over the other connection, so neither the list nor the account's own
    // folder is told; only an update can find it.
    server->appendMessages(messagesOf({messageBytes("second")}));
    EXPECT_TRUE(m_application->postJob(ZCommand::jobWithCommand(std::make_shared<ZIMAPUpdateMessagesCommand>(
                                           std::static_pointer_cast<ZObject>(m_account), QStringLiteral("INBOX"))),
                                       QStringLiteral("check")));
    EXPECT_TRUE(zServeUntil([this] { return rows().size() == 2; }, 20000));
    EXPECT_EQ(rows(), (QStringList{"first", "second"}));
    EXPECT_TRUE(zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }, 20000));

    // Offline: the mirror's messages, no update.
    choose({});
    goOffline();
    choose({inbox});
    EXPECT_EQ(rows(), (QStringList{"first", "second"}));
    // Leaves time for an update that should not be posted offline; the total must stay at 2.
    zServeFor(200);
    EXPECT_EQ(begun("ZIMAPUpdateMessagesCommand"), 2) << "the list's one and the check's";
}

TEST_F(ZMessageTableTest, RemovedRowsMoveTheSelectionOnAndKeepReplies)
{
    struct Case {
        const char *name;
        bool descending;
        QList<qint64> selected; // rows selected, then their messages expunged
        QStringList left;
        QStringList selectedAfter;
    };
    // Messages 1 to 4 by number; shown ascending or descending.
    const Case cases[] = {
        {"the middle one, ascending: the next", false, {1}, {"m1", "m3", "m4"}, {"m3"}},
        {"the last row: the one before", false, {3}, {"m1", "m2", "m3"}, {"m3"}},
        {"descending: the one above", true, {1}, {"m4", "m2", "m1"}, {"m4"}},
        {"two apart: after the last", false, {0, 2}, {"m2", "m4"}, {"m4"}},
    };
    auto &list = showList();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The index is worked out from the address of c, so the loop must bind c by reference; a
        // copy would not lie within the array.
        const auto folder = openFolder(localAccount(), QStringLiteral("Box%1").arg(&c - cases),
                                       messagesOf({mail("m1", 1), mail("m2", 2), mail("m3", 3), mail("m4", 4)}));
        // Set before the folder is chosen, since the list takes the stored sort direction when it
        // loads.
        folder->property()->setBool(c.descending, QStringLiteral("Descending"));
        choose({folder});
        zak::selectRows(list.messageTable(), c.selected, zak::ZSelectionChange::Replace);
        ZMessageList doomed;
        // The messages are looked up while the row numbers still hold; once they are expunged, the
        // same numbers mean other rows.
        for (qint64 row : c.selected)
            doomed << list.messageAtRow(row);
        folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), doomed);
        folder->expungeMessages(doomed);
        ASSERT_TRUE(zServeUntil([&] { return rows().size() == c.left.size(); }));
        EXPECT_EQ(rows(), c.left);
        QStringList selected;
        // The selection may have no value; it then counts as empty, and the comparison fails with
        // a readable list.
        for (const auto &node : list.selectedItems().value_or(QList<ZMessageTreeNode::Ptr>()))
            selected << node->subject();
        EXPECT_EQ(selected, c.selectedAfter);
    }

    // A thread's root goes: its replies stay, in its place.
    const auto threads = openFolder(localAccount(), QStringLiteral("Threads"),
                                    messagesOf({mail("root", 1, "r"), mail("reply", 2, "a", "r"),
                                                mail("deeper", 3, "b", "a"), mail("other", 4, "o")}));
    threads->property()->setBool(true, QStringLiteral("Thread"));
    choose({threads});
    EXPECT_EQ(rows(), (QStringList{"root", "  reply", "    deeper", "other"}));
    const auto root = threads->messages().first();
    threads->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {root});
    threads->expungeMessages({root});
    ASSERT_TRUE(zServeUntil([&] { return rows().size() == 3; }));
    // The reply moves up to the top level at its root's place, before "other", and everything
    // below it moves up one level with it: "deeper" goes from four spaces to two.
    EXPECT_EQ(rows(), (QStringList{"reply", "  deeper", "other"}));
}

TEST_F(ZMessageTableTest, ABurstFromAnotherThreadIsOneRefreshAndTheSelectionStays)
{
    const auto folder = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mail("first", 1)}));
    auto &list = showList();
    choose({folder});
    list.messageTable()->selectRow(0);
    // Connected after the first load, so that load's own reset is not counted.
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    // 1,000 messages in 50 notices while the main thread is busy elsewhere.
    std::thread writer([&] {
        for (int batch = 0; batch < 50; ++batch) {
            QList<QByteArray> bytes;
            for (int i = 0; i < 20; ++i)
                bytes << mail("new " + QByteArray::number(batch * 20 + i), 2);
            folder->appendMessages(messagesOf(bytes));
        }
    });
    // Joining at once blocks this thread and its event loop until all 50 batches are appended. The
    // notices pile up meanwhile, and the loop below meets them together: 50 times 20 new messages
    // and the first make 1001.
    writer.join();
    ASSERT_TRUE(zServeUntil([&] { return list.sortedMessages().size() == 1001; }));
    // A second refresh still to come would happen now and be counted.
    zServeFor(100);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(list.selectedMessage(), folder->messages().first());
    // With a thousand rows added, keeping the selection is not enough; its row must also be in
    // view.
    EXPECT_TRUE(zak::isRowVisible(list.messageTable(), zak::selectedRow(list.messageTable())));
    EXPECT_TRUE(status().startsWith(QStringLiteral("1001 messages ("))) << status().toStdString();
    EXPECT_TRUE(status().endsWith(QStringLiteral(", 1 selected"))) << status().toStdString();
}

namespace {

// The leftmost x of a row's ink between from and to (viewport pixels): the
// first pixel far from the colour at to, which lies beyond the text.
int firstInk(const QImage &image, int y, int from, int to)
{
    const int background = qGray(image.pixel(to, y));
    for (int x = from; x < to; ++x) {
        if (std::abs(qGray(image.pixel(x, y)) - background) > 60)
            return x;
    }
    return -1;
}

} // namespace

TEST_F(ZMessageTableTest, RowsShowTheirLabelBehindThemAndRepliesIndentedByLevel)
{
    // All subjects are the same word, so the first letter's ink begins at the same distance from
    // the text's start in each row, and differences between rows are indentation alone.
    const auto folder = openFolder(localAccount(), QStringLiteral("Inbox"),
                                   messagesOf({mail("Hello", 1, "r"), mail("Hello", 2, "a", "r"),
                                               mail("Hello", 3, "b", "a"), mail("Hello", 4, "o")}));
    // The fourth message is a thread of its own and so becomes row 3, the row sampled below.
    folder->messages().at(3)->addUserFlag(QStringLiteral("Label2"));
    folder->property()->setBool(true, QStringLiteral("Thread"));
    auto &list = showList();
    auto labels = std::make_shared<ZLabelsProperty>(QVariantMap());
    labels->setFillsBackground(true);
    labels->setUsesColorForEntireRow(true);
    list.delegate()->setLabelsProperty(labels);
    choose({folder});
    ASSERT_EQ(rows(), (QStringList{"Hello", "  Hello", "    Hello", "Hello"}));
    ZTableView *table = list.messageTable();
    const QColor labelColor = labels->colorForNumber(2);
    ASSERT_TRUE(labelColor.isValid());
    const QRgb label = labelColor.rgb();

    // The labelled row (3) shows its colour across the row, in cells with
    // and without text; selected, it shows the selection instead.
    const auto pixel = [&](int column, int offset) {
        const QImage image = table->viewport()->grab().toImage();
        const int x = table->columnViewportPosition(column) + offset;
        const int y = table->rowViewportPosition(3) + table->rowHeight(3) / 2;
        return image.pixel(x, y);
    };
    // Near the right edge of the column, past the end of the short subject. It is also the
    // bare-ground point that firstInk compares with.
    const int subjectEnd = table->columnWidth(ZMessageTableColumns::Subject) - 4;
    EXPECT_EQ(pixel(ZMessageTableColumns::Flagged, 2), label);
    EXPECT_EQ(pixel(ZMessageTableColumns::Subject, subjectEnd), label);
    EXPECT_EQ(pixel(ZMessageTableColumns::Date, 2), label);
    EXPECT_NE(table->viewport()->grab().toImage().pixel(2, table->rowViewportPosition(0) + table->rowHeight(0) / 2),
              label);
    table->selectRow(3);
    zServeFor(50);
    EXPECT_NE(pixel(ZMessageTableColumns::Flagged, 2), label);
    EXPECT_NE(pixel(ZMessageTableColumns::Subject, subjectEnd), label);
    table->clearSelection();

    // A reply to a reply starts two indentations right of its thread's root.
    const QImage image = table->viewport()->grab().toImage();
    const int left = table->columnViewportPosition(ZMessageTableColumns::Subject);
    const auto ink = [&](int row) {
        return firstInk(image, table->rowViewportPosition(row) + table->rowHeight(row) / 2, left,
                        left + subjectEnd);
    };
    // A result of -1 for no ink would turn the differences below into nonsense, so the root's text
    // has to be found first.
    ASSERT_GE(ink(0), left);
    const int indent = int(list.delegate()->indentationPerLevel() + 0.5);
    EXPECT_GT(indent, 0);
    // One pixel of leeway, since the indentation is rounded to a whole number here and need not be
    // where the text is drawn.
    EXPECT_NEAR(ink(1) - ink(0), indent, 1);
    EXPECT_NEAR(ink(2) - ink(0), 2 * indent, 1);
}

namespace {

// The delegate's cell options drawn by the style alone, the way cells it
// does not draw itself are drawn.
struct StyleDrawnCells : ZMessageTableDelegate {
    using ZMessageTableDelegate::ZMessageTableDelegate;
    // The option is taken by value because initStyleOption fills it in; the caller's must stay
    // untouched for the other drawing.
    QImage styleDrawn(QStyleOptionViewItem option, const QModelIndex &index) const
    {
        initStyleOption(&option, index);
        return drawn([&](QPainter *painter) {
            option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
        }, option.rect.size());
    }
    QImage ownDrawn(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        return drawn([&](QPainter *painter) { paint(painter, option, index); }, option.rect.size());
    }
    // The same size, format and white ground for both ways of drawing, so equal drawing gives
    // equal images.
    static QImage drawn(const std::function<void(QPainter *)> &draw, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        draw(&painter);
        return image;
    }
};

} // namespace

TEST_F(ZMessageTableTest, TextCellsDrawAsTheStyleDrawsThem)
{
    // One short subject and one long: the long one is cut at the narrow width used below. Only the
    // first is marked Seen, so the regular and the bold font both occur.
    const auto folder = openFolder(localAccount(), QStringLiteral("Inbox"),
                                   messagesOf({mail("Hi", 1), mail("A quarterly report on the budget of the "
                                                                   "release plan, with review notes", 2)}));
    folder->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {folder->messages().at(0)});
    auto &list = showList();
    choose({folder});
    ZTableView *table = list.messageTable();
    ASSERT_EQ(table->model()->rowCount(), 2);
    const StyleDrawnCells cells(qobject_cast<ZMessageTableModel *>(table->model()), table);
    // Wide and narrow (elided) columns, plain and selected, bold unread and
    // regular seen rows, left and right aligned, empty cells and pictures.
    for (const int subjectWidth : {400, 60}) {
        table->setColumnWidth(ZMessageTableColumns::Subject, subjectWidth);
        for (const bool selected : {false, true}) {
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < ZMessageTableColumns::Count; ++column) {
                    const QModelIndex index = table->model()->index(row, column);
                    // Picture cells too: the empty ones are skipped when
                    // nothing would be drawn in them.
                    SCOPED_TRACE(testing::Message() << "width " << subjectWidth << " selected " << selected
                                                    << " row " << row << " column " << column);
                    // Built by hand as a view would for a cell, starting with the table's own
                    // palette, font and state, because no view is painting here.
                    QStyleOptionViewItem option;
                    option.initFrom(table);
                    option.widget = table;
                    // A hidden column has width 0, which would give an empty image and compare
                    // nothing; 20 pixels keep it in the test. The cell starts at 0, 0 because the
                    // image is just the cell.
                    option.rect = QRect(0, 0, std::max(table->columnWidth(column), 20), table->rowHeight(row));
                    option.showDecorationSelected = true;
                    if (selected)
                        option.state |= QStyle::State_Selected;
                    // Compared pixel by pixel, so a text shifted by one pixel already fails.
                    EXPECT_EQ(cells.ownDrawn(option, index), cells.styleDrawn(option, index));
                }
            }
        }
    }
}

// The calculation is a static function of plain numbers, so it is tested without a list or a
// window.
TEST(ZMessageTableDelegateTest, ANarrowSubjectKeepsItsFirstLetterAndEllipsis)
{
    struct Case {
        const char *name;
        qint64 level;
        int column;
        int titleWidth;
        int indent;
    };
    // 16 per level; the first letter and an ellipsis are 20 wide.
    const Case cases[] = {
        {"a top row", 1, ZMessageTableColumns::Subject, 300, 0},
        {"level 3, room enough", 3, ZMessageTableColumns::Subject, 300, 32},
        {"another column", 3, ZMessageTableColumns::Addresses, 300, 0},
        {"just room for the letter", 3, ZMessageTableColumns::Subject, 52, 32},
        {"too narrow: the indent gives way", 3, ZMessageTableColumns::Subject, 40, 20},
        {"narrower than the letter", 3, ZMessageTableColumns::Subject, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZMessageTableDelegate::indentForCell(c.level, c.column, 16, c.titleWidth, 20), c.indent);
    }
}
