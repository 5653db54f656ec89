#pragma once
// ZKeymapPreferencePane: the preference pane of keys. Mode 1 (Actions)
// edits the action key bindings of the shared key-binding manager and the
// user's "CustomKeyBinding.plist"; mode 0 (Menus) edits the key equivalents
// of the live main menu and "CustomMenuKeyBinding.plist". Each change
// reaches the running program at once and is then written for the next
// launch; a file that cannot be written is reported and the live change
// stays. The manager is found by name: without it the lists still work
// from the files, but nothing reaches the running program.
//
// Main thread only. The preferences window owns the pane; the pane owns its
// main view and the sheet.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "PlugIns/Keymap/ZKeymapMenuKeys.h"
#include "ZAppKit/preferences/ZPreferencePane.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ZBundle;
class ZKeyAssignmentSheet;
class ZKeyBindManager;

class ZKeymapPreferencePane : public QObject, public ZPreferencePane {
    Q_OBJECT
public:
    enum Mode : qint64 { MenusMode = 0, ActionsMode = 1 };

    explicit ZKeymapPreferencePane(std::shared_ptr<ZBundle> bundle);
    ~ZKeymapPreferencePane() override;

    QWidget *mainView() const override { return m_mainView; }
    QWidget *loadMainView() override;
    QWidget *initialKeyView() const override;
    void didSelect() override;
    std::optional<bool> isResizable() const override { return true; }
    std::optional<QSize> minSize() const override { return _minSize; }

private:
    void mainViewDidLoad();
    void modePopUpClicked();
    void reloadActions();
    void reloadKeys();
    void _updateButtons();
    void _updateDefaultButton();
    void _addButtonClicked();
    void _editButtonClicked();
    void _deleteButtonClicked();
    void _defaultButtonClicked();
    void _defaultAlertSheetDidEnd(bool ok);
    void _beginSheetWithAction(const QString &action, const QString &key);
    void OKButtonClicked();
    void cancelButtonClicked();
    void endSheet(int returnCode);
    void _sheetDidEnd(int returnCode);
    void applyActionKey(const QString &name, quint64 modifiers);
    void applyMenuKey(const QString &name, quint64 modifiers);

    // The manager found by name; null (logged) when there is none.
    std::shared_ptr<ZKeyBindManager> manager() const;
    QString shownActionName(const QString &action) const;
    QString selectedAction() const;
    QString selectedKey() const;
    const ZKeymapMenuKeys::Entry *selectedEntry() const;
    QWidget *_window() const;
    void readBindings();
    void writeBindings();
    void writeMenuBindings(bool deleteWhenEmpty);
    void showWriteFailure(const QString &path, const QString &reason);

    std::shared_ptr<ZBundle> m_bundle;
    QString m_bindingPath;
    QString m_menuBindingPath;
    QString m_defaultPath;
    QString m_notice; // told the user when the pane is first shown

    QStringList _actions;
    QVariantMap _bindings;
    qint64 _mode = ActionsMode;
    QSize _minSize;
    QString _action;
    QString _key;
    std::vector<ZKeymapMenuKeys::Entry> m_entries; // mode 0 rows, by index

    QPointer<QWidget> m_mainView;
    QComboBox *_modePopUp = nullptr;
    QTreeWidget *_actionsTable = nullptr;
    QListWidget *_keysTable = nullptr;
    QPushButton *_addButton = nullptr;
    QPushButton *_editButton = nullptr;
    QPushButton *_deleteButton = nullptr;
    QPushButton *_defaultButton = nullptr;
    QPointer<ZKeyAssignmentSheet> _keyAssignmentPanel;
};
