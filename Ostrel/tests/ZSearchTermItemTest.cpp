// Criteria rows and their value editors: which target a stored term shows
// as, the term a row builds back, what no row can show kept unchanged,
// typed text carried between targets, invalid input with its reason, the
// address-book group criteria, and the keyboard and screen-reader reach of
// a row.
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/composer/addressbook/ZAddressBookTerm.h"
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/core/ZLabelTerm.h"
#include "Ostrel/mainwindow/rules/ZAddressTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZChoiceTermContentItems.h"
#include "Ostrel/mainwindow/rules/ZDateTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/mainwindow/rules/ZSizeTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZAddressBookTestSupport.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZSettingsTestSupport.h"

#include <QAccessible>
#include <QAbstractSpinBox>
#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Serialises a term so that two terms can be compared by their stored bytes instead of by pointer.
// A null term gives an empty array, so a row that builds nothing fails a comparison with a real
// term instead of crashing.
QByteArray archived(const std::shared_ptr<ZSearchTerm> &term)
{
    return term ? ZArchiver::archivedDataWithRootObject(term) : QByteArray();
}

// The predicate of the row's text editor; -1 without one.
qint64 predicateOf(const ZSearchTermItem &row)
{
    // The cast also has to succeed for address rows: the From case further down expects predicate
    // 1 and the value "bob" through this same path. A date, size or flag editor fails the cast and
    // gives -1, which cannot be confused with tag 0.
    const auto *text = qobject_cast<ZStringTermContentItem *>(row.contentItem());
    return text ? ostrel::selectedTag(text->predicatePopUp()) : -1;
}

// An empty result can mean an empty text field or an editor that is not a text editor. predicateOf
// tells the two apart, since it gives -1 just for the second.
QString valueOf(const ZSearchTermItem &row)
{
    const auto *text = qobject_cast<ZStringTermContentItem *>(row.contentItem());
    return text ? text->stringValue() : QString();
}

// Switches the row to another target the way a user would. Changing the index of a combo box from
// code does not emit activated, so the signal is sent by hand; without it a row listening for the
// user's choice would keep its old editor. A missing tag gives index -1 and ends this helper, not
// the calling test.
void chooseTarget(ZSearchTermItem &row, qint64 tag)
{
    const int index = zak::ZAK_itemWithTag(row.targetPopUp(), tag);
    ASSERT_GE(index, 0) << tag;
    row.targetPopUp()->setCurrentIndex(index);
    Q_EMIT row.targetPopUp()->activated(index);
}

// Joins one "contains ann" term per recipient type, in the order given. The order matters to the
// callers: {0, 1, 2} is recognised as the any-recipient target with tag 4, while {1, 0, 2} matches
// the same mail but is kept as a term no row can show.
std::shared_ptr<ZSearchTerm> recipients(std::initializer_list<qint64> types)
{
    ZSearchTermList terms;
    for (qint64 type : types)
        terms << ZRecipientStringTerm::termWithPattern(QStringLiteral("ann"), ZStringTerm::Contains, type);
    return ZOrTerm::termWithTerms(terms);
}

class ZSearchTermItemTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the next statement writes into the defaults
        // it prepares.
        ZSettingsTest::SetUp();
        // Address editors list the groups of the plug-in's shared book,
        // which keeps the folder it was first made on.
        defaults().setObject(zSharedContactsFolder(), QStringLiteral("ZABContactsFolder"));
    }
};

} // namespace

