/*
 * Drives the signatures pane through its own widgets, found by object name, and checks what that
 * does to the shared ZSignatureManager. The fixture refills the manager before each test and
 * closes the panes after it; each test opens the pane itself, because some must change the list or
 * the class lookup beforehand. Saving is checked by building a second manager on the archive's
 * folder, which can know only what was written there.
 */
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Platform/runtime/ZClass.h"
#include "PlugIns/PaneSupport/ZPaneClassLookup.h"
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

const QString signaturesIdentifier = QStringLiteral("com.pellwick.Ostrel.Signatures");

// Reads the manager, not the table, so an expectation on it checks the real list and its order.
QStringList names()
{
    QStringList list;
    for (const auto &signature : ZSignatureManager::sharedSignatureManager()->signatures())
        list << signature->name();
    return list;
}

class ZSignaturesPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = ZSignatureManager::sharedSignatureManager();
        // The shared manager outlives a test, so what the last one left is dropped first. The rows
        // are then Home 0, Work 1, Club 2.
        manager->setSignatures({});
        for (const char *name : {"Home", "Work", "Club"})
            manager->addSignature(ZSignature::signatureWithName(QString::fromLatin1(name), QStringLiteral("-- \n") + QString::fromLatin1(name)));
        manager->setDisplaysSignatureOnMessageBody(true);
        manager->setPlacesSignatureAboveQuotedText(true);
        ASSERT_TRUE(manager->synchronize());
    }
    void TearDown() override
    {
        // A lookup set by one test would otherwise still be in force when the next one opens its
        // pane.
        zpane::setClassLookup({});
        closePanes();
    }
    template <typename T> T *find(const char *name) { return control<T>(view, name); }
    QListView *table() { return find<QListView>("signaturesTable"); }
    void select(int row) { table()->setCurrentIndex(table()->model()->index(row, 0)); }
    // Gives -1 when no row is selected.
    int selected()
    {
        const QModelIndexList rows = table()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // The panel is also found while hidden: the last test asks it for isVisible() after a click
    // that opened nothing.
    QDialog *sheet() { return find<QDialog>("signaturePanel"); }
    QPushButton *ok() { return control<QPushButton>(sheet(), "OKButton"); }

    std::shared_ptr<ZSignatureManager> manager;
    QWidget *view = nullptr;
};

TEST_F(ZSignaturesPaneTest, NewEditAndDuplicateGoThroughTheManagerAndAreSaved)
{
    view = openPane(signaturesIdentifier);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(table()->model()->rowCount(), 3);
    EXPECT_FALSE(find<QPushButton>("editButton")->isEnabled());

    // New: the next number, no text yet, so OK waits; the name must be free.
    select(0);
    find<QPushButton>("newButton")->click();
    ASSERT_TRUE(sheet()->isVisible());
    auto *name = control<QLineEdit>(sheet(), "descriptionField");
    auto *text = control<QPlainTextEdit>(sheet(), "contentsTextView");
    EXPECT_EQ(name->text(), QStringLiteral("Signature 4"));
    EXPECT_FALSE(ok()->isEnabled());
    // The name was filled in already, so the text was the only thing OK still waited for.
    text->setPlainText(QStringLiteral("-- \nA. User"));
    EXPECT_TRUE(ok()->isEnabled());
    name->setText(QStringLiteral("Work"));
    EXPECT_FALSE(ok()->isEnabled()) << "another signature's name";
    name->setText(QString());
    EXPECT_FALSE(ok()->isEnabled());
    name->setText(QStringLiteral("Travel"));
    ok()->click();
    // Home at row 0 was selected, so the new signature goes in below it at row 1, not at the end,
    // and becomes the selected one.
    EXPECT_EQ(names(), (QStringList{"Home", "Travel", "Work", "Club"}));
    EXPECT_EQ(selected(), 1);
    EXPECT_FALSE(manager->signatureAtIndex(1)->identifier().isEmpty());

    // Edit keeps its own name allowed and replaces the listed object.
    select(2);
    // This reference keeps the old object alive after the manager has replaced it, so that its
    // name can still be checked.
    const auto work = manager->signatureAtIndex(2);
    find<QPushButton>("editButton")->click();
    EXPECT_TRUE(ok()->isEnabled()) << "its own name";
    // The field fetched for the first sheet is used again, which relies on the pane keeping one
    // panel for all its sheets.
    name->setText(QStringLiteral("Office"));
    ok()->click();
    EXPECT_EQ(work->name(), QStringLiteral("Work")) << "never changed in place";
    EXPECT_EQ(manager->signatureAtIndex(2)->name(), QStringLiteral("Office"));
    // The replacement keeps the identifier, so it still counts as the same signature under a new
    // name.
    EXPECT_EQ(manager->signatureAtIndex(2)->identifier(), work->identifier());

    // Duplicate: just below, with an identifier of its own.
    select(0);
    find<QPushButton>("duplicateButton")->click();
    EXPECT_EQ(names(), (QStringList{"Home", "Copy of Home", "Travel", "Office", "Club"}));
    EXPECT_NE(manager->signatureAtIndex(1)->identifier(), manager->signatureAtIndex(0)->identifier());
    EXPECT_EQ(selected(), 1);

    // All of it is in the file: a manager reading it anew sees the list.
    ZSignatureManager reread(QFileInfo(manager->archivePath()).path());
    QStringList stored;
    for (const auto &signature : reread.signatures())
        stored << signature->name();
    EXPECT_EQ(stored, names());
}

