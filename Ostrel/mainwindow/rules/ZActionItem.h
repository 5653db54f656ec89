#pragma once
// ZActionItem: the controller of one line of the rule sheet's actions: a
// pop-up choosing the action, a box showing the controls of that action
// (every action's controls are kept, hidden, so switching back shows what
// was entered), and delete and add buttons. It builds one rule action from
// its controls and shows a stored one; the host hears every change
// (ZActionItemDelegate) and decides which actions the pop-up may offer.
//
// A stored action the row was given is handed back as the very object
// while the user changes nothing in the row, so a rule saved unchanged is
// written back byte for byte (a folder whose account is missing for a
// while keeps its target). An action the row has no controls for (a reply
// or a forward) shows read-only under "Unsupported action" and is kept the
// same way; choosing another action replaces it.
//
// A new row starts incomplete where the action needs a value: no folder,
// no recipient, no directory (there is no default folder for saved
// attachments), no program; a program must pass the user-program check.
// invalidReason says why, also as the row's tool tip.
//
// The row owns its main view (until the row goes, wherever the host put
// it). Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
class ZAction;
class ZActionItemDelegate;
class ZFolder;

class ZActionItem : public QObject {
    Q_OBJECT
public:
    // The action tags (the pop-up items' tags).
    enum Tag : qint64 {
        Move = 0, Copy = 1,
        Sound = 11, DockBadge = 12, Bounce = 13, Notification = 14,
        Redirect = 21,
        Mark = 31, Flag = 32, Label = 33, Charset = 34, Delete = 35,
        SaveAttachments = 41, Extract = 42,
        RunProgram = 51,
        // A kept action no item stands for.
        Unsupported = -2,
    };
    // The tags of the pop-up in menu order (Unsupported not among them).
    static const QList<qint64> &actionTags();

    explicit ZActionItem(QObject *parent = nullptr);
    ~ZActionItem() override;

    // A QObject implementing ZActionItemDelegate (not owned).
    void setDelegate(QObject *delegate);
    QObject *delegate() const { return _delegate; }
    QWidget *mainView() const { return _mainView; }

    // The selected item's tag; -1 for none.
    qint64 actionTag() const;
    // Selects the item with the tag and shows its controls; nothing when
    // it is already selected. Replaces a kept action.
    void setActionTag(qint64 tag);
    // Enables each item the host allows here, disables the others; the
    // current choice stays.
    void updateActionPopUp();
    // Whether the pop-up's item of the tag is enabled.
    bool isActionEnabled(qint64 tag) const;

    std::shared_ptr<ZFolder> folder() const { return _folder; }
    void setFolder(const std::shared_ptr<ZFolder> &folder);
    void resetGrowlOptions();

    // The action built from the controls, the kept action while unchanged,
    // or null when incomplete. Raises NSInvalidArgumentException "*** %@:
    // illegal tag (bug)" for a tag no action has.
    std::shared_ptr<ZAction> action() const;
    void setAction(const std::shared_ptr<ZAction> &action);
    // Whether the row shows a stored action the user has not changed.
    bool keepsStoredAction() const { return _keptAction != nullptr; }
    bool isValid() const;
    // Why the row is not valid, for the user; empty when it is.
    QString invalidReason() const;
    void validateEditing();
    bool abortEditing();

    // The field of the selected action (folder, recipients, directory,
    // program); null for actions without one.
    QWidget *firstKeyView() const;
    QWidget *lastKeyView() const { return firstKeyView(); }
    bool isDeletable() const;
    void setDeletable(bool deletable);

    // The notice's values as the row will build them.
    qint64 growlActiveType() const { return _growlActiveType; }
    qint64 growlInactiveType() const { return _growlInactiveType; }
    QString growlTitle() const { return _growlTitle; }
    QString growlMessage() const { return _growlMessage; }