// Opens a row on each stored term, checks how the row presents it, then asks the row for its term
// and compares archives. Nothing is edited in between, so a difference would mean that merely
// opening and saving a rule changes it.
TEST_F(ZSearchTermItemTest, ShowsEachStoredTermUnderItsTargetAndBuildsItBack)
{
    // A predicate number covers both the comparison and a surrounding ZNotTerm: Contains is 0 and
    // its negation 1, Equals is 2, BeginsWith 4, EndsWith 5, and a negated RegularExpression 7. A
    // predicate of -1 means the row has no text editor. The row type also steers the choice: the
    // same List-Id header term is tag 12 in a Rule row but tag 19, the named header, in a Search
    // row, where the header name is then filled in.
    const struct {
        const char *name;
        ZSearchTermItem::Type type;
        std::shared_ptr<ZSearchTerm> term;
        qint64 tag;
        qint64 predicate;
        QString value;
        QString headerName;
    } cases[] = {
        {"not From contains", ZSearchTermItem::Rule,
         ZNotTerm::termWithTerm(ZFromStringTerm::termWithPattern("bob", ZStringTerm::Contains)), 0, 1, "bob", ""},
        {"any recipient", ZSearchTermItem::Rule, recipients({0, 1, 2}), 4, 0, "ann", ""},
        {"subject header in lower case", ZSearchTermItem::Rule,
         ZHeaderTerm::termWithPattern("hello", ZStringTerm::BeginsWith, "subject"), 11, 4, "hello", ""},
        {"X-Mailer header", ZSearchTermItem::Rule,
         ZHeaderTerm::termWithPattern("mutt", ZStringTerm::Equals, "X-Mailer"), 19, 2, "mutt", "X-Mailer"},
        {"List-Id in a search row", ZSearchTermItem::Search,
         ZHeaderTerm::termWithPattern("dev", ZStringTerm::Contains, "List-Id"), 19, 0, "dev", "List-Id"},
        {"List-Id in a rule row", ZSearchTermItem::Rule,
         ZHeaderTerm::termWithPattern("dev", ZStringTerm::Contains, "List-Id"), 12, 0, "dev", ""},
        {"subject not matching a pattern", ZSearchTermItem::Filter,
         ZNotTerm::termWithTerm(ZSubjectTerm::termWithPattern("^re:", ZStringTerm::RegularExpression)), 11, 7,
         "^re:", ""},
        {"anywhere", ZSearchTermItem::Rule, ZTextTerm::termWithPattern("x", ZStringTerm::EndsWith), 22, 5, "x", ""},
        {"every message", ZSearchTermItem::Rule, ZAllTerm::term(), 99, -1, "", ""},
        {"junk not set", ZSearchTermItem::Rule,
         ZFlagsTerm::termWithFlags(ZFlags::flagsWithUserFlag(QStringLiteral("Junk")), false), 31, -1, "", ""},
        {"label 3", ZSearchTermItem::Search, ZLabelTerm::termWithNumber(3, true), 35, -1, "", ""},
        {"lower priority than 4", ZSearchTermItem::Rule, ZXPriorityTerm::termWithType(ZComparisonTerm::Greater, 4), 32,
         -1, "", ""},
        {"size above 1000 bytes", ZSearchTermItem::Filter, ZSizeTerm::termWithType(ZComparisonTerm::Greater, 1000), 34,
         -1, "", ""},
    };
    // Tag 11 occurs twice. The Rule case starts as a header term named "subject" and must come
    // back as a subject term, so it has its own comparison. The Filter case is a subject term from
    // the start and takes the ordinary path with the others.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZSearchTermItem row(c.type, c.term);
        EXPECT_FALSE(row.isReadOnly());
        EXPECT_EQ(row.targetTag(), c.tag);
        EXPECT_EQ(predicateOf(row), c.predicate);
        EXPECT_EQ(valueOf(row), c.value);
        EXPECT_EQ(row.headerName(), c.headerName);
        EXPECT_TRUE(row.isValid()) << row.invalidReason().toStdString();
        // Built back: the same term, field for field. The lower-case
        // subject header comes back as a subject term.
        if (c.tag != 11 || c.type == ZSearchTermItem::Filter)
            EXPECT_EQ(archived(row.searchTerm()), archived(c.term));
        else
            EXPECT_EQ(archived(row.searchTerm()),
                      archived(ZSubjectTerm::termWithPattern("hello", ZStringTerm::BeginsWith)));
    }
}

// The description is put together from the target title, the predicate and the quoted value. The
// same row object gives a new text after the language setting changes, so the joining is decided
// when the description is asked for, not when the row is made.
TEST_F(ZSearchTermItemTest, DescribesTheRowJoinedAsTheLanguageWrites)
{
    ZSearchTermItem row(ZSearchTermItem::Rule,
                        ZNotTerm::termWithTerm(ZFromStringTerm::termWithPattern("bob", ZStringTerm::Contains)));
    EXPECT_EQ(row.description(), QStringLiteral("From does not contain \"bob\""));
    // With Japanese first, title and predicate are joined without a space, hence "Fromdoes". The
    // words themselves stay English here; the joining is what is under test.
    defaults().setObject(QStringList{QStringLiteral("ja")}, ZUserDefaults::languagesKey);
    EXPECT_EQ(row.description(), QStringLiteral("Fromdoes not contain \"bob\""));
    // An emptied value leaves nothing to describe, so the whole description is empty, not a
    // sentence with empty quotes.
    qobject_cast<ZStringTermContentItem *>(row.contentItem())->setStringValue(QString());
    EXPECT_EQ(row.description(), QString());
}

