#pragma once
// ZAddressTermContentItem: the editor of the address targets (From, To, Cc,
// Bcc, any recipient). Besides the text predicates it offers "is in the
// address book" (21), "is not" (22), "is in the group" (23) and "is not in
// the group" (24), the group chosen in a pop-up of the address book's
// groups (reached through the plug-in by class name; without it the pop-up
// is empty). A stored group criterion whose group is gone shows the group's
// name as missing and is not valid until another group is chosen. While the
// value field is edited, the row's host may attach its completion
// controller with the shared address-completion data source. Main thread
// only.

#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"

class ZAddressTermContentItem : public ZStringTermContentItem {
    Q_OBJECT
public:
    using ZStringTermContentItem::ZStringTermContentItem;

    QString nibName() const override;
    QWidget *firstKeyView() const override;
    QWidget *lastKeyView() const override;

    bool isAddressBookItemSelected() const;
    bool isGroupItemSelected() const;
    bool isNegativeItemSelected() const override;

    void validateEditing() override;
    bool abortEditing() override;
    QString invalidReason() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QString description() const override;

    QComboBox *groupPopUp() const { return _groupPopUp; }

public Q_SLOTS:
    void predicatePopUpClicked(QObject *sender) override;
    void groupPopUpClicked();
    void controlTextDidBeginEditing();

protected:
    void buildView() override;
    void awakeFromNib() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The group item selected has a group (the plug-in's object).
    bool hasSelectedGroup() const;
    void fillGroupPopUp();

    QComboBox *_groupPopUp = nullptr;
};