    // The controls, for the host and tests.
    QComboBox *actionPopUp() const { return _actionPopUp; }
    QLineEdit *folderField() const { return _folderField; }
    QPushButton *folderChooseButton() const { return _folderChooseButton; }
    QComboBox *soundPopUp() const { return _soundPopUp; }
    QCheckBox *keepBouncingCheckBox() const { return _keepBouncingCheckBox; }
    QPushButton *growlOptionsButton() const { return _growlOptionsButton; }
    QLineEdit *recipientsField() const { return _recipientsField; }
    QLineEdit *ccField() const { return _ccField; }
    QLineEdit *bccField() const { return _bccField; }
    QComboBox *statusPopUp() const { return _statusPopUp; }
    QComboBox *labelPopUp() const { return _labelPopUp; }
    QComboBox *charsetPopUp() const { return _charsetPopUp; }
    QCheckBox *immediatelyCheckBox() const { return _immediatelyCheckBox; }
    QLineEdit *directoryField() const { return _directoryField; }
    QPushButton *directoryChooseButton() const { return _directoryChooseButton; }
    QLineEdit *fileField() const { return _fileField; }
    QPushButton *fileChooseButton() const { return _fileChooseButton; }
    QLabel *reasonLabel() const { return _reasonLabel; }
    QPushButton *deleteButton() const { return _deleteButton; }
    QPushButton *addButton() const { return _addButton; }
    // The notice settings dialog, made on first use; null before.
    QDialog *growlSettingsPanel() const { return _growlSettingsPanel; }

public Q_SLOTS:
    void addButtonClicked();
    void deleteButtonClicked();
    void chooseFolderClicked();
    void chooseDirectoryClicked();
    void chooseFileClicked();
    void soundPopUpClicked();
    void growlOptionsClicked();

Q_SIGNALS:
    // After the notice settings dialog was shown (tests answer it).
    void growlSettingsPanelShown(QDialog *panel);

protected:
    // Attaches address completion to a recipients field taking the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    QWidget *viewForTag(qint64 tag) const;
    // Shows the tag's view; true when the box's view changed.
    bool selectAction();
    void userChangedAction();
    void userChangedValue();
    void didChangeLayout();
    void didChangeAction();
    void didChangeValue();
    void updateReason();
    void attachCompletion(QLineEdit *field);
    void removeUnsupportedItem();
    QString expandedPath(const QString &text) const;
    void buildGrowlSettingsPanel();

    QPointer<QObject> _delegate;
    ZActionItemDelegate *_hooks = nullptr;
    QPointer<QWidget> _mainView;
    QComboBox *_actionPopUp = nullptr;
    QStackedWidget *_box = nullptr;
    QPushButton *_deleteButton = nullptr;
    QPushButton *_addButton = nullptr;
    QLabel *_reasonLabel = nullptr;

    QWidget *_folderView = nullptr;
    QLineEdit *_folderField = nullptr;
    QPushButton *_folderChooseButton = nullptr;
    std::shared_ptr<ZFolder> _folder;

    QWidget *_soundView = nullptr;
    QComboBox *_soundPopUp = nullptr;
    QWidget *_changeView = nullptr;
    QWidget *_bounceView = nullptr;
    QCheckBox *_keepBouncingCheckBox = nullptr;

    QWidget *_growlView = nullptr;
    QPushButton *_growlOptionsButton = nullptr;
    QPointer<QDialog> _growlSettingsPanel;
    QLineEdit *_growlTitleField = nullptr;
    QLineEdit *_growlMessageField = nullptr;
    QComboBox *_growlActivePopUp = nullptr;
    QCheckBox *_growlNotifyCheckBox = nullptr;
    QCheckBox *_growlFadeOutCheckBox = nullptr;
    qint64 _growlActiveCache = 1;
    qint64 _growlInactiveCache = 1;
    QString _growlTitle;
    QString _growlMessage;
    qint64 _growlActiveType = 1;
    qint64 _growlInactiveType = 1;

    QWidget *_redirectView = nullptr;
    QLineEdit *_recipientsField = nullptr;
    QLineEdit *_ccField = nullptr;
    QLineEdit *_bccField = nullptr;
    QWidget *_statusView = nullptr;
    QComboBox *_statusPopUp = nullptr;
    QWidget *_flaggedView = nullptr;
    QWidget *_labelView = nullptr;
    QComboBox *_labelPopUp = nullptr;
    QWidget *_charsetView = nullptr;
    QComboBox *_charsetPopUp = nullptr;
    QWidget *_deleteView = nullptr;
    QCheckBox *_immediatelyCheckBox = nullptr;
    QWidget *_directoryView = nullptr;
    QLineEdit *_directoryField = nullptr;
    QPushButton *_directoryChooseButton = nullptr;
    QWidget *_fileView = nullptr;
    QLineEdit *_fileField = nullptr;
    QPushButton *_fileChooseButton = nullptr;
    QWidget *_unsupportedView = nullptr;
    QLabel *_unsupportedLabel = nullptr;

    // The stored action shown and handed back while the user changes
    // nothing; and whether the pop-up holds the item added for it.
    std::shared_ptr<ZAction> _keptAction;
    bool _unsupportedItemAdded = false;
    // True while the row shows an action itself (no user change).
    bool _showing = false;
};