// Sends the terms through the path a rules file takes: archive, unarchive, open a row on the
// criteria, take the row's term, archive again. A read-only row must hand back what it was given,
// otherwise opening the rules would rewrite criteria the user could not even see.
TEST_F(ZSearchTermItemTest, KeepsWhatNoRowCanShowAndWritesTheRulesBackByteForByte)
{
    // Several of these lie close to terms a row can edit, which shows how exact the match must be.
    // Size greater than 1000 is editable but size equal to 2048 is not; priority greater than 4
    // is, less or equal to 2 is not; and a flags term for Flagged and Seen together has no single
    // target.
    const std::shared_ptr<ZSearchTerm> kept[] = {
        ZReceivedDateTerm::termWithType(ZComparisonTerm::Greater, qint64(-3), ZDateTerm::Day),
        recipients({1, 0, 2}),
        ZRecipientStringTerm::termWithPattern("boss", ZStringTerm::Contains, 2),
        ZSizeTerm::termWithType(ZComparisonTerm::Equal, 2048),
        ZXPriorityTerm::termWithType(ZComparisonTerm::LessOrEqual, 2),
        ZSentDateTerm::termWithType(ZComparisonTerm::Less, qint64(7), ZDateTerm::Day),
        ZFlagsTerm::termWithFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged | ZFlags::Seen), true),
    };
    QList<std::shared_ptr<ZRule>> rules;
    for (const auto &term : kept)
        rules << std::make_shared<ZRule>(QStringLiteral("kept"), term, ZActionList());
    // This archive is both the input of the loop and the reference its result is compared with at
    // the end.
    const QByteArray file = ostrel::archivedRules(rules);

    QList<std::shared_ptr<ZRule>> written;
    // Unarchiving makes new term objects, so the rows work on what a loaded file would give them
    // and not on the objects built above.
    for (const auto &rule : ostrel::unarchivedRules(file)) {
        ZSearchTermItem row(ZSearchTermItem::Rule, rule->criteria());
        SCOPED_TRACE(rule->criteria()->className().toStdString());
        EXPECT_TRUE(row.isReadOnly());
        EXPECT_TRUE(row.isValid());
        // Comparing shared pointers compares addresses. An equal copy would fail here, which is
        // stricter than comparing archives.
        EXPECT_EQ(row.searchTerm(), rule->criteria()) << "the very term it was given";
        written << std::make_shared<ZRule>(rule->name(), row.searchTerm(), rule->actions());
    }
    // The name and actions are taken over unchanged from the loaded rule, so a difference in the
    // bytes can come from the criteria alone.
    EXPECT_EQ(ostrel::archivedRules(written), file);

    // Bcc keeps its own title; the others say they are kept.
    ZSearchTermItem bcc(ZSearchTermItem::Rule, kept[2]);
    // A read-only row can still show its content: the Bcc term has its own target and its pattern
    // is readable through the text editor. The received-date term below falls back to Unsupported.
    EXPECT_EQ(bcc.targetTag(), ZSearchTermItem::Bcc);
    EXPECT_EQ(bcc.targetPopUp()->currentText(), QStringLiteral("Bcc"));
    EXPECT_EQ(valueOf(bcc), QStringLiteral("boss"));
    ZSearchTermItem other(ZSearchTermItem::Rule, kept[0]);
    EXPECT_EQ(other.targetTag(), ZSearchTermItem::Unsupported);

    // Choosing a target replaces the kept term.
    chooseTarget(bcc, ZSearchTermItem::Subject);
    // Once a real target is chosen the row becomes editable, and the Bcc entry leaves the pop-up,
    // so the user cannot go back to a target that new criteria do not offer. The pattern "boss"
    // and the Contains comparison carry over to the subject term.
    EXPECT_FALSE(bcc.isReadOnly());
    EXPECT_EQ(zak::ZAK_itemWithTag(bcc.targetPopUp(), ZSearchTermItem::Bcc), -1);
    EXPECT_EQ(archived(bcc.searchTerm()), archived(ZSubjectTerm::termWithPattern("boss", ZStringTerm::Contains)));
}

