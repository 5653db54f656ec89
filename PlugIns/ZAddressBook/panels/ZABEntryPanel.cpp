/*
 * Walks a list of mail addresses and offers the unknown ones, one by one, in a dialog that writes
 * them into the address book as vCards. Both ways of running load the work list and call
 * resetPanel(), which takes entries off the front until one is worth asking about and fills the
 * fields with it. OK, Skip and Cancel act on that address and either call resetPanel() again or
 * close the dialog through endRun(). A modal run gets its code from exec(), a sheet from the
 * dialog's finished signal, which leads to runDidEnd(). Addresses that could not be saved are
 * collected on the way and reported together once the run is over.
 */
#include "PlugIns/ZAddressBook/panels/ZABEntryPanel.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ZABImages.h"
#include "ZMessage/codecs/ZCharacterWidth.h"

namespace {

// Holds the one presenter shared by the panels of the process; it is created empty on first use,
// and showAlert() takes an empty one to mean its own message box.
ZABEntryPanel::AlertPresenter &alertPresenter()
{
    static ZABEntryPanel::AlertPresenter presenter;
    return presenter;
}

QString commonText(const char *text)
{
    return ZLocalizedString("Common", text);
}

// Tells the panel when its window comes to the front again.
class ZABEntryPanelActivation : public QObject {
public:
    // The callback captures the panel, so the filter must not outlive it; loadUI() makes the
    // dialog its parent, and they go together.
    ZABEntryPanelActivation(QObject *parent, std::function<void()> activated)
        : QObject(parent), m_activated(std::move(activated))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The callback runs before the event is passed on, and the event is not consumed, so the
        // dialog still handles its own activation.
        if (event->type() == QEvent::WindowActivate)
            m_activated();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_activated;
};

// A group name not yet used by a property of the card ("item1", ...).
QString freeItemGroup(const ZVCard &card)
{
    // Counts up until a name is free, ignoring case: with "item1" and "ITEM2" on the card the
    // answer is "item3". The loop ends because a card has a finite number of properties.
    for (int n = 1;; ++n) {
        const QString group = QStringLiteral("item%1").arg(n);
        bool used = false;
        for (const ZVCardProperty &property : card.properties)
            used = used || property.group.compare(group, Qt::CaseInsensitive) == 0;
        if (!used)
            return group;
    }
}

// Adds the address with its label as an e-mail value; every text escaped.
void appendEmail(ZVCard &card, const QString &addrSpec, const QString &label)
{
    // The address and its label are separate properties tied together only by sharing this group
    // name. A name already in use would attach the label to some other property of the card.
    const QString group = freeItemGroup(card);
    ZVCardProperty email(QStringLiteral("EMAIL"), addrSpec);
    email.group = group;
    email.parameters << ZVCardParameter{QStringLiteral("TYPE"), {QStringLiteral("INTERNET")}};
    ZVCardProperty labelProperty(QStringLiteral("X-ABLabel"), label);
    labelProperty.group = group;
    card.properties << email << labelProperty;
}

// Upper-case UUID without braces, the form that addToGroup() can put straight after "urn:uuid:" in
// a member reference.
QString newUniqueId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Makes the panel callable by selector with its arguments packed in a QVariantList. The modal call
// returns its code directly; the sheet call returns an empty QVariant, since its result comes
// later through the delegate.
Z_DEFINE_CLASS(ZABEntryPanel, ZObject, 0)
{
    // What the program asks by selector (it does not link the plug-in).
    cls.addClassMethodImp(zsel("ABEntryPanel"), 0, true,
                          [](ZObject *, const QVariantList &) { return zVariant(ZABEntryPanel::ABEntryPanel()); });
    // A selector can be sent to an object of another class, so the receiver's type is checked here
    // and a wrong one throws instead of being cast blindly.
    const auto panel = [](ZObject *self) -> ZABEntryPanel & {
        auto *found = dynamic_cast<ZABEntryPanel *>(self);
        if (!found)
            zruntime::throwWrongReceiver(self, "ZABEntryPanel");
        return *found;
    };
    // Items that do not hold a ZInetAddress are dropped. A missing argument becomes an empty list,
    // which both runs treat as nothing to ask.
    const auto addresses = [](const QVariant &value) {
        ZInetAddressList list;
        for (const QVariant &item : value.toList())
            if (auto address = zObject<ZInetAddress>(item))
                list << address;
        return list;
    };
    cls.addInstanceMethod(zsel("runModalForAddresses:"), 1, true,
                          [panel, addresses](ZObject *self, const QVariantList &args) {
                              return QVariant(panel(self).runModalForAddresses(addresses(args.value(0))));
                          });
    // The delegate's slot is named by the selector's first part and takes
    // the return code and the context: name(int, QVariant).
    cls.addInstanceMethod(
        zsel("beginSheetForAddresses:modalForWindow:modalDelegate:didEndSelector:contextInfo:"), 5, false,
        [panel, addresses](ZObject *self, const QVariantList &args) {
            // Anything that is not a widget gives null here, and the sheet is then opened without
            // a parent window.
            auto *window = qobject_cast<QWidget *>(args.value(1).value<QObject *>());
            // A QPointer, because the delegate may be destroyed while the sheet is still open; the
            // callback then does nothing.
            QPointer<QObject> delegate = args.value(2).value<QObject *>();
            // Keeps what stands before the first colon: "sheetDidEnd:returnCode:contextInfo:"
            // becomes "sheetDidEnd", the name of the slot to invoke.
            const QString selector = args.value(3).toString().section(QLatin1Char(':'), 0, 0);
            const QVariant context = args.value(4);
            panel(self).beginSheetForAddresses(addresses(args.value(0)), window,
                                               [delegate, selector, context](int code) {
                                                   if (delegate && !selector.isEmpty())
                                                       QMetaObject::invokeMethod(delegate, selector.toLatin1().constData(),
                                                                                 Qt::DirectConnection, Q_ARG(int, code),
                                                                                 Q_ARG(QVariant, context));
                                               });
            return QVariant();
        });
}

ZABEntryPanel::ZABEntryPanel(std::shared_ptr<ABAddressBook> book) : m_book(std::move(book))
{
    // These are the stored label constants, not display text. Their order is the order of the
    // label combo box, whose first item is selected when the dialog is built.
    m_labels = {kABWorkLabel, kABHomeLabel, kABOtherLabel};
}

ZABEntryPanel::~ZABEntryPanel()
{
    // The QPointer is null when no dialog was built, or when the window a sheet was attached to
    // has already deleted it as its child; deleting null does nothing.
    delete m_panel.data();
}

std::shared_ptr<ZABEntryPanel> ZABEntryPanel::ABEntryPanel(const std::shared_ptr<ABAddressBook> &book)
{
    return std::make_shared<ZABEntryPanel>(book);
}

void ZABEntryPanel::setAlertPresenter(AlertPresenter presenter)
{
    alertPresenter() = std::move(presenter);
}

std::shared_ptr<ABAddressBook> ZABEntryPanel::book() const
{
    // Looked up on each call: a book given to the constructor wins, otherwise the shared one is
    // asked for. The result can be null, and callers check for that before reading or saving.
    return m_book ? m_book : ABAddressBook::sharedAddressBook();
}

void ZABEntryPanel::splitDisplayName(const QString &displayName, QString *firstName, QString *lastName)
{
    // Remembers the first and the last blank, so that first == last means there is exactly one.
    // "Ann Lee" has its blank at 3 and gives "Ann" and "Lee"; "Ann van Lee" has blanks at 3 and 7
    // and goes whole into the first name.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < displayName.size(); ++i) {
        if (displayName[i].isSpace()) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first >= 0 && first == last) {
        const QString before = displayName.left(first);
        const QString after = displayName.mid(first + 1);
        const bool familyFirst = zm::isEastAsianContext(displayName);
        *firstName = familyFirst ? after : before;
        *lastName = familyFirst ? before : after;
    } else {
        *firstName = displayName.isNull() ? QString(QLatin1String("")) : displayName;
        *lastName = QString(QLatin1String(""));
    }
}

