#pragma once
// ZSearchTermItem: the controller of one line of a criteria editor, one
// criterion of a rule, a download filter or the message-list search. Its
// main view holds a target pop-up (what the criterion looks at: From,
// Subject, size...), a header-name field (only while the target is a header
// named by the user), a content box with the value editor of the target
// (ZSearchTermContentItem) and delete and add buttons; the host stacks the
// main views and hears every change (ZSearchTermItemDelegate).
//
// Given a stored term, the row finds its target, selects it and lets the
// editor show the value. A term it cannot show (a term class or shape no
// target stands for, a comparison no editor offers) becomes a read-only
// "unsupported criterion" row, and a recognised term whose target the
// variant does not offer (Bcc, which no variant offers) is shown read-only
// under its own target. Either way searchTerm gives back the very term it
// was given, so a rule written again keeps it exactly; choosing another
// target replaces it.
//
// The row owns its main view (until the row goes, wherever the host put
// it) and its editor. Main thread only; nothing here raises out of a
// user's action.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class ZMessage;
class ZSearchTerm;
class ZSearchTermContentItem;
class ZSearchTermItemDelegate;

class ZSearchTermItem : public QObject {
    Q_OBJECT
public:
    // The row variants.
    enum Type : qint64 { Search = 0, Rule = 1, Filter = 2 };
    // The target tags (the pop-up items' tags).
    enum Target : qint64 {
        From = 0, To = 1, Cc = 2, Bcc = 3, AnyRecipient = 4,
        Subject = 11, ListId = 12, XBeenThere = 13, XMLName = 14, NamedHeader = 19,
        AnyHeader = 20, Body = 21, Anywhere = 22, Source = 23,
        Flag = 31, Priority = 32, DateSent = 33, Size = 34, Label = 35,
        Attachment = 41, Account = 51, EveryMessage = 99,
        // The target of a kept term no target stands for.
        Unsupported = -2,
    };

    // The targets a variant does not offer.
    static QList<qint64> tagsOfUnusedTargets(Type type);

    // A row offering every target but the given ones, with no target chosen
    // yet.
    explicit ZSearchTermItem(const QList<qint64> &tagsOfUnusedTargets, QObject *parent = nullptr);
    // A row of the variant showing the term, or From with an empty value.
    explicit ZSearchTermItem(Type type, const std::shared_ptr<ZSearchTerm> &term = nullptr,
                             QObject *parent = nullptr);
    ~ZSearchTermItem() override;

    Type type() const { return _type; }
    // A QObject implementing ZSearchTermItemDelegate (not owned); another
    // object is taken as none.
    void setDelegate(QObject *delegate);
    QObject *delegate() const { return _delegate; }
    ZSearchTermItemDelegate *delegateHooks() const;
    QWidget *mainView() const { return _mainView; }
    ZSearchTermContentItem *contentItem() const { return _contentItem.get(); }

    // The selected target; -1 for none.
    qint64 targetTag() const;
    // The header-name field's text while it is shown, else "".
    QString headerName() const;
    bool isValid() const;
    // Why the row is not valid, for the user; empty when it is.
    QString invalidReason() const;
    // Null when not valid; else the editor's term (which may be null). A
    // kept term is given back as it is.
    std::shared_ptr<ZSearchTerm> searchTerm() const;
    // Shows the term; null changes nothing. Never raises.
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term);
    // Whether the row shows a kept term it cannot edit.
    bool isReadOnly() const { return _keptTerm != nullptr; }
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message);

    QWidget *firstKeyView() const;
    QWidget *lastKeyView() const;
    bool isDeletable() const;
    void setDeletable(bool deletable);
    void validateEditing();
    bool abortEditing();
    // The row as a phrase: "" when not valid, else the target's title and
    // the editor's phrase, joined without a space for Japanese, Korean and
    // Chinese.
    QString description() const;

    // The target of a term (a NOT is looked through); -1 for null. Raises
    // NSInvalidArgumentException for a term no target stands for.
    qint64 targetTagForSearchTerm(const std::shared_ptr<ZSearchTerm> &term) const;

    // Sent by the editor.
    void didChangeLayout();
    void didChangeTarget();
    void didChangeValue();

    // The controls, for the host and tests.
    QComboBox *targetPopUp() const { return _targetPopUp; }
    QLineEdit *headerNameField() const { return _headerNameField; }
    QWidget *contentBox() const { return _contentBox; }
    QPushButton *deleteButton() const { return _deleteButton; }
    QPushButton *addButton() const { return _addButton; }

    // The target's title, whether the pop-up offers it or not.
    static QString titleForTargetTag(qint64 tag);

public Q_SLOTS:
    void targetPopUpClicked();
    void addButtonClicked();
    void deleteButtonClicked();
    void controlTextDidChange();

private:
    void loadView(const QList<qint64> &tagsOfUnusedTargets);
    bool layoutIfNeeded();
    bool updateContentItem();
    void showKeptTerm(const std::shared_ptr<ZSearchTerm> &term, qint64 tag);
    void leaveKeptTerm();
    bool isHeaderNameFieldShown() const;
    void rebuildTabOrder();

    Type _type = Search;
    QPointer<QObject> _delegate;
    ZSearchTermItemDelegate *_hooks = nullptr;
    std::unique_ptr<ZSearchTermContentItem> _contentItem;
    int _targetPopUpMinimumWidth = 0;
    QPointer<QWidget> _mainView;
    QComboBox *_targetPopUp = nullptr;
    QLineEdit *_headerNameField = nullptr;
    QWidget *_contentBox = nullptr;
    QPushButton *_deleteButton = nullptr;
    QPushButton *_addButton = nullptr;
    // The stored term shown read-only, given back as it is; and whether the
    // pop-up holds an item added for it.
    std::shared_ptr<ZSearchTerm> _keptTerm;
    bool _keptItemAdded = false;
    // The text of a kept row's editor, for the editor that replaces it.
    QString _carriedText;
};
