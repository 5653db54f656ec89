// The entry panel: which addresses it asks about, what it proposes, and
// what OK writes into the folder (exactly the offered address, names that
// never become lines or fields of their own, groups by name).
#include "PlugIns/ZAddressBook/panels/ZABEntryPanel.h"
#include "ZABTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "Platform/runtime/ZClass.h"

namespace {

// What a test can check of one question the panel put up: its title and its buttons in order. The
// longer text that comes with them is not kept.
struct Alert {
    QString title;
    QStringList buttons;
};

// Each test works on a real folder holding one person, Ann Lee, and one group, Team, that has no
// members yet. The panel runs against `book`, while results are read back from the files.
class ZABEntryPanelTest : public ZABTest {
protected:
    void SetUp() override
    {
        ZABTest::SetUp();
        folder = dir.filePath(QStringLiteral("cards"));
        QDir().mkpath(folder);
        zabWriteFile(folder + "/ann.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                                          "EMAIL;TYPE=INTERNET:ann@known.test\r\nEND:VCARD\r\n");
        zabWriteFile(folder + "/team.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:team\r\nN:Team\r\nFN:Team\r\n"
                                           "X-ADDRESSBOOKSERVER-KIND:group\r\nEND:VCARD\r\n");
        // Opened only after both cards are on disk, so that the panel knows Ann's address and the
        // group from the start.
        book = ABAddressBook::addressBookWithFolder(folder);
        // Stands in for the real alert, which would wait for a click. It notes the question and
        // returns the next prepared answer, a button's position; with none prepared it returns 0,
        // the first button.
        ZABEntryPanel::setAlertPresenter([this](QWidget *, const QString &title, const QString &, const QStringList &buttons) {
            alerts << Alert{title, buttons};
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        // The presenter belongs to the class, not to one panel, and its lambda holds this
        // fixture's `this`. Left in place, it would outlive the fixture and be called on a dead
        // object.
        ZABEntryPanel::setAlertPresenter(nullptr);
        // The panels let go of themselves once their run has ended.
        QCoreApplication::sendPostedEvents();
        ZABTest::TearDown();
    }

    // The addresses as a message's header carries them.
    std::shared_ptr<ZABEntryPanel> begin(const QString &addressText)
    {
        auto panel = ZABEntryPanel::ABEntryPanel(book);
        // The text goes through the header parser as bytes, so group syntax and encoded words are
        // taken apart as for real mail. The callback gathers the end code.
        panel->beginSheetForAddresses(ZInetAddress::addressesWithData(addressText.toUtf8(), "utf-8"), &window,
                                      [this](int code) { endCodes << code; });
        return panel;
    }

    // The people of the folder as read anew, by e-mail address.
    std::shared_ptr<ABPerson> personWithEmail(const QString &email) const
    {
        // A second book reads the files again, so a find proves that the card was written and not
        // merely held in the memory of `book`. The address must match in case.
        const auto fresh = ABAddressBook::addressBookWithFolder(folder);
        for (const auto &person : fresh->people())
            if (person->emails().contains(email))
                return person;
        return nullptr;
    }
    std::shared_ptr<ABGroup> group(const QString &name) const
    {
        for (const auto &group : ABAddressBook::addressBookWithFolder(folder)->groups())
            if (group->groupName() == name)
                return group;
        return nullptr;
    }

    ZTempDir dir;
    QString folder;
    std::shared_ptr<ABAddressBook> book;
    QWidget window;
    // Stays empty while the panel still has an address to ask about. OK on the last address gives
    // 1; skipping the last one, cancelling, or having nothing to ask gives 0.
    QList<int> endCodes;
    QList<Alert> alerts;
    // Button positions for the coming alerts, used up from the front.
    QList<int> answers;
};

} // namespace

TEST(ZABEntryPanelNames, DisplayNamesSplitAtTheirOneBlank)
{
    // Two characters of family name, a blank, two of given name: left(2) is the family name and
    // mid(3) the given name.
    const QString yamada = QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e");
    // Only a single blank splits a name. "Ann B. Lee" has two, so it stays whole as the first name
    // and the last name is empty.
    const struct {
        QString name, first, last;
    } cases[] = {
        {"Ann Lee", "Ann", "Lee"},
        {"Ann B. Lee", "Ann B. Lee", ""},
        {"Ann", "Ann", ""},
        {QString(), "", ""},
        // Family name first.
        {yamada, yamada.mid(3), yamada.left(2)},
    };
    for (const auto &c : cases) {
        QString first, last;
        ZABEntryPanel::splitDisplayName(c.name, &first, &last);
        EXPECT_EQ(first, c.first) << c.name.toStdString();
        EXPECT_EQ(last, c.last) << c.name.toStdString();
        // A null QString compares equal to an empty one, so the comparisons above would not notice
        // it; these two lines do.
        EXPECT_FALSE(first.isNull());
        EXPECT_FALSE(last.isNull());
    }
}

TEST_F(ZABEntryPanelTest, AGroupsUnknownMembersComeOneByOneProposingTheGroupThenAPlainAddressNone)
{
    // Four members of a group, then an address outside it. The last member differs from Ann's
    // stored address only in case and must still count as known.
    auto panel = begin("Team: a@x.test, Bea Bo <b@x.test>, c@x.test, ann@KNOWN.test;, plain@x.test");
    ASSERT_TRUE(panel->panel());
    EXPECT_TRUE(panel->panel()->isVisible());
    EXPECT_TRUE(panel->panel()->isModal());
    const QStringList members{"a@x.test", "b@x.test", "c@x.test"};
    for (const QString &member : members) {
        ASSERT_TRUE(panel->currentAddress());
        EXPECT_EQ(panel->currentAddress()->addrSpec(), member);
        EXPECT_EQ(panel->groupComboBox()->currentText(), "Team");
        panel->labelComboBox()->setEditText("Colleague");
        // OK writes the card and moves the panel to the next unknown address, which the next turn
        // of the loop checks.
        panel->OKButtonClicked();
    }
    // The known member was passed over; the plain address gets "None".
    ASSERT_TRUE(panel->currentAddress());
    EXPECT_EQ(panel->currentAddress()->addrSpec(), "plain@x.test");
    EXPECT_EQ(panel->groupComboBox()->currentText(), "None");
    EXPECT_EQ(panel->groupComboBox()->currentIndex(), 0);
    EXPECT_TRUE(endCodes.isEmpty());
    // Skipping the last address ends the run with 0, although three cards were written before it.
    panel->skipButtonClicked();
    EXPECT_EQ(endCodes, QList<int>{0});
    EXPECT_FALSE(panel->panel()->isVisible());

    const auto bea = personWithEmail("b@x.test");
    ASSERT_TRUE(bea);
    EXPECT_EQ(bea->firstName(), "Bea");
    EXPECT_EQ(bea->lastName(), "Bo");
    EXPECT_EQ(bea->emailValues().labelAtIndex(0), "Colleague");
    const auto team = group("Team");
    ASSERT_TRUE(team);
    QStringList memberIds;
    // Members are stored as references such as "urn:uuid:" and an id, so the bare id is taken out
    // before it is compared with the people's ids.
    for (const QString &reference : team->memberReferences())
        memberIds << ABRecord::uniqueIdOfReference(reference);
    ASSERT_EQ(memberIds.size(), 3);
    for (const QString &member : members)
        EXPECT_TRUE(memberIds.contains(personWithEmail(member)->uniqueId())) << member.toStdString();
    // The group kept its own form and its one file.
    EXPECT_TRUE(zabReadFile(folder + "/team.vcf").contains("X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:"));
    EXPECT_FALSE(personWithEmail("plain@x.test"));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ZABEntryPanelTest, NothingToAskEndsAtOnceWithZero)
{
    auto panel = begin("Ann <ann@known.test>, ANN@Known.Test");
    EXPECT_EQ(endCodes, QList<int>{0});
    EXPECT_FALSE(panel->panel());
    // The modal way must return by itself too, both for known addresses and for an empty list;
    // otherwise the test would hang here.
    EXPECT_EQ(ZABEntryPanel::ABEntryPanel(book)->runModalForAddresses(ZInetAddress::addressesWithString("ann@known.test")), 0);
    EXPECT_EQ(ZABEntryPanel::ABEntryPanel(book)->runModalForAddresses({}), 0);
    // The program finds the panel by class name.
    ZClass *cls = ZClass::named("ZABEntryPanel");
    ASSERT_TRUE(cls);
    EXPECT_TRUE(zObject<ZABEntryPanel>(cls->performSelector(zsel("ABEntryPanel"))));
}

TEST_F(ZABEntryPanelTest, NamesFromMailAndTypedTextNeverBecomeLinesOrFieldsOfTheCard)
{
    // An encoded word carrying a line feed: "Ann\nEMAIL:x@evil.test".
    const QByteArray encoded = QByteArray("Ann\nEMAIL:x@evil.test").toBase64();
    auto panel = begin("=?utf-8?b?" + QString::fromLatin1(encoded) + "?= <ann@ok.test>");
    ASSERT_TRUE(panel->currentAddress());
    // Makes sure that the line feed really reaches the panel. If the parser dropped it, the checks
    // below would prove nothing.
    EXPECT_EQ(panel->currentAddress()->displayName(), "Ann\nEMAIL:x@evil.test");
    panel->nicknameField()->setText("Nick;EMAIL:n@evil.test");
    panel->noteTextView()->setPlainText("line\r\nEMAIL:z@evil.test\nEND:VCARD");
    panel->labelComboBox()->setEditText("a;b\nEMAIL:l@evil.test");
    panel->OKButtonClicked();
    EXPECT_EQ(endCodes, QList<int>{1});

    const auto ann = personWithEmail("ann@ok.test");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->emails(), QStringList{"ann@ok.test"});
    EXPECT_EQ(ann->nickname(), "Nick;EMAIL:n@evil.test");
    // The CRLF typed into the note comes back as one line feed.
    EXPECT_EQ(ann->note(), "line\nEMAIL:z@evil.test\nEND:VCARD");
    EXPECT_EQ(ann->emailValues().labelAtIndex(0), "a;b\nEMAIL:l@evil.test");
    // The line feed parts the name as a blank does: "Ann" becomes the first name and the rest the
    // last name.
    EXPECT_EQ(ann->firstName() + "|" + ann->lastName(), "Ann|EMAIL:x@evil.test");
    // Ann Lee and the new card. The "END:VCARD" in the note has not cut the card in two.
    EXPECT_EQ(ABAddressBook::addressBookWithFolder(folder)->people().size(), 2);
}

TEST_F(ZABEntryPanelTest, ACardOfTheSameNameIsOfferedAndTheAnswerDecides)
{
    // Cancel keeps the address on the panel; Add puts it on Ann's card with
    // the other label for an empty one; New makes a card all the same.
    auto panel = begin("Ann Lee <ann@new.test>, Ann Lee <ann@third.test>");
    // Answers are positions in the button list: 0 Add, 1 Cancel, 2 New. Each is set just before
    // the OK that uses it up.
    answers = {1};
    panel->OKButtonClicked();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "The card with the name \"Ann Lee\" was found.");
    EXPECT_EQ(alerts[0].buttons, QStringList({"Add", "Cancel", "New"}));
    EXPECT_EQ(panel->currentAddress()->addrSpec(), "ann@new.test");

