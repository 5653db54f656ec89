/*
 * Checks how tables and outlines save their column order, widths and hidden state in the user
 * defaults and bring them back. The tests change a header or plant a stored value, then build a
 * new view over the same model and compare its header with the expected layout. Saving and
 * restoring need both an autosave name and the autosave switch. The views share one defaults key,
 * through which a layout passes from one view to the next.
 */
#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZViewTestSupport.h"

#include "TestSupport/ZTestWait.h"

namespace {

// A snapshot of a header. The order runs by visual position, while widths and hidden flags run by
// logical index, so moving a column changes the order alone.
struct Layout {
    QList<int> order; // logical indexes in visual order
    QList<int> widths;
    QList<bool> hidden;
    friend bool operator==(const Layout &, const Layout &) = default;
};

Layout layoutOf(const QHeaderView *header)
{
    Layout layout;
    for (int visual = 0; visual < header->count(); ++visual)
        layout.order.append(header->logicalIndex(visual));
    for (int logical = 0; logical < header->count(); ++logical) {
        // Qt gives a hidden section the size 0, so -1 marks it clearly as hidden and not merely
        // narrow.
        layout.widths.append(header->isSectionHidden(logical) ? -1 : header->sectionSize(logical));
        layout.hidden.append(header->isSectionHidden(logical));
    }
    return layout;
}

// GoogleTest finds this function through the namespace of Layout and uses it in failure messages.
// Hidden columns need no list of their own, as they show as width -1.
void PrintTo(const Layout &layout, std::ostream *out)
{
    *out << "order";
    for (int i : layout.order)
        *out << ' ' << i;
    *out << " widths";
    for (int i : layout.widths)
        *out << ' ' << i;
}

} // namespace

class ZColumnAutosaveTest : public ZViewTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the lines after it only adjust the model.
        ZViewTest::SetUp();
        model.identifiers = {QStringLiteral("subject"), QStringLiteral("from"), QStringLiteral("date"),
                             QStringLiteral("size")};
        model.identifierRole = zak::ZColumnIdentifierRole;
    }
    std::unique_ptr<ZTableView> makeTable()
    {
        auto view = std::make_unique<ZTableView>();
        view->setModel(&model);
        // A stretched last column would take its width from the view and spoil the comparison with
        // fixed numbers.
        view->horizontalHeader()->setStretchLastSection(false);
        view->horizontalHeader()->setDefaultSectionSize(90);
        view->resize(600, 200);
        return view;
    }
    // The key is a fixed prefix followed by the autosave name "Messages"; the outline test below
    // finds its layout under it too.
    const QString key = QStringLiteral("ZTableView Columns Messages");
    ZTestTableModel model{5, 4};
};

TEST_F(ZColumnAutosaveTest, ColumnLayoutIsStoredAndRestored)
{
    Layout changed;
    {
        auto view = makeTable();
        view->setAutosaveName(QStringLiteral("Messages"));
        view->setAutosaveTableColumns(true);
        QHeaderView *header = view->horizontalHeader();
        header->resizeSection(0, 240);
        // Moves logical column 2 to the front, so the visual order becomes 2, 0, 1, 3. With the
        // other changes the snapshot has the widths 240, -1, 90, 55.
        header->moveSection(header->visualIndex(2), 0); // "date" first
        header->resizeSection(3, 55);
        header->setSectionHidden(1, true);
        changed = layoutOf(header);
        // Waits while the view is still alive, because the write comes some time after the last
        // change.
        EXPECT_TRUE(zWaitUntil([&] { return defaults().objectForKey(key).isValid(); }))
            << "changes are written once they pause";
    }
    auto view = makeTable();
    // Taken before any name is set, as the baseline for a table that has restored nothing.
    const Layout fresh = layoutOf(view->horizontalHeader());
    view->setAutosaveName(QStringLiteral("Messages"));
    EXPECT_EQ(layoutOf(view->horizontalHeader()), fresh) << "nothing is restored while the autosave is off";
    view->setAutosaveTableColumns(true);
    EXPECT_EQ(layoutOf(view->horizontalHeader()), changed);
    // The stored entry must carry the real width of 90 along with the hidden state, or showing the
    // column again would have no width to return to.
    view->horizontalHeader()->setSectionHidden(1, false);
    EXPECT_EQ(view->horizontalHeader()->sectionSize(1), 90) << "a hidden column comes back at its width";
}