// Follows one row through To, Subject, Size and Body. The text passes from one text editor to the
// next at the moment of the switch; an editor without text breaks the chain.
TEST_F(ZSearchTermItemTest, CarriesTypedTextBetweenTextTargetsOnly)
{
    ZSearchTermItem row(ZSearchTermItem::Rule);
    chooseTarget(row, ZSearchTermItem::To);
    auto *address = qobject_cast<ZAddressTermContentItem *>(row.contentItem());
    ASSERT_TRUE(address);
    address->valueField()->setText(QStringLiteral("ann"));
    chooseTarget(row, ZSearchTermItem::Subject);
    EXPECT_EQ(valueOf(row), QStringLiteral("ann"));
    EXPECT_EQ(archived(row.searchTerm()), archived(ZSubjectTerm::termWithPattern("ann", ZStringTerm::Contains)));

    chooseTarget(row, ZSearchTermItem::Size);
    const auto *size = qobject_cast<ZSizeTermContentItem *>(row.contentItem());
    ASSERT_TRUE(size);
    // The size editor opens with its own starting value and does not try to read "ann" as a
    // number.
    EXPECT_EQ(size->sizeField()->text(), QStringLiteral("1.0"));
    chooseTarget(row, ZSearchTermItem::Body);
    // Body is a text target again, yet its field starts empty. The row neither remembers "ann"
    // from before the size editor nor passes on "1.0" as if it were typed text.
    EXPECT_EQ(valueOf(row), QString()) << "the size did not hold the text";
}

// Invalid input has to show in three places at once: isValid is false, invalidReason has a text
// for the user, and searchTerm is null so that no half-made criterion can be stored. For sizes the
// description is empty as well.
TEST_F(ZSearchTermItemTest, RefusesInputThatBuildsNoUsefulTermAndSaysWhy)
{
    ZSearchTermItem header(ZSearchTermItem::Rule);
    chooseTarget(header, ZSearchTermItem::NamedHeader);
    // The row has not been put on screen, so isVisible would be false in either case. isHidden
    // reports just whether the field itself was hidden.
    ASSERT_FALSE(header.headerNameField()->isHidden());
    qobject_cast<ZStringTermContentItem *>(header.contentItem())->setStringValue(QStringLiteral("value"));
    EXPECT_FALSE(header.isValid());
    EXPECT_FALSE(header.invalidReason().isEmpty());
    EXPECT_EQ(header.searchTerm(), nullptr);
    // The value was filled in before the name, so supplying the missing name is enough to make the
    // row build its term.
    header.headerNameField()->setText(QStringLiteral("X-Spam"));
    EXPECT_EQ(archived(header.searchTerm()),
              archived(ZHeaderTerm::termWithPattern("value", ZStringTerm::Contains, "X-Spam")));

    // The field is in units of 1024 bytes. 2.5 gives 2560; 0.001 gives 1.024, which becomes 1
    // byte; 0.0004 gives about 0.41, which comes to no whole byte and is refused. Text that is not
    // a number, an empty field and a negative number are refused too.
    const struct {
        const char *text;
        qint64 predicate;
        qint64 bytes; // -1: invalid
    } sizes[] = {
        {"2.5", 1, 2560}, {"0.0004", 1, -1}, {"abc", 0, -1}, {"", 0, -1}, {"-3", 1, -1}, {"0.001", 0, 1},
    };
    // One row serves all the cases, so the last one, "0.001", also shows that a row becomes valid
    // again after four refused inputs in a row.
    ZSearchTermItem row(ZSearchTermItem::Rule, ZSizeTerm::termWithType(ZComparisonTerm::LessOrEqual, 1024));
    auto *size = qobject_cast<ZSizeTermContentItem *>(row.contentItem());
    ASSERT_TRUE(size);
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.text);
        zak::ZAK_selectItemWithTag(size->predicatePopUp(), c.predicate);
        size->sizeField()->setText(QString::fromLatin1(c.text));
        if (c.bytes < 0) {
            EXPECT_FALSE(row.isValid());
            EXPECT_FALSE(row.invalidReason().isEmpty());
            EXPECT_EQ(row.searchTerm(), nullptr);
            EXPECT_EQ(row.description(), QString());
        } else {
            // Predicate 0 stands for at most and 1 for at least; the limit itself is included in
            // both.
            const qint64 type = c.predicate ? ZComparisonTerm::GreaterOrEqual : ZComparisonTerm::LessOrEqual;
            EXPECT_EQ(archived(row.searchTerm()), archived(ZSizeTerm::termWithType(type, c.bytes)));
        }
    }
}