// ---- the interface ----

void ZABEntryPanel::loadUI()
{
    // Builds the dialog once; later calls return here, so the widgets and their connections are
    // not made twice.
    if (m_panel)
        return;
    auto *dialog = new QDialog;
    m_panel = dialog;
    dialog->setWindowTitle(zab::localizedString("Add to Address Book"));
    dialog->setAccessibleName(dialog->windowTitle());

    // The fields get accessible names of their own, separate from the visible row labels, which
    // end in a colon.
    const auto field = [dialog](const char *name) {
        auto *edit = new QLineEdit(dialog);
        edit->setAccessibleName(zab::localizedString(name));
        return edit;
    };
    m_addressField = field("Address");
    m_addressField->setReadOnly(true);
    m_firstNameField = field("First name");
    m_lastNameField = field("Last name");
    m_nicknameField = field("Nickname");
    m_replaceButton = new QPushButton(zab::localizedString("Swap Names"), dialog);
    m_replaceButton->setAccessibleName(zab::localizedString("Swap first and last name"));
    // Push buttons in a QDialog are auto-default, so without this the button would take over as
    // default when focused and Return would swap the names instead of confirming.
    m_replaceButton->setAutoDefault(false);

    const auto combo = [dialog](const char *name) {
        auto *box = new QComboBox(dialog);
        box->setEditable(true);
        // Typed text stays in the edit field and is not added as an item, so the items keep
        // matching m_labels and m_groups.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setAccessibleName(zab::localizedString(name));
        box->completer()->setCaseSensitivity(Qt::CaseSensitive);
        box->completer()->setCompletionMode(QCompleter::InlineCompletion);
        return box;
    };
    m_labelComboBox = combo("Label");
    for (const QString &label : std::as_const(m_labels))
        m_labelComboBox->addItem(zab::localizedLabel(label));
    if (m_labelComboBox->count() > 0)
        m_labelComboBox->setCurrentIndex(0);
    m_groupComboBox = combo("Group");
    // Must come after the combo box exists, since updateGroups() fills it only then, and before
    // the first item is selected.
    updateGroups();
    if (m_groupComboBox->count() > 0)
        m_groupComboBox->setCurrentIndex(0);

    m_noteTextView = new QPlainTextEdit(dialog);
    m_noteTextView->setAccessibleName(zab::localizedString("Note"));
    // Tab moves on to the next control instead of putting a tab character into the note.
    m_noteTextView->setTabChangesFocus(true);

    auto *form = new QFormLayout;
    const auto row = [form, dialog](const char *label, QWidget *widget) {
        auto *text = new QLabel(zab::localizedString(label), dialog);
        text->setBuddy(widget);
        form->addRow(text, widget);
    };
    row("Address:", m_addressField);
    row("First:", m_firstNameField);
    auto *lastRow = new QHBoxLayout;
    lastRow->addWidget(m_lastNameField);
    lastRow->addWidget(m_replaceButton);
    auto *lastLabel = new QLabel(zab::localizedString("Last:"), dialog);
    lastLabel->setBuddy(m_lastNameField);
    form->addRow(lastLabel, lastRow);
    row("Nickname:", m_nicknameField);
    row("Label:", m_labelComboBox);
    row("Group:", m_groupComboBox);
    row("Note:", m_noteTextView);

    m_cancelButton = new QPushButton(commonText("Cancel"), dialog);
    m_skipButton = new QPushButton(zab::localizedString("Skip"), dialog);
    m_OKButton = new QPushButton(commonText("OK"), dialog);
    // Return confirms the address, so a list can be worked through from the keyboard; resetPanel()
    // puts the focus back on the first name each time.
    m_OKButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_skipButton);
    buttons->addWidget(m_OKButton);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // The buttons and keys act on the panel while it lives; the dialog
    // never outlives it (the destructor deletes it).
    QObject::connect(m_OKButton, &QPushButton::clicked, dialog, [this] { OKButtonClicked(); });
    QObject::connect(m_skipButton, &QPushButton::clicked, dialog, [this] { skipButtonClicked(); });
    QObject::connect(m_cancelButton, &QPushButton::clicked, dialog, [this] { cancelButtonClicked(); });
    QObject::connect(m_replaceButton, &QPushButton::clicked, dialog, [this] { replaceButtonClicked(); });
    // Escape and closing the window cancel.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { m_addresses.clear(); });
    // finished is also emitted at the end of a modal run, where runModalForAddresses() does the
    // closing work itself; m_sheet keeps runDidEnd() out of that case.
    QObject::connect(dialog, &QDialog::finished, dialog, [this](int code) {
        if (m_sheet)
            runDidEnd(code);
    });
    // The filter is a child of the dialog, so it is deleted along with it and needs no removal.
    dialog->installEventFilter(new ZABEntryPanelActivation(dialog, [this] { windowDidBecomeKey(); }));
}

