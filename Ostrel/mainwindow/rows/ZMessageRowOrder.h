#pragma once
// ZMessageRowOrder: the order of two message-list rows under one of the
// fifteen sort keys, which are also the tags of the list's columns. Every
// key is a total preorder of the rows (a rank, a number or a text with
// "absent" first) and ties fall to the message number, so ZTreeNode's sorts
// always get a strict weak order, whatever the headers hold. It reads the
// rows' cached values (filling those still unset) and changes nothing else.
// Main thread only, like the rows.

#include <QtGlobal>

#include "ZAppKit/tree/ZTreeNode.h"

class ZMessageTreeNode;

class ZMessageRowOrder {
public:
    // -1, 0 or +1 for ascending order under the tag; ties are broken by
    // message number (with latest, by the latest message number of the
    // subtree). A null row raises NSInvalidArgumentException
    // "ZMessageTreeNodeCompareWithTag with nil".
    static int compare(const ZMessageTreeNode *a, const ZMessageTreeNode *b, qint64 tag,
                       bool latest);
    // For ZTreeNode's sorts: descending order swaps the operands, so that
    // the tie-break runs downward too.
    static ZTreeNode::Comparator comparatorWithTag(qint64 tag, bool ascending, bool latest);

private:
    // The key alone; 0 when it cannot tell the rows apart.
    static int keyOrder(const ZMessageTreeNode &a, const ZMessageTreeNode &b, qint64 tag,
                        bool latest);
};

// The ordering of two rows as ZMessageRowOrder::compare.
int ZMessageTreeNodeCompareWithTag(const ZMessageTreeNode *a, const ZMessageTreeNode *b, qint64 tag,
                                   bool latest);
