#pragma once
// ZAbstractRulePanel: what the rule and download-filter sheets share: the
// name field, the criteria rows (ZSearchTermItem) joined by an all/any
// pop-up, the accounts pull-down narrowing the criteria to some accounts,
// the sheet's height following its rows, the keyboard order and the OK
// button, and the sheet's life. ZRulePanel and ZFilterPanel add the
// actions area.
//
// A sheet is window-modal on the window given (QDialog::open()); when it
// ends the caller's end function hears the panel, the code (1 OK, 0
// Cancel) and its context, and then reads rule() or filter(); the sheet
// stores nothing. OK is enabled only while the name is not empty, at least
// one criteria row is valid, no row is incomplete and the accounts are
// not all gone. What the sheet was given and the user does not touch is
// handed back as it was: kept criteria, the stored accounts term.
//
// One shared panel per subclass, made on first use, a child of the
// application object (gone with it); its window goes when the application
// is about to quit. Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "Ostrel/mainwindow/rules/ZSearchTermItemDelegate.h"

class QAction;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class ZAbstractRule;
class ZCompletionController;
class ZFolder;
class ZLineLayoutView;
class ZMessage;
class ZSearchTerm;
class ZSearchTermItem;

class ZAbstractRulePanel : public QObject, public ZSearchTermItemDelegate {
    Q_OBJECT
public:
    enum ReturnCode { Cancel = 0, OK = 1 };
    // The sheet's end: the panel, the code, the caller's context.
    using DidEnd = std::function<void(ZAbstractRulePanel *panel, int returnCode, const QVariant &contextInfo)>;

    ~ZAbstractRulePanel() override;

    // Loads the sheet's window on first use.
    QDialog *window();
    bool isSheetOpen() const { return _sheetOpen; }

    // Shows the rule (null: a new one) for the message (may be null) as a
    // sheet on the window and returns at once. didEnd is not called when a
    // delegate was given and is gone by then.
    void beginSheetForAbstractRule(const std::shared_ptr<ZAbstractRule> &rule, const std::shared_ptr<ZMessage> &message,
                                   QWidget *window, QObject *delegate, DidEnd didEnd,
                                   const QVariant &contextInfo = {});

    // The name field's text.
    QString description() const;
    // The criteria as one term, the accounts term first; null without any.
    std::shared_ptr<ZSearchTerm> searchTerm() const;
    // Null while any account is marked; else the marked accounts' term
    // (the stored one while the user has not touched the accounts).
    std::shared_ptr<ZSearchTerm> accountsTerm() const;
    void setAccountsTerm(const std::shared_ptr<ZSearchTerm> &term);
    std::shared_ptr<ZMessage> message() const { return _message; }
    // The active flag of the rule shown (true for a new one), handed back.
    bool isActive() const { return _isActive; }
    std::shared_ptr<ZFolder> folder() const { return _folder; }
    ZCompletionController *completionController();
    virtual bool isValid() const;
    // Why OK is disabled, for the user; empty when it is enabled.
    virtual QString invalidReason() const;
    // Rule rows and every account when true; filter rows and POP3 accounts.
    virtual bool canEditRule() const { return false; }

    // The steps, also run by the subclasses.
    void setupForRule(const std::shared_ptr<ZAbstractRule> &rule);
    int setupCriteriaForRule(const std::shared_ptr<ZAbstractRule> &rule);
    virtual int setupActionsForRule(const std::shared_ptr<ZAbstractRule> &rule);
    // The window takes the height its rows ask for; only its width is the
    // user's. Run after rows came, went or changed height.
    void fitHeightToRows();
    virtual void rebuildKeyViewChains();
    void updateOKButton();
    virtual void validateEditing();
    virtual bool abortEditing();
    virtual void cleanup();

    // The controls, for subclasses and tests.
    const QList<ZSearchTermItem *> &searchTermItems() const { return _searchTermItems; }
    QLineEdit *descriptionField() const { return _descriptionField; }
    QComboBox *matchPopUp() const { return _matchPopUp; }
    QToolButton *accountsPullDown() const { return _accountsPullDown; }
    // The any-account item, then one per account offered, in menu order.
    QAction *anyAccountItem() const { return _anyAccountItem; }
    QList<QAction *> accountItems() const { return _accountItems; }
    ZLineLayoutView *criteriaLLView() const { return _criteriaLLView; }
    QPushButton *OKButton() const { return _OKButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    QLabel *reasonLabel() const { return _reasonLabel; }

    // ZSearchTermItemDelegate
    void searchTermItemChangedLayout(ZSearchTermItem *item) override;
    void searchTermItemChangedTarget(ZSearchTermItem *item) override;
    void searchTermItemChangedValue(ZSearchTermItem *item) override;
    void searchTermItemAddButtonClicked(ZSearchTermItem *item) override;
    void searchTermItemDeleteButtonClicked(ZSearchTermItem *item) override;
    ZCompletionController *searchTermItemWillReturnCompletionController(ZSearchTermItem *item) override;

public Q_SLOTS:
    void OKButtonClicked();
    void cancelButtonClicked();
    void selectAnyAccount();
    void selectAccount(QAction *item);

protected:
    ZAbstractRulePanel();
    // The window's title, and the actions area's contents (the box is
    // empty until then).
    virtual QString windowTitle() const = 0;
    virtual void buildActionsArea(QFrame *box, QVBoxLayout *layout);
    virtual void windowDidLoad();
    // The window went (with the window it was a sheet on): the actions
    // area's rows, whose views went with it, go too.
    virtual void dropActionRows() {}
    // The window's first and last key views of the name and criteria.
    QWidget *lastCriteriaKeyView() const { return _lastCriteriaKeyView; }
    // Inserts a row's view just below the view before it.
    static void insertView(ZLineLayoutView *list, QWidget *view, QWidget *before);

private:
    void loadWindow();
    void windowDestroyed();
    void sheetDidEnd(int returnCode);
    void _updateAccountsPullDown();
    void _insertNewSearchTermItemAtIndex(qint64 index);
    void _numberOfSearchTermItemsChanged();
    ZSearchTermItem *newItem(const std::shared_ptr<ZSearchTerm> &term);
    void fillFromMessage(ZSearchTermItem *item, const char *method);
    void dropRows();

    QList<ZSearchTermItem *> _searchTermItems;
    bool _isActive = true;
    std::shared_ptr<ZMessage> _message;
    std::shared_ptr<ZFolder> _folder;
    QPointer<ZCompletionController> _completionController;
    QPointer<QDialog> _window;
    QLineEdit *_descriptionField = nullptr;
    QFrame *_criteriaBox = nullptr;
    QToolButton *_accountsPullDown = nullptr;
    QMenu *_accountsMenu = nullptr;
    QAction *_anyAccountItem = nullptr;
    QList<QAction *> _accountItems;
    QFrame *_criteriaLLBox = nullptr;
    ZLineLayoutView *_criteriaLLView = nullptr;
    QComboBox *_matchPopUp = nullptr;
    QFrame *_actionsBox = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_OKButton = nullptr;
    QLabel *_reasonLabel = nullptr;
    QPointer<QWidget> _lastCriteriaKeyView;
    // The stored accounts term while the user has not touched the
    // accounts; whether it names only accounts that are gone.
    std::shared_ptr<ZSearchTerm> _keptAccountsTerm;
    bool _accountsGone = false;
    // The caller's end request.
    QPointer<QObject> _sheetDelegate;
    bool _hadDelegate = false;
    DidEnd _didEnd;
    QVariant _contextInfo;
    bool _sheetOpen = false;
};