// Covers the three ways a date row is filled: the starting values of a new row, a stored calendar
// date, and a stored number of days.
TEST_F(ZSearchTermItemTest, DateEditorShowsStoredDaysAsTheyWereMeant)
{
    ZSearchTermItem fresh(ZSearchTermItem::Rule);
    chooseTarget(fresh, ZSearchTermItem::DateSent);
    auto *date = qobject_cast<ZDateTermContentItem *>(fresh.contentItem());
    ASSERT_TRUE(date);
    EXPECT_EQ(ostrel::selectedTag(date->predicatePopUp()), 5);
    EXPECT_EQ(date->daysField()->value(), 1);
    // The date field and the days field take turns depending on the predicate. isVisibleTo asks
    // whether a field would show if the editor did, so the check works without opening a window.
    EXPECT_FALSE(date->dateField()->isVisibleTo(date->view()));
    EXPECT_TRUE(date->daysField()->isVisibleTo(date->view()));

    const QDate day(2026, 3, 10);
    // The limit is the first moment of the day in local time, which makes the term mean "before 10
    // March".
    const ZDate start = ZDate::fromDateTime(day.startOfDay());
    ZSearchTermItem before(ZSearchTermItem::Rule, ZSentDateTerm::termWithType(ZComparisonTerm::Less, start,
                                                                               ZDateTerm::Day));
    date = qobject_cast<ZDateTermContentItem *>(before.contentItem());
    ASSERT_TRUE(date);
    EXPECT_EQ(ostrel::selectedTag(date->predicatePopUp()), 2);
    // Earlier than the start of 10 March is the same as up to the end of 9 March, so the editor
    // shows the 9th. Showing the stored date as it is would put the row one day off from the mail
    // it matches.
    EXPECT_EQ(date->dateField()->date(), day.addDays(-1));

    ZSearchTermItem recent(ZSearchTermItem::Rule,
                           ZSentDateTerm::termWithType(ZComparisonTerm::Greater, qint64(-30), ZDateTerm::Day));
    date = qobject_cast<ZDateTermContentItem *>(recent.contentItem());
    ASSERT_TRUE(date);
    // The stored offset is negative because it counts back from now; the user sees 30. Building
    // the term must put the sign back, which the next check confirms with -30.
    EXPECT_EQ(date->daysField()->value(), 30);
    EXPECT_EQ(archived(recent.searchTerm()),
              archived(ZSentDateTerm::termWithType(ZComparisonTerm::Greater, qint64(-30), ZDateTerm::Day)));
}

