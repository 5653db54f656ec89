#pragma once
// The text editors with a presence predicate of their own (tags 11 and 12)
// beside the text predicates:
//   ZHeaderTermContentItem      the header targets: "exists" builds a
//                               ZHeadersTerm for the target's header (a
//                               NOT of it for "does not exist")
//   ZAttachmentTermContentItem  the attachment target: "has attachments"
//                               builds a ZAttachmentTerm, negated for "has
//                               none"; the text predicates test the names
// With a presence predicate the value field is hidden. Main thread only.

#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"

class ZPresenceTermContentItem : public ZStringTermContentItem {
    Q_OBJECT
public:
    using ZStringTermContentItem::ZStringTermContentItem;

    // Tag 11 or 12 is selected.
    bool isPresenceItemSelected() const;
    bool isNegativeItemSelected() const override;
    QWidget *firstKeyView() const override;
    QWidget *lastKeyView() const override;
    void validateEditing() override;
    bool abortEditing() override;
    QString invalidReason() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QString description() const override;

public Q_SLOTS:
    void predicatePopUpClicked(QObject *sender) override;

protected:
    void buildView() override;
    void awakeFromNib() override;
    // The two presence predicates' titles, in the editor's table.
    virtual const char *table() const = 0;
    virtual const char *presentTitle() const = 0;
    virtual const char *absentTitle() const = 0;
    // The presence term (not negated); null when there is none to build.
    virtual std::shared_ptr<ZSearchTerm> presenceTerm() const = 0;
    // Whether the term is this editor's presence term.
    virtual bool isPresenceTerm(const std::shared_ptr<ZSearchTerm> &term) const = 0;
};

class ZHeaderTermContentItem : public ZPresenceTermContentItem {
    Q_OBJECT
public:
    using ZPresenceTermContentItem::ZPresenceTermContentItem;
    QString nibName() const override;
    bool isHeaderItemSelected() const { return isPresenceItemSelected(); }

protected:
    const char *table() const override { return "HeaderTermView"; }
    const char *presentTitle() const override { return "exists"; }
    const char *absentTitle() const override { return "does not exist"; }
    std::shared_ptr<ZSearchTerm> presenceTerm() const override;
    bool isPresenceTerm(const std::shared_ptr<ZSearchTerm> &term) const override;
};

class ZAttachmentTermContentItem : public ZPresenceTermContentItem {
    Q_OBJECT
public:
    using ZPresenceTermContentItem::ZPresenceTermContentItem;
    QString nibName() const override;
    bool isAttachmentItemSelected() const { return isPresenceItemSelected(); }

protected:
    const char *table() const override { return "AttachmentTermView"; }
    const char *presentTitle() const override { return "exists"; }
    const char *absentTitle() const override { return "does not exist"; }
    std::shared_ptr<ZSearchTerm> presenceTerm() const override;
    bool isPresenceTerm(const std::shared_ptr<ZSearchTerm> &term) const override;
};