TEST_F(ZSignaturesPaneTest, RowsMoveByDraggingWithinTheList)
{
    manager->addSignature(ZSignature::signatureWithName(QStringLiteral("Fourth"), QStringLiteral("4")));
    view = openPane(signaturesIdentifier);
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *model = table()->model();
    // A row other than the dragged one is selected, so the last check on the selection shows that
    // it follows the dropped signature.
    select(0);
    // The second of four, dropped on the gap before the third: no move.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(1, 0)}));
    // Gap n lies before row n. Work is row 1, so gaps 1 and 2 both touch it and a drop there would
    // change nothing.
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 1, 0, QModelIndex()));
    // Qt reports a drop onto an item as row and column -1 with that item as the parent.
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, model->index(3, 0))) << "onto a row";
    QMimeData foreign;
    foreign.setData(QStringLiteral("ZSignaturePboardType"), QByteArray());
    // The list's own drag is accepted at gap 4 below, so this refusal comes from the data, not
    // from the place.
    EXPECT_FALSE(model->canDropMimeData(&foreign, Qt::MoveAction, 4, 0, QModelIndex())) << "not from this list";
    // ... and on the gap after the fourth: it becomes the last.
    EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    // Gaps are counted before the move: once Work has left row 1 the rows after it move up, and
    // gap 4 becomes row 3.
    EXPECT_EQ(names(), (QStringList{"Home", "Club", "Fourth", "Work"}));
    EXPECT_EQ(selected(), 3);
    ZSignatureManager reread(QFileInfo(manager->archivePath()).path());
    EXPECT_EQ(reread.signatureAtIndex(3)->name(), QStringLiteral("Work"));
}

TEST_F(ZSignaturesPaneTest, DeletingAsksAndTheSettingsFollowTheBoxes)
{
    view = openPane(signaturesIdentifier);
    ASSERT_NE(view, nullptr);
    const QFileInfo before(manager->archivePath());
    select(1);
    find<QPushButton>("deleteButton")->click();
    // The click returns while the question is still open, so the test has to wait for the box and
    // answer it.
    QMessageBox *question = waitForAlert(view);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Are you sure you want to delete the signature \"Work\"?"));
    answerAlert(question, false);
    EXPECT_EQ(names(), (QStringList{"Home", "Work", "Club"}));
    EXPECT_EQ(QFileInfo(manager->archivePath()).lastModified(), before.lastModified());
    // Work is still selected after the refusal, so the same row is asked about again.
    find<QPushButton>("deleteButton")->click();
    answerAlert(waitForAlert(view), true);
    EXPECT_EQ(names(), (QStringList{"Home", "Club"}));

    auto *display = find<QCheckBox>("displayCheckBox");
    auto *above = find<QCheckBox>("placeAboveQuotedTextCheckBox");
    ASSERT_TRUE(display->isChecked());
    // SetUp turned the setting on, so one click turns it off. The second box depends on it and is
    // only disabled, with its value kept in the box and in the manager.
    display->click();
    EXPECT_FALSE(manager->displaysSignatureOnMessageBody());
    EXPECT_FALSE(above->isEnabled());
    EXPECT_TRUE(above->isChecked()) << "its state is kept";
    EXPECT_TRUE(manager->placesSignatureAboveQuotedText());
}

TEST_F(ZSignaturesPaneTest, WithoutTheManagerClassTheListIsEmpty)
{
    // Hides this one class and passes other names on to the normal lookup. It has to be set before
    // the pane is opened.
    zpane::setClassLookup([](const QString &name) {
        return name == QLatin1String("ZSignatureManager") ? nullptr : ZClass::named(name);
    });
    ZLogCapture log;
    view = openPane(signaturesIdentifier);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not find class ZSignatureManager")));
    EXPECT_EQ(table()->model()->rowCount(), 0);
    find<QPushButton>("newButton")->click();
    EXPECT_FALSE(sheet()->isVisible());
    // names() calls the manager directly, not through the lookup, so it still sees the three
    // signatures from SetUp.
    EXPECT_EQ(names().size(), 3) << "nothing changed";
}

} // namespace