// Follows a group criterion from its making through the deletion of its group to its repair. Such
// a term stays editable, unlike the kept terms above, because the user has to be able to pick
// another group.
TEST_F(ZSearchTermItemTest, GroupCriterionWhoseGroupIsDeletedIsBrokenUntilFixed)
{
    QDir folder(zSharedContactsFolder());
    defaults().setObject(folder.path(), QStringLiteral("ZABContactsFolder"));
    // Files left in the folder would add groups to the pop-up and upset the count of two below.
    for (const QString &name : folder.entryList(QDir::Files))
        folder.remove(name);
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Both groups name this card as their member by its UID, so neither is an empty group.
    write("ann.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:ann\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    write("friends.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:friends\r\nFN:Friends\r\n"
                         "MEMBER:urn:uuid:ann\r\nEND:VCARD\r\n");
    write("team.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:team\r\nFN:Team\r\n"
                      "MEMBER:urn:uuid:ann\r\nEND:VCARD\r\n");
    ostrel::resetAddressBookLoader();
    ZClass *bookClass = ZOABAddressBookClass();
    ASSERT_TRUE(bookClass);
    const auto book = zObject(bookClass->performSelector(zsel("sharedAddressBook")));
    ASSERT_TRUE(book);
    // The shared book may already have read the folder before these files were written, so it is
    // told to read it again before a row lists the groups.
    book->performSelector(zsel("rereadFolder"));

    ZSearchTermItem row(ZSearchTermItem::Rule);
    auto *address = qobject_cast<ZAddressTermContentItem *>(row.contentItem());
    ASSERT_TRUE(address);
    // Friends and Team are listed; Ann's card is in the same folder but is a person, not a group.
    EXPECT_EQ(address->groupPopUp()->count(), 2);
    const int team = address->groupPopUp()->findText(QStringLiteral("Team"));
    ASSERT_GE(team, 0);
    zak::ZAK_selectItemWithTag(address->predicatePopUp(), 24);
    // The handler is called directly in place of a user's click, and it has to run before the
    // result is checked: the row must swap the text field for the group pop-up. The negated
    // predicate 24 then yields a ZNotTerm around a ZABFromTerm.
    address->predicatePopUpClicked(address->predicatePopUp());
    address->groupPopUp()->setCurrentIndex(team);
    const auto term = std::dynamic_pointer_cast<ZNotTerm>(row.searchTerm());
    ASSERT_TRUE(term);
    const auto groupTerm = std::dynamic_pointer_cast<ZABFromTerm>(term->term());
    ASSERT_TRUE(groupTerm);
    EXPECT_EQ(groupTerm->groupName(), QStringLiteral("Team"));
    EXPECT_TRUE(address->valueField()->isHidden());

    ASSERT_TRUE(folder.remove(QStringLiteral("team.vcf")));
    book->performSelector(zsel("rereadFolder"));
    // The test goes on once the term itself no longer finds its group. A row opened earlier could
    // still see Team and look valid.
    ASSERT_TRUE(zServeUntil([&] { return groupTerm->group() == nullptr; }));
    ZSearchTermItem broken(ZSearchTermItem::Rule, term);
    EXPECT_FALSE(broken.isReadOnly());
    EXPECT_FALSE(broken.isValid());
    // The reason has to name the lost group, since the pop-up can no longer show it and the user
    // would not know what the criterion was about.
    EXPECT_TRUE(broken.invalidReason().contains(QStringLiteral("Team"))) << broken.invalidReason().toStdString();
    EXPECT_EQ(broken.searchTerm(), nullptr);
    auto *fixed = qobject_cast<ZAddressTermContentItem *>(broken.contentItem());
    // Picking a group that exists repairs the same row, with no need to make a new one.
    fixed->groupPopUp()->setCurrentIndex(fixed->groupPopUp()->findText(QStringLiteral("Friends")));
    EXPECT_TRUE(broken.isValid());
    ostrel::resetAddressBookLoader();
}

// For six targets with different editors, walks the row with the Tab key and checks that the walk
// touches each visible, enabled control and that a screen reader gets a name for it.
TEST_F(ZSearchTermItemTest, EveryControlIsReachedByTabAndNamed)
{
    for (const qint64 tag : {ZSearchTermItem::From, ZSearchTermItem::NamedHeader, ZSearchTermItem::DateSent,
                             ZSearchTermItem::Size, ZSearchTermItem::Label, ZSearchTermItem::Priority}) {
        SCOPED_TRACE(tag);
        ZSearchTermItem row(ZSearchTermItem::Rule);
        chooseTarget(row, tag);
        QWidget *view = row.mainView();
        view->show();
        view->activateWindow();
        // Keyboard focus belongs to the active window, so without this wait focusWidget could
        // still be null when the walk starts.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        // Optional: with the variable set to a folder, each row is also saved there as a picture
        // named after its tag. The checks do not depend on it.
        if (const QByteArray dir = qgetenv("OSTREL_GRAB_DIR"); !dir.isEmpty())
            view->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/criteria-row-%1.png").arg(tag));
        // A spin box contains a line edit of its own. Counting both would list one control twice,
        // so a line edit whose parent is a spin box is left out.
        const auto isControl = [](QWidget *w) {
            return qobject_cast<QComboBox *>(w) || qobject_cast<QPushButton *>(w) || qobject_cast<QAbstractSpinBox *>(w)
                   || (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()));
        };
        QList<QWidget *> expected;
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->isVisible() && w->isEnabled() && isControl(w))
                expected << w;
        row.targetPopUp()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), row.targetPopUp());
        QList<QWidget *> reached;
        // The walk ends when focus returns to a widget already seen. The limit of three times the
        // expected number ends it as well if focus keeps moving to new widgets outside the list.
        for (int i = 0; i < 3 * expected.size() && !reached.contains(QApplication::focusWidget()); ++i) {
            reached << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget *w : expected) {
            // Focus may rest on an inner part of a control, such as the line edit inside it, so
            // reaching a descendant counts as reaching the control.
            const bool wasReached = std::any_of(reached.begin(), reached.end(), [w](QWidget *r) {
                return r == w || w->isAncestorOf(r);
            });
            EXPECT_TRUE(wasReached) << w->objectName().toStdString();
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
            ASSERT_TRUE(accessible);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
        }
        view->hide();
    }
}