// Rebuilds the list of group names from the book. It runs when the dialog is built, when it is
// activated again and after a new group was saved, and it must not lose what the user has typed.
void ZABEntryPanel::updateGroups()
{
    QStringList names;
    if (const auto current = book())
        for (const auto &group : current->groups())
            if (!group->ZAB_isSmartGroup() && !group->groupName().isEmpty() && !names.contains(group->groupName()))
                names << group->groupName();
    // Sorting comes before "None" is prepended, so "None" stays at index 0. resetPanel() relies on
    // that when it selects item 0 for an address without a group.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    names.prepend(zab::localizedString("None"));
    // With unchanged names the combo box is left alone. The count is compared too, so a box that
    // has not been filled yet still gets its items.
    if (names == m_groups && (!m_groupComboBox || m_groupComboBox->count() == names.size()))
        return;
    m_groups = names;
    if (!m_groupComboBox)
        return;
    // clear() also empties the edit field, so the text is saved first and put back afterwards; it
    // may be a new group name that is not among the items.
    const QString text = m_groupComboBox->currentText();
    m_groupComboBox->clear();
    m_groupComboBox->addItems(m_groups);
    m_groupComboBox->setEditText(text);
}

QString ZABEntryPanel::completedLabel(const QString &text) const
{
    // The first match in list order wins, and since any string starts with an empty one, empty
    // text completes to the first label.
    for (const QString &label : m_labels)
        if (zab::localizedLabel(label).startsWith(text))
            return zab::localizedLabel(label);
    return text;
}

