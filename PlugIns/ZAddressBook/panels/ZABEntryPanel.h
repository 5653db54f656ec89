#pragma once
// ZABEntryPanel: turns addresses from mail into cards of the address book,
// one address at a time. Addresses the book already holds are skipped, a
// group address stands for its members (each proposed for the group of its
// name), and a display name is split into first and last name (family name
// first for East Asian names). OK adds the address to a new card, or to the
// card of the same name or nickname when the user says so; the label, the
// group and the note go with it. Skip passes an address over, Cancel drops
// the rest. Cards and groups are written through the book (its vCard
// writer escapes every value, so no text from a message can add a line or
// a field to a card).
//
// A new panel per run: runModalForAddresses blocks; beginSheet... shows the
// panel window-modal on a window and calls back once when it ends (at
// once, with 0, when there is nothing to ask). The panel keeps itself alive
// until then. The program reaches it by class name ("ZABEntryPanel",
// class method "ABEntryPanel").
//
// Main thread only.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ABAddressBook;
class ABPerson;
class QComboBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class ZABEntryPanel : public ZObject {
    Z_OBJECT(ZABEntryPanel)
public:
    // Shows an alert and answers the index of the button chosen; tests
    // replace the one that shows a message box.
    using AlertPresenter =
        std::function<int(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)>;
    using DidEnd = std::function<void(int returnCode)>;

    explicit ZABEntryPanel(std::shared_ptr<ABAddressBook> book = nullptr);
    ~ZABEntryPanel() override;

    // A new panel on the shared book (or on the book given).
    static std::shared_ptr<ZABEntryPanel> ABEntryPanel(const std::shared_ptr<ABAddressBook> &book = nullptr);
    static void setAlertPresenter(AlertPresenter presenter);

    // 1 when the last address was added with OK, else 0 (also when nothing
    // was to be added).
    int runModalForAddresses(const ZInetAddressList &addresses);
    void beginSheetForAddresses(const ZInetAddressList &addresses, QWidget *window, DidEnd didEnd);

    // The buttons.
    void OKButtonClicked();
    void skipButtonClicked();
    void cancelButtonClicked();
    void replaceButtonClicked();
    // The panel came to the front again: the groups are read anew, and an
    // address added to the book meanwhile is passed over.
    void windowDidBecomeKey();

    // The labels ("_$!<Work>!$_" ...) and the groups ("None" first) offered.
    QStringList labels() const { return m_labels; }
    QStringList groupNames() const { return m_groups; }
    // The combo boxes' completion: the first item that begins with the text
    // (case-sensitive), else the text itself.
    QString completedLabel(const QString &text) const;
    QString completedGroup(const QString &text) const;

    // The interface, for tests and screen-reader checks; null until loaded.
    QDialog *panel() const { return m_panel; }
    QLineEdit *addressField() const { return m_addressField; }
    QLineEdit *firstNameField() const { return m_firstNameField; }
    QLineEdit *lastNameField() const { return m_lastNameField; }
    QLineEdit *nicknameField() const { return m_nicknameField; }
    QComboBox *labelComboBox() const { return m_labelComboBox; }
    QComboBox *groupComboBox() const { return m_groupComboBox; }
    QPlainTextEdit *noteTextView() const { return m_noteTextView; }
    // The address on the panel now; null when none.
    std::shared_ptr<ZInetAddress> currentAddress() const { return m_address; }
    QStringList errorAddresses() const { return m_errorAddresses; }

    // First and last name proposed for a display name: split at its one
    // blank, family name first in an East Asian context; else the whole
    // name as the first name.
    static void splitDisplayName(const QString &displayName, QString *firstName, QString *lastName);

private:
    std::shared_ptr<ABAddressBook> book() const;
    void loadUI();
    void updateGroups();
    bool resetPanel();
    bool isKnown(const QString &addrSpec) const;
    std::shared_ptr<ABPerson> person(bool *cancelled);
    void addAddressBookEntry(const std::shared_ptr<ABPerson> &existing);
    void addToGroup(const QString &groupName, const QString &uniqueId);
    QString chosenLabel() const;
    void endRun(int code);
    void runDidEnd(int code);
    int showAlert(const QString &title, const QString &text, const QStringList &buttons);
    QString errorText() const;

    std::shared_ptr<ABAddressBook> m_book;
    QList<std::shared_ptr<ZInetAddress>> m_addresses; // the work list
    std::shared_ptr<ZInetAddress> m_address;
    qint64 m_groupCount = 0;
    QString m_groupName;
    QStringList m_errorAddresses;
    QStringList m_labels;
    QStringList m_groups;
    bool m_lastAdded = false;

    // The running sheet: its callback, and the panel holding itself.
    DidEnd m_didEnd;
    std::shared_ptr<ZABEntryPanel> m_hold;
    bool m_sheet = false;

    QPointer<QDialog> m_panel;
    QLineEdit *m_addressField = nullptr;
    QLineEdit *m_firstNameField = nullptr;
    QLineEdit *m_lastNameField = nullptr;
    QLineEdit *m_nicknameField = nullptr;
    QPushButton *m_replaceButton = nullptr;
    QComboBox *m_labelComboBox = nullptr;
    QComboBox *m_groupComboBox = nullptr;
    QPlainTextEdit *m_noteTextView = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_OKButton = nullptr;
};