// Fills a row's value from an example message. Where the message has nothing suitable for the
// target, the value stays empty.
TEST_F(ZSearchTermItemTest, TakesTheValueOfEachTargetFromAMessage)
{
    // The headers are chosen to tell sources apart: there is no To, Cc has two addresses of which
    // the first is taken, and List-Id stands beside X-ML-Name with a different value, so the
    // result shows which of the two wins.
    const auto message = std::make_shared<ZMessage>(
        nullptr, QByteArray("From: Bob <bob@example.org>\r\nCc: Carol <carol@example.org>, dan@example.org\r\n"
                            "Subject: Weekly report\r\nList-Id: <dev.example.org>\r\nX-ML-Name: other\r\n"
                            "X-Priority: 2\r\n\r\nbody\r\n"));
    const struct {
        qint64 tag;
        QString value;
    } texts[] = {
        {ZSearchTermItem::From, "Bob <bob@example.org>"},
        {ZSearchTermItem::AnyRecipient, "Carol <carol@example.org>"},
        {ZSearchTermItem::To, ""},
        {ZSearchTermItem::Subject, "Weekly report"},
        {ZSearchTermItem::ListId, "<dev.example.org>"},
        {ZSearchTermItem::Body, ""},
    };
    for (const auto &c : texts) {
        SCOPED_TRACE(c.tag);
        ZSearchTermItem row(ZSearchTermItem::Rule);
        chooseTarget(row, c.tag);
        // Cleared first, so that an expected empty value cannot be mixed up with something the row
        // held before.
        qobject_cast<ZStringTermContentItem *>(row.contentItem())->setStringValue(QString());
        row.updateValueWithMessage(message);
        EXPECT_EQ(valueOf(row), c.value);
    }
    ZSearchTermItem priority(ZSearchTermItem::Rule);
    chooseTarget(priority, ZSearchTermItem::Priority);
    priority.updateValueWithMessage(message);
    // X-Priority: 2 becomes an equality test for 2, whatever comparison the new row started with.
    EXPECT_EQ(archived(priority.searchTerm()), archived(ZXPriorityTerm::termWithType(ZComparisonTerm::Equal, 2)));
}

namespace {
class ZAccountCriterionTest : public ZAccountsTest {};
} // namespace

// Checks which accounts the pop-up offers per row type and what becomes of a criterion when its
// account is removed.
TEST_F(ZAccountCriterionTest, FilterRowsOfferPOP3AccountsOnlyAndAGoneAccountIsInvalid)
{
    const auto manager = ZAccountManager::sharedAccountManager();
    const auto imap = std::make_shared<ZIMAPAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Work")}});
    const auto pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
    manager->addAccount(imap);
    manager->addAccount(pop);
    const auto titles = [](const ZSearchTermItem &row) {
        QStringList list;
        const QComboBox *popUp = qobject_cast<ZAccountTermContentItem *>(row.contentItem())->accountPopUp();
        for (int i = 0; i < popUp->count(); ++i)
            list << popUp->itemText(i);
        return list;
    };
    const auto notWork = ZNotTerm::termWithTerm(ZAccountTerm::termWithAccount(imap));
    ZSearchTermItem rule(ZSearchTermItem::Rule, notWork);
    // The rule row lists both accounts in the order they were added. The filter row below leaves
    // out the IMAP account.
    EXPECT_EQ(titles(rule), (QStringList{"Work", "Home"}));
    EXPECT_EQ(archived(rule.searchTerm()), archived(notWork));
    ZSearchTermItem filter(ZSearchTermItem::Filter, ZAccountTerm::termWithAccount(pop));
    EXPECT_EQ(titles(filter), (QStringList{"Home"}));
    EXPECT_TRUE(filter.isValid());

    // The local pointer keeps the account object alive, so what changes for the term is that the
    // manager no longer lists the account. The row still shows the Account target, but is invalid
    // and builds nothing.
    manager->removeAccount(imap);
    ZSearchTermItem gone(ZSearchTermItem::Rule, notWork);
    EXPECT_EQ(gone.targetTag(), ZSearchTermItem::Account);
    EXPECT_FALSE(gone.isValid());
    EXPECT_EQ(gone.searchTerm(), nullptr);
}
