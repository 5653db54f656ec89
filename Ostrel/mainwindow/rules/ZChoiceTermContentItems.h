#pragma once
// The value editors of the criteria that pick from a list:
//   ZFlagsTermContentItem     flag (flagged, read, replied, forwarded,
//                             redirected, junk) is set / is not set; a
//                             stored term on several flags is not shown
//   ZPriorityTermContentItem  X-Priority is, is not, is higher or lower
//                             than a level 1-5
//   ZLabelTermContentItem     has / has not a label (label 7 listed first;
//                             the first item is "any label")
//   ZAccountTermContentItem   the message's account is / is not one of
//                             the accounts (POP3 accounts only in download
//                             filters); a stored account that is gone
//                             leaves none chosen and the row not valid
//   ZAllTermContentItem       every message: no controls
// A stored term of a kind or comparison an editor has no predicate for
// raises NSInvalidArgumentException and changes nothing. Main thread only.

#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"

class QComboBox;

// A predicate pop-up and a choice pop-up, the common shape.
class ZChoiceTermContentItem : public ZSearchTermContentItem {
    Q_OBJECT
public:
    using ZSearchTermContentItem::ZSearchTermContentItem;

    // "predicate \"choice\"".
    QString description() const override;

    QComboBox *predicatePopUp() const { return _predicatePopUp; }
    QComboBox *choicePopUp() const { return _choicePopUp; }

protected:
    // Makes both pop-ups, named after the outlets, the choice pop-up's
    // actions going to didChangeValue.
    void buildPopUps(const char *table, const char *choiceOutlet, const char *choiceName);

    QComboBox *_predicatePopUp = nullptr;
    QComboBox *_choicePopUp = nullptr;
};

class ZFlagsTermContentItem : public ZChoiceTermContentItem {
    Q_OBJECT
public:
    using ZChoiceTermContentItem::ZChoiceTermContentItem;
    QString nibName() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    QComboBox *flagPopUp() const { return _choicePopUp; }

protected:
    void buildView() override;
};

class ZPriorityTermContentItem : public ZChoiceTermContentItem {
    Q_OBJECT
public:
    using ZChoiceTermContentItem::ZChoiceTermContentItem;
    QString nibName() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QComboBox *priorityPopUp() const { return _choicePopUp; }

protected:
    void buildView() override;
};

class ZLabelTermContentItem : public ZChoiceTermContentItem {
    Q_OBJECT
public:
    using ZChoiceTermContentItem::ZChoiceTermContentItem;
    QString nibName() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QComboBox *labelPopUp() const { return _choicePopUp; }

protected:
    void buildView() override;
};

class ZAccountTermContentItem : public ZChoiceTermContentItem {
    Q_OBJECT
public:
    using ZChoiceTermContentItem::ZChoiceTermContentItem;
    QString nibName() const override;
    QString invalidReason() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QComboBox *accountPopUp() const { return _choicePopUp; }

protected:
    void buildView() override;
};

class ZAllTermContentItem : public ZSearchTermContentItem {
    Q_OBJECT
public:
    using ZSearchTermContentItem::ZSearchTermContentItem;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
};
