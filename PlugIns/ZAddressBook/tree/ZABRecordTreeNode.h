#pragma once
// The nodes of the address picker's tree: the root, under it the All entry
// (every card with an e-mail address) and one node per group; under a
// group its subgroups (as leaves) and its member cards; under a card with
// several e-mail addresses one node per address. Each node answers what a
// row shows (name, value, image), which mail addresses it stands for, the
// unique identifier of its card or group, and how it sorts: the All entry
// first, then groups, smart groups, then cards, each kind by its sorting
// name. Trees are built whole when made and then only read; a changed
// address book is shown by building a new tree.
//
// Main thread (images); the rest of a node any one thread at a time.

#include <QIcon>
#include <QString>
#include <memory>

#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "ZAppKit/tree/ZTreeNode.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ABGroup;
class ABPerson;

class ZABRecordTreeNode : public ZTreeNode {
    Z_OBJECT(ZABRecordTreeNode)
public:
    ZABRecordTreeNode() = default;

    // A root: the All entry, then one group node (with its children) per
    // group of the book, in the book's order, not sorted. A null book gives
    // a root with an empty All entry.
    static std::shared_ptr<ZABRecordTreeNode> rootNode(
        const std::shared_ptr<ABAddressBook> &book = ABAddressBook::sharedAddressBook());
    // A new node of the node's class for the same card, address or group,
    // with its children when asked (label nodes have none).
    static std::shared_ptr<ZABRecordTreeNode> nodeWithNode(const ZABRecordTreeNode &node, bool createChildren);

    virtual bool isAll() const { return false; }
    virtual bool isPerson() const { return false; }
    virtual bool isGroup() const { return false; }
    virtual bool isSmartGroup() const { return false; }
    virtual QString name() const { return QString(); }
    virtual QString value() const { return QString(); }
    virtual QIcon image() const { return QIcon(); }
    // The mail addresses the node stands for; empty when none.
    virtual ZInetAddressList addresses() const { return {}; }
    virtual QString uniqueId() const { return QString(); }
    // Only card nodes keep a sorting name; the others sort by name.
    virtual void createFirstLastSortingName() {}
    virtual void createLastFirstSortingName() {}
    virtual QString sortingName() const { return name(); }

    // -1, 0 or 1 in the order above; a node of another kind counts as none.
    int compare(const ZTreeNode *other) const override;

protected:
    virtual std::shared_ptr<ZABRecordTreeNode> copy(bool createChildren) const;
};

class ZABAllTreeNode : public ZABRecordTreeNode {
    Z_OBJECT(ZABAllTreeNode)
public:
    ZABAllTreeNode() = default;
    // With one card node per card of the book that has an e-mail address,
    // in the book's order, when asked.
    static std::shared_ptr<ZABAllTreeNode> allNode(const std::shared_ptr<ABAddressBook> &book, bool createChildren);

    bool isAll() const override { return true; }
    QString name() const override;
    QIcon image() const override;
    // The children's addresses in order, each once.
    ZInetAddressList addresses() const override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

protected:
    std::shared_ptr<ZABRecordTreeNode> copy(bool createChildren) const override;

private:
    std::shared_ptr<ABAddressBook> m_book;
};

class ZABPersonTreeNode : public ZABRecordTreeNode {
    Z_OBJECT(ZABPersonTreeNode)
public:
    ZABPersonTreeNode() = default;
    // Null for a card without e-mail address (or none): such a card is
    // shown nowhere. With children, a card of several addresses gets one
    // label node per address, in the card's order.
    static std::shared_ptr<ZABPersonTreeNode> nodeWithPerson(const std::shared_ptr<ABPerson> &person,
                                                             bool createChildren = true);

    const std::shared_ptr<ABPerson> &person() const { return _person; }

    bool isPerson() const override { return true; }
    QString name() const override;
    // The card's address, for a leaf.
    QString value() const override;
    QIcon image() const override;
    ZInetAddressList addresses() const override;
    QString uniqueId() const override;
    void createFirstLastSortingName() override;
    void createLastFirstSortingName() override;
    QString sortingName() const override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

protected:
    std::shared_ptr<ZABRecordTreeNode> copy(bool createChildren) const override;

private:
    std::shared_ptr<ABPerson> _person;
    QString _sortingName;
};

class ZABLabelTreeNode : public ZABRecordTreeNode {
    Z_OBJECT(ZABLabelTreeNode)
public:
    ZABLabelTreeNode() = default;
    explicit ZABLabelTreeNode(const QString &identifier) : _identifier(identifier) {}
    static std::shared_ptr<ZABLabelTreeNode> nodeWithIdentifier(const QString &identifier);

    // The identifier of the card's e-mail value (ZTreeNode's identifier()
    // is the node's own name for outlines, which this is not).
    QString valueIdentifier() const { return _identifier; }
    // The card of the parent; null without one.
    std::shared_ptr<ABPerson> person() const;

    // The address's label, shown as the user knows it; null when the card
    // has no address of the identifier.
    QString name() const override;
    QString value() const override;
    ZInetAddressList addresses() const override;
    QString uniqueId() const override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

protected:
    std::shared_ptr<ZABRecordTreeNode> copy(bool createChildren) const override;

private:
    QString _identifier;
};

class ZABGroupTreeNode : public ZABRecordTreeNode {
    Z_OBJECT(ZABGroupTreeNode)
public:
    ZABGroupTreeNode() = default;
    // With children: the subgroups (as leaves), then the member cards that
    // have an e-mail address.
    static std::shared_ptr<ZABGroupTreeNode> nodeWithGroup(const std::shared_ptr<ABGroup> &group,
                                                           bool createChildren = true);

    const std::shared_ptr<ABGroup> &group() const { return _group; }

    bool isGroup() const override { return true; }
    bool isSmartGroup() const override;
    QString name() const override;
    QIcon image() const override;
    // The group address; empty when the group has none.
    ZInetAddressList addresses() const override;
    QString uniqueId() const override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

protected:
    std::shared_ptr<ZABRecordTreeNode> copy(bool createChildren) const override;

private:
    std::shared_ptr<ABGroup> _group;
};