QString ZABEntryPanel::completedGroup(const QString &text) const
{
    // Works like completedLabel() on the group names. Before updateGroups() has run the list is
    // empty and the text comes back unchanged.
    for (const QString &group : m_groups)
        if (group.startsWith(text))
            return group;
    return text;
}

// ---- the work list ----

bool ZABEntryPanel::isKnown(const QString &addrSpec) const
{
    const auto current = book();
    if (!current)
        return false;
    for (const auto &person : current->people())
        for (const auto &entry : person->emailValues().entries())
            if (entry.value.compare(addrSpec, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// Moves on to the next address that needs an answer and shows it. Returns false when the list is
// used up; m_address is then null and the caller has to end the run. The dialog is first built
// here, so a list of known addresses never creates one.
bool ZABEntryPanel::resetPanel()
{
    m_address.reset();
    while (!m_addresses.isEmpty()) {
        // A copy of the pointer, so the address stays alive after it is taken off the list below.
        const auto entry = m_addresses.first();
        if (!entry) {
            // An empty entry is skipped but still uses up one place of the current group;
            // otherwise the group's name would carry over to an address after the group.
            m_addresses.removeFirst();
            if (m_groupCount > 0)
                --m_groupCount;
            else
                m_groupName.clear();
            continue;
        }
        if (entry->isMailbox()) {
            m_addresses.removeFirst();
            // m_groupCount is the number of members still ahead. For a group "Team" with two
            // members it goes from 2 to 1 to 0, and the name stays in place while the second is
            // shown; the next mailbox finds 0 and clears the name.
            if (m_groupCount < 1)
                m_groupName.clear();
            else
                --m_groupCount;
            // Entries without an address and those already in the book are passed over without
            // asking.
            if (!entry->addrSpec().isEmpty() && !isKnown(entry->addrSpec())) {
                m_address = entry;
                break;
            }
            continue;
        }
        const ZInetAddressList mailboxes = entry->mailboxes();
        // A group entry is replaced by its members, and the count tells the mailbox branch how
        // many of the following entries belong to it.
        m_groupCount = mailboxes.size();
        m_addresses.removeFirst();
        if (mailboxes.isEmpty()) {
            m_groupName.clear();
            continue;
        }
        m_groupName = entry->displayName();
        // Prepending from the last member to the first keeps their order: for a and b, b goes in
        // first and then a, so a is proposed next.
        for (qsizetype i = mailboxes.size(); i-- > 0;)
            m_addresses.prepend(mailboxes[i]);
    }
    if (!m_address)
        return false;

    loadUI();
    // Names, group, nickname and note start afresh for each address. The label combo box is not
    // touched, so a label chosen once stays for the addresses that follow.
    m_addressField->setText(m_address->string());
    QString first, last;
    splitDisplayName(m_address->displayName(), &first, &last);
    m_firstNameField->setText(first);
    m_lastNameField->setText(last);
    if (!m_groupName.isEmpty())
        m_groupComboBox->setEditText(m_groupName);
    else if (m_groupComboBox->count() > 0)
        m_groupComboBox->setCurrentIndex(0);
    m_nicknameField->clear();
    m_noteTextView->clear();
    m_firstNameField->setFocus();
    return true;
}

// ---- runs ----

int ZABEntryPanel::runModalForAddresses(const ZInetAddressList &addresses)
{
    if (addresses.isEmpty())
        return 0;
    // Blocks in exec() while the button handlers work through the list. The code tells only how
    // the last step ended: adding two addresses and skipping the third gives 0.
    m_addresses = addresses;
    m_sheet = false;
    int result = 0;
    if (resetPanel()) {
        result = m_panel->exec();
        m_panel->hide();
    }
    // Failures are reported after the dialog has closed, in one alert, and the list is cleared so
    // that a later run does not report them again.
    if (!m_errorAddresses.isEmpty()) {
        if (m_panel)
            m_panel->hide();
        showAlert(zab::localizedString("Error occurred while adding the addresses to Address Book."), errorText(),
                  {commonText("OK")});
        m_errorAddresses.clear();
    }
    return result;
}

void ZABEntryPanel::beginSheetForAddresses(const ZInetAddressList &addresses, QWidget *window, DidEnd didEnd)
{
    m_addresses = addresses;
    // When there is nothing to ask, the callback runs before this method returns, so the caller
    // must be ready for it by then.
    if (addresses.isEmpty() || !resetPanel()) {
        if (didEnd)
            didEnd(0);
        return;
    }
    m_didEnd = std::move(didEnd);
    m_sheet = true;
    // The sheet outlives this call, and the caller may drop its own pointer; this reference keeps
    // the panel alive until runDidEnd(). It requires that the panel is owned by a shared_ptr.
    m_hold = std::static_pointer_cast<ZABEntryPanel>(sharedSelf());
    if (window) {
        // The flags are passed along because setParent() with only a parent resets them and would
        // embed the dialog in the window as a plain child widget.
        m_panel->setParent(window, m_panel->windowFlags() | Qt::Sheet);
        m_panel->setWindowModality(Qt::WindowModal);
    }
    m_panel->open();
}

// Closes the dialog with the code. For a modal run that makes exec() return; for a sheet it leads
// through the finished signal to runDidEnd().
void ZABEntryPanel::endRun(int code)
{
    m_lastAdded = code == 1;
    if (m_panel)
        m_panel->done(code);
}

void ZABEntryPanel::runDidEnd(int code)
{
    // Reset first, so that another finished signal does not end the same sheet a second time.
    m_sheet = false;
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    if (!m_errorAddresses.isEmpty()) {
        // With failures, the answer to the alert replaces the code of the sheet: OK, at index 0,
        // gives 1, and anything else gives 0.
        code = showAlert(zab::localizedString("Error occurred while adding the addresses to Address Book."),
                         errorText(), {commonText("OK")}) == 0
                   ? 1
                   : 0;
        m_errorAddresses.clear();
    }
    // The callback is moved out before it is called, so it runs once even if it comes back into
    // this panel.
    if (const DidEnd didEnd = std::exchange(m_didEnd, nullptr))
        didEnd(code);
    // Let go of the hold after the dialog's signal has returned: the panel
    // deletes its dialog when it goes.
    if (auto hold = std::exchange(m_hold, nullptr))
        QTimer::singleShot(0, qApp, [hold] {});
}

// Answers with the position of the chosen button in the list, so callers depend on the order in
// which they pass the buttons.
int ZABEntryPanel::showAlert(const QString &title, const QString &text, const QStringList &buttons)
{
    if (const auto &presenter = alertPresenter())
        return presenter(m_panel, title, text, buttons);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, m_panel);
    // Names and addresses in the text are shown as they are; with automatic detection, something
    // that looks like markup would be rendered.
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> added;
    for (const QString &button : buttons)
        added << box.addButton(button, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.exec();
    const qsizetype index = added.indexOf(box.clickedButton());
    // When none of the listed buttons was clicked the answer is 1, which person() reads as Cancel.
    return index < 0 ? 1 : int(index);
}

QString ZABEntryPanel::errorText() const
{
    return zab::localizedString("The following addresses have not been registered:\n%@.")
        .replace(QLatin1String("%@"), m_errorAddresses.join(QLatin1String(", ")));
}

// ---- buttons ----

void ZABEntryPanel::OKButtonClicked()
{
    if (!m_address)
        return;
    bool cancelled = false;
    // A null card means that a new one is to be created. Cancel in the alert is reported
    // separately and leaves the dialog on the same address with its fields unchanged.
    const auto existing = person(&cancelled);
    if (cancelled)
        return;
    // A failed save does not stop the run: the address is noted for the closing alert and the next
    // one comes up.
    addAddressBookEntry(existing);
    if (!resetPanel())
        endRun(1);
}

void ZABEntryPanel::skipButtonClicked()
{
    if (!resetPanel())
        endRun(0);
}

void ZABEntryPanel::cancelButtonClicked()
{
    // Drops the addresses not yet handled. Those already added with OK stay in the book, though
    // the run ends with 0.
    m_addresses.clear();
    endRun(0);
}

void ZABEntryPanel::replaceButtonClicked()
{
    if (!m_panel)
        return;
    const QString first = m_firstNameField->text();
    m_firstNameField->setText(m_lastNameField->text());
    m_lastNameField->setText(first);
}

void ZABEntryPanel::windowDidBecomeKey()
{
    if (!m_panel)
        return;
    // Refreshed before the check below, which may move on to the next address or close the dialog.
    updateGroups();
    // The user may have added the address in another program meanwhile.
    if (m_address && m_panel->isVisible() && isKnown(m_address->addrSpec()))
        skipButtonClicked();
}

// ---- writing ----

std::shared_ptr<ABPerson> ZABEntryPanel::person(bool *cancelled)
{
    *cancelled = false;
    const auto current = book();
    if (!current)
        return nullptr;
    const QString first = m_firstNameField->text();
    const QString last = m_lastNameField->text();
    const QString nickname = m_nicknameField->text();
    std::shared_ptr<ABPerson> found;
    QString title;
    // Both names have to match, ignoring case, and the first such card is taken. The nickname is
    // tried only when both name fields are empty, so a typed name without a match leads to a new
    // card.
    if (!first.isEmpty() || !last.isEmpty()) {
        for (const auto &card : current->people()) {
            if (card->firstName().compare(first, Qt::CaseInsensitive) == 0
                && card->lastName().compare(last, Qt::CaseInsensitive) == 0) {
                found = card;
                title = zab::localizedString("The card with the name \"%@\" was found.")
                            .replace(QLatin1String("%@"), card->shortFullName());
                break;
            }
        }
    } else if (!nickname.isEmpty()) {
        for (const auto &card : current->people()) {
            if (card->nickname().compare(nickname, Qt::CaseInsensitive) == 0) {
                found = card;
                title = zab::localizedString("The card with the nickname \"%@\" was found.")
                            .replace(QLatin1String("%@"), card->nickname());
                break;
            }
        }
    }
    if (!found)
        return nullptr;
    // The order of the buttons fixes the meaning of the answer: 0 adds to the card found, 1
    // cancels, 2 makes a new card.
    const int choice = showAlert(
        title,
        zab::localizedString(
            "If you want to add the address to this card, click Add. If you want to create a new card, click New."),
        {zab::localizedString("Add"), commonText("Cancel"), zab::localizedString("New")});
    if (choice == 0)
        return found;
    *cancelled = choice == 1;
    return nullptr;
}

QString ZABEntryPanel::chosenLabel() const
{
    // The box shows localized labels while the card stores the constants, so the text is mapped
    // back. Other typed text is kept as a custom label, and empty text counts as the "other"
    // label.
    const QString text = m_labelComboBox->currentText();
    for (const QString &label : m_labels)
        if (zab::localizedLabel(label) == text)
            return label;
    return text.isEmpty() ? kABOtherLabel : text;
}

// Expects m_address to be set, which OKButtonClicked() checks. The name, nickname and note fields
// are read only for a new card; an existing one gains the address and its label.
void ZABEntryPanel::addAddressBookEntry(const std::shared_ptr<ABPerson> &existing)
{
    const auto current = book();
    const QString addrSpec = m_address->addrSpec();
    if (!current) {
        m_errorAddresses << m_address->string();
        return;
    }
    ZVCard card;
    QString uniqueId, fileName;
    if (existing) {
        // Works on the card as it is, with its own id and file name, so the fields it already has
        // are carried into the saved record.
        card = existing->card();
        uniqueId = existing->uniqueId();
        fileName = existing->fileName();
    } else {
        uniqueId = newUniqueId();
        card.version = QStringLiteral("3.0");
        card.properties << ZVCardProperty(QStringLiteral("UID"), uniqueId);
        const QString first = m_firstNameField->text();
        const QString last = m_lastNameField->text();
        const QString nickname = m_nicknameField->text();
        // N is structured: each part escaped on its own, so a ";" typed or
        // received in a name stays in that name.
        ZVCardProperty name;
        name.name = QStringLiteral("N");
        // Family name first, then given name, then three empty parts: "Ann" and "Lee" give
        // "Lee;Ann;;;". The separators themselves must stay unescaped, so the value is put
        // together by hand.
        name.value = ZVCardProperty::escaped(last) + QLatin1Char(';') + ZVCardProperty::escaped(first)
                     + QStringLiteral(";;;");
        // trimmed() removes the joining blank when one of the names is empty. With no name at all
        // the nickname serves as the full name, and failing that the address, so FN is not left
        // blank.
        QString full = (first + QLatin1Char(' ') + last).trimmed();
        if (full.isEmpty())
            full = nickname.isEmpty() ? addrSpec : nickname;
        card.properties << name << ZVCardProperty(QStringLiteral("FN"), full);
        if (!nickname.isEmpty())
            card.properties << ZVCardProperty(QStringLiteral("NICKNAME"), nickname);
        const QString note = m_noteTextView->toPlainText();
        if (!note.isEmpty())
            card.properties << ZVCardProperty(QStringLiteral("NOTE"), note);
    }
    appendEmail(card, addrSpec, chosenLabel());
    QString error;
    if (!current->saveRecord(ABRecord::recordWithCard(card, fileName, uniqueId), &error)) {
        ZLog("Failed to add %@ to the address book: %@", addrSpec, error);
        m_errorAddresses << m_address->string();
        return;
    }
    // Reached only after the card was saved, so a group does not get a member whose card could not
    // be written. "None" is compared in its localized form, as shown in the box.
    const QString group = m_groupComboBox->currentText();
    if (!group.isEmpty() && group != zab::localizedString("None"))
        addToGroup(group, uniqueId);
}

// Adds the saved card to the group of that name, ignoring case, or creates the group. Expects a
// book, which the caller has checked. A failure is only logged, since the address itself is
// already stored.
void ZABEntryPanel::addToGroup(const QString &groupName, const QString &uniqueId)
{
    const auto current = book();
    std::shared_ptr<ABGroup> group;
    for (const auto &candidate : current->groups()) {
        if (candidate->groupName().compare(groupName, Qt::CaseInsensitive) == 0) {
            group = candidate;
            break;
        }
    }
    ZVCard card;
    QString fileName, groupId;
    QString memberProperty = QStringLiteral("MEMBER");
    if (group) {
        // A card that is already a member is not entered twice, and nothing is saved in that case.
        for (const QString &reference : group->memberReferences())
            if (ABRecord::uniqueIdOfReference(reference) == uniqueId)
                return;
        card = group->card();
        fileName = group->fileName();
        groupId = group->uniqueId();
        // A group of the older kind keeps its members in its own property.
        if (card.property(QStringLiteral("X-ADDRESSBOOKSERVER-KIND")))
            memberProperty = QStringLiteral("X-ADDRESSBOOKSERVER-MEMBER");
    } else {
        groupId = newUniqueId();
        card.version = QStringLiteral("4.0");
        card.properties << ZVCardProperty(QStringLiteral("UID"), groupId)
                        << ZVCardProperty(QStringLiteral("KIND"), QStringLiteral("group"))
                        << ZVCardProperty(QStringLiteral("FN"), groupName);
    }
    card.properties << ZVCardProperty(memberProperty, QStringLiteral("urn:uuid:") + uniqueId);
    QString error;
    if (!current->saveRecord(ABRecord::recordWithCard(card, fileName, groupId), &error)) {
        ZLog("Failed to add member %@ into group %@. (%@)", uniqueId, groupName, error);
        return;
    }
    // Only a newly created group changes the list of names, so the combo box is refreshed just
    // then.
    if (!group)
        updateGroups();
}
