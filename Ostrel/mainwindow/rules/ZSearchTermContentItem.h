#pragma once
// ZSearchTermContentItem: the value editor a criteria row shows right of its
// target pop-up. It builds the row's term from its controls (searchTerm),
// shows a stored term (setSearchTerm) and can take its value from a
// message (updateValueWithMessage); edits go to the row's didChangeValue.
// Subclasses build their controls in code (buildView), named after the
// outlets, each control named for screen readers.
//
// The row owns its editor (contentItemWithTargetTag hands it over) and the
// editor owns its view until the row puts it into its content box; both go
// with the editor. The owner is not held: the row outlives its editor and
// clears the owner before it lets go. Programming errors (a term of the
// wrong class, a tag the editor cannot build) raise
// NSInvalidArgumentException; the row catches them. Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QComboBox;
class QMetaObject;
class QWidget;
class ZMessage;
class ZSearchTerm;
class ZSearchTermItem;

class ZSearchTermContentItem : public QObject {
    Q_OBJECT
public:
    // The editor class of a target tag: ZStringTermContentItem for every tag
    // without a target.
    static const QMetaObject *itemClassForTargetTag(qint64 tag);
    // A new editor of that class for the row, its view built.
    static std::unique_ptr<ZSearchTermContentItem> contentItemWithTargetTag(qint64 tag, ZSearchTermItem *owner);

    explicit ZSearchTermContentItem(ZSearchTermItem *owner = nullptr);
    ~ZSearchTermContentItem() override;

    // The name of the editor's view (its object name); empty for an editor
    // without controls.
    virtual QString nibName() const;
    ZSearchTermItem *owner() const { return _owner; }
    void setOwner(ZSearchTermItem *owner) { _owner = owner; }
    // Null until built; an editor without controls has an empty one.
    QWidget *view() const { return _view; }
    // The field to give the keyboard to when the target changes; either may
    // be null.
    virtual QWidget *firstKeyView() const { return _firstKeyView; }
    virtual QWidget *lastKeyView() const { return _lastKeyView; }
    // Every control of the editor in Tab order, hidden ones included (Tab
    // passes over them).
    virtual QList<QWidget *> keyViews() const;

    virtual void validateEditing() {}
    virtual bool abortEditing() { return false; }
    // Whether the controls hold a usable value: no reason against it.
    bool isValid() const { return invalidReason().isEmpty(); }
    // Why the value cannot be used, for the user; empty when it can.
    virtual QString invalidReason() const { return QString(); }
    // The term of the controls; null when they hold none.
    virtual std::shared_ptr<ZSearchTerm> searchTerm() const;
    // Shows the term; null changes nothing. Raises NSInvalidArgumentException
    // for a term the editor cannot show.
    virtual void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term);
    // Takes the value from the message; null changes nothing.
    virtual void updateValueWithMessage(const std::shared_ptr<ZMessage> &message);
    // The value as a phrase ("contains \"bob\""); empty by default.
    virtual QString description() const;
    // Keeps the value shown but lets nobody change it: pop-ups are disabled,
    // text fields read-only (still reached by Tab and read aloud).
    void setReadOnly();

    // Builds the view (buildView), then awakeFromNib.
    void loadView();

protected:
    // Makes the controls; the base makes an empty view.
    virtual void buildView();
    // Sets the controls' first values, after buildView.
    virtual void awakeFromNib() {}
    // A new view for the editor, named nibName, laid out in a row with no
    // margins; buildView adds the controls to its layout.
    QWidget *makeView();

    void didChangeValue();
    void didChangeLayout();

    ZSearchTermItem *_owner = nullptr;
    QPointer<QWidget> _view;
    QPointer<QWidget> _firstKeyView;
    QPointer<QWidget> _lastKeyView;
};

namespace ostrel {
// Raises NSInvalidArgumentException "*** %@: illegal argument (bug)",
// "... illegal tag (bug)" or "... illegal type (bug)" with the method.
[[noreturn]] void raiseIllegalArgument(const char *method);
[[noreturn]] void raiseIllegalTag(const char *method);
[[noreturn]] void raiseIllegalType(const char *method);
// The tag of the selected item of a pop-up; -1 without one.
qint64 selectedTag(const QComboBox *popUp);
// Adds an item with the title (translated in the table) and the tag.
void addTaggedItem(QComboBox *popUp, const char *table, const char *title, qint64 tag);
// The pop-up's width for its selected title alone.
int naturalWidth(const QComboBox *popUp);
// The widest naturalWidth over the pop-up's items.
int widestItemWidth(const QComboBox *popUp);
} // namespace ostrel
