#pragma once
// ZStringTermContentItem: the text editor of a criteria row, a predicate
// pop-up (contains, does not contain, is, is not, begins with, ends with,
// matches or does not match a regular expression: tags 0 to 7) and a value
// field. It builds the string term of the row's target: From, To, Cc,
// Bcc, any recipient, Subject, a header, any header, body, anywhere,
// source, attachment name; a negated predicate wraps it in a NOT. It is
// also the editor of tags without a target. Text taken from a message or
// the find buffer goes in as plain text. Main thread only.

#include <QRect>

#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"

class QComboBox;
class QLineEdit;

class ZStringTermContentItem : public ZSearchTermContentItem {
    Q_OBJECT
public:
    using ZSearchTermContentItem::ZSearchTermContentItem;

    QString nibName() const override;
    QWidget *firstKeyView() const override;
    QWidget *lastKeyView() const override;

    // The value field's text, "" when empty; null sets "".
    QString stringValue() const;
    void setStringValue(const QString &text);

    bool isStringItemSelected() const;
    virtual bool isNegativeItemSelected() const;
    // The match style and negation of predicates 0 to 7 (either pointer may
    // be null); false, with 0 and false written, for any other predicate.
    bool getMatchStyle(qint64 *matchStyle, bool *negation) const;
    // The predicate of a match style: 0 contains (1 negated), 1 begins with
    // (4), 2 ends with (5), 3 equals (2, or 3 negated), 4 regular
    // expression (6, or 7 negated); any other style gives 0. Begins and
    // ends with have no negated predicate.
    static qint64 tagOfMatchStyle(qint64 matchStyle, bool negation);

    void validateEditing() override;
    bool abortEditing() override;
    QString invalidReason() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QString description() const override;

    // The predicate pop-up as wide as its title needs, never narrower than
    // at load.
    void sizePredicatePopUpToFit();

    QComboBox *predicatePopUp() const { return _predicatePopUp; }
    QLineEdit *valueField() const { return _valueField; }

public Q_SLOTS:
    // The sender is the pop-up when the user chose; null when the program did.
    virtual void predicatePopUpClicked(QObject *sender);
    void controlTextDidChange();

protected:
    void buildView() override;
    void awakeFromNib() override;
    // Adds the predicates 0 to 7 to the pop-up.
    void addStringPredicates();
    // Shows the value field (when hidden): returns whether it changed.
    bool showValueField(bool shown);

    QComboBox *_predicatePopUp = nullptr;
    QLineEdit *_valueField = nullptr;
    int _origPredicatePopUpWidth = 0;
};