TEST_F(ZColumnAutosaveTest, ForceSaveWritesAtOnce)
{
    auto view = makeTable();
    view->forceSaveTableColumns();
    EXPECT_FALSE(defaults().objectForKey(key).isValid()) << "not without an autosave name";
    view->setAutosaveName(QStringLiteral("Messages"));
    view->setAutosaveTableColumns(true);
    view->horizontalHeader()->resizeSection(2, 123);
    view->forceSaveTableColumns();
    // Read without waiting, so the value must have been written inside the call.
    const QVariantList stored = defaults().objectForKey(key).toList();
    // One entry per column, in visual order. Nothing was moved, so entry 2 is "date".
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.at(2).toMap().value(QStringLiteral("Identifier")).toString(), QStringLiteral("date"));
    EXPECT_EQ(stored.at(2).toMap().value(QStringLiteral("Width")).toLongLong(), 123);
}

TEST_F(ZColumnAutosaveTest, GarbledLayoutsAreIgnored)
{
    // Builds one stored entry; taking variants lets a case put the wrong type into either field.
    const auto column = [](const QVariant &identifier, const QVariant &width) {
        return QVariant(QVariantMap{{QStringLiteral("Identifier"), identifier}, {QStringLiteral("Width"), width}});
    };
    struct Case {
        const char *name;
        QVariant stored;
        QList<int> order;
        QList<int> widths;
    };
    // An entry counts if its identifier is a text naming a column and its width is a number in
    // range. 1 << 40 does not fit a 32-bit int, and qint64 keeps the shift itself valid. In the
    // last case "size" is taken at 40, the numeric identifier is dropped and the second "size" is
    // ignored; the column moves to the front and the unnamed ones follow in their old order,
    // giving 3, 0, 1, 2.
    const Case cases[] = {
        {"not a list", QStringLiteral("subject 200"), {0, 1, 2, 3}, {90, 90, 90, 90}},
        {"entries that are not columns", QVariantList{42, QStringLiteral("x"), QVariantList{}}, {0, 1, 2, 3},
         {90, 90, 90, 90}},
        {"negative width", QVariantList{column(QStringLiteral("from"), -5)}, {0, 1, 2, 3}, {90, 90, 90, 90}},
        {"huge width", QVariantList{column(QStringLiteral("from"), qint64(1) << 40)}, {0, 1, 2, 3}, {90, 90, 90, 90}},
        {"width as text", QVariantList{column(QStringLiteral("from"), QStringLiteral("70"))}, {0, 1, 2, 3},
         {90, 90, 90, 90}},
        {"unknown column", QVariantList{column(QStringLiteral("colour"), 70)}, {0, 1, 2, 3}, {90, 90, 90, 90}},
        {"a good entry among bad ones",
         QVariantList{column(QStringLiteral("size"), 40), column(5, 70), column(QStringLiteral("size"), 300)},
         {3, 0, 1, 2},
         {90, 90, 90, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before the table exists, so that switching the autosave on reads this value.
        defaults().setObject(c.stored, key);
        auto view = makeTable();
        view->setAutosaveName(QStringLiteral("Messages"));
        view->setAutosaveTableColumns(true);
        const Layout layout = layoutOf(view->horizontalHeader());
        EXPECT_EQ(layout.order, c.order);
        EXPECT_EQ(layout.widths, c.widths);
    }
}

TEST_F(ZColumnAutosaveTest, ColumnsWithoutIdentifiersGoByNumberAndOutlinesKeepThemToo)
{
    // With no role to ask for identifiers, the column number written as text takes their place.
    model.identifierRole = -1;
    {
        ZOutlineView outline;
        outline.setModel(&model);
        outline.header()->setStretchLastSection(false);
        outline.setAutosaveName(QStringLiteral("Messages"));
        outline.setAutosaveTableColumns(true);
        outline.header()->resizeSection(1, 77);
        outline.forceSaveTableColumns();
    }
    const QVariantList stored = defaults().objectForKey(key).toList();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.at(1).toMap().value(QStringLiteral("Identifier")).toString(), QStringLiteral("1"));
    ZOutlineView outline;
    outline.setModel(&model);
    // Here the switch comes before the name, the reverse of the other tests: the layout is
    // restored once both are set.
    outline.setAutosaveTableColumns(true);
    outline.setAutosaveName(QStringLiteral("Messages"));
    EXPECT_EQ(outline.header()->sectionSize(1), 77);
}