    answers = {0};
    panel->labelComboBox()->setEditText(QString());
    panel->OKButtonClicked();
    const auto ann = personWithEmail("ann@new.test");
    ASSERT_TRUE(ann);
    // The id of the card that was there before, so the address was added to it and no second card
    // made.
    EXPECT_EQ(ann->uniqueId(), "ann");
    EXPECT_EQ(ann->emails(), QStringList({"ann@known.test", "ann@new.test"}));
    EXPECT_EQ(ann->emailValues().labelAtIndex(1), kABOtherLabel);

    EXPECT_EQ(panel->currentAddress()->addrSpec(), "ann@third.test");
    answers = {2};
    panel->labelComboBox()->setCurrentIndex(1);
    panel->OKButtonClicked();
    const auto third = personWithEmail("ann@third.test");
    ASSERT_TRUE(third);
    EXPECT_NE(third->uniqueId(), "ann");
    EXPECT_EQ(third->emailValues().labelAtIndex(0), kABHomeLabel);
    EXPECT_EQ(endCodes, QList<int>{1});
}

TEST_F(ZABEntryPanelTest, ANewGroupIsMadeByNameAndTheCancelButtonDropsTheRest)
{
    auto panel = begin("x@new.test, y@new.test");
    panel->groupComboBox()->setEditText("Climbers");
    panel->OKButtonClicked();
    const auto climbers = group("Climbers");
    ASSERT_TRUE(climbers);
    EXPECT_EQ(climbers->memberReferences().size(), 1);
    EXPECT_TRUE(panel->groupNames().contains("Climbers"));
    EXPECT_EQ(panel->completedGroup("Cl"), "Climbers");
    // Completion of group names heeds case: "cl" does not begin "Climbers" and comes back
    // unchanged.
    EXPECT_EQ(panel->completedGroup("cl"), "cl");
    EXPECT_EQ(panel->completedLabel("ho"), "home");
    panel->cancelButtonClicked();
    EXPECT_EQ(endCodes, QList<int>{0});
    EXPECT_FALSE(personWithEmail("y@new.test"));
}

TEST_F(ZABEntryPanelTest, AnAddressAddedElsewhereWhileThePanelWaitsIsPassedOver)
{
    auto panel = begin("w@new.test, v@new.test");
    zabWriteFile(folder + "/w.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:w\r\nFN:W\r\nEMAIL:w@new.test\r\nEND:VCARD\r\n");
    ASSERT_TRUE(book->rereadFolder());
    // Rereading changes the book but not the panel. On becoming the key window the panel looks at
    // its current address again, finds it known and goes on to the next.
    panel->windowDidBecomeKey();
    ASSERT_TRUE(panel->currentAddress());
    EXPECT_EQ(panel->currentAddress()->addrSpec(), "v@new.test");
    panel->cancelButtonClicked();
}

TEST_F(ZABEntryPanelTest, EveryControlIsNamedAndReachedByTab)
{
    auto panel = begin("Bea Bo <b@x.test>");
    QDialog *dialog = panel->panel();
    QList<QWidget *> controls{panel->firstNameField(), panel->lastNameField(), panel->nicknameField(),
                              panel->labelComboBox(), panel->groupComboBox(), panel->noteTextView()};
    // Buttons are gathered from the dialog itself, so one added later is checked as well.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        controls << button;
    QSet<QWidget *> reached;
    QWidget *w = dialog;
    // The focus chain is a ring, so surplus steps only go round again. Forty must cover all
    // widgets in it, inner ones included; a larger panel may need more.
    for (int i = 0; i < 40; ++i) {
        w = w->nextInFocusChain();
        reached.insert(w);
    }
    for (QWidget *control : controls) {
        EXPECT_TRUE(reached.contains(control)) << control->metaObject()->className();
        // The chain also holds widgets that Tab passes by, so being in it is not enough.
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->metaObject()->className();
        const bool named = !control->accessibleName().isEmpty() || qobject_cast<QPushButton *>(control);
        EXPECT_TRUE(named) << control->metaObject()->className();
    }
    panel->cancelButtonClicked();
}
