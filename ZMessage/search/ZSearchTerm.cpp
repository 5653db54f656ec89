/*
 * Supplies the defaults of the term base class, the term that matches everything, and the size
 * count that keeps trees read from an archive finite.
 */
#include "ZMessage/search/ZSearchTerm.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/search/ZSearchTermCoding.h"

const QString ZSearchException = QStringLiteral("ZSearchException");

Z_DEFINE_CLASS(ZSearchTerm, ZObject, 0) {}

bool ZSearchTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    zb::subclassResponsibility(this, zsel("matchesMessage:"));
}

void ZSearchTerm::encodeWithCoder(ZArchiver &) const {}

void ZSearchTerm::initWithCoder(ZUnarchiver &) {}

void ZSearchTerm::finishReadingTree(const QList<std::shared_ptr<ZSearchTerm>> &subTerms)
{
    // Starts with the term itself; each finished sub-term already carries the count of its whole
    // subtree, so sub-terms of 1 and 3 give 5.
    qint64 count = 1;
    for (const auto &term : subTerms) {
        // Reading sets the count to 0 until it finishes, so a 0 here means the tree leads back to
        // a term still being read.
        if (term->_treeTermCount == 0)
            zm::raiseBadTermArchive(*this, "a sub-term holds the term itself");
        count += term->_treeTermCount;
        if (count > maxArchivedTreeTerms)
            zm::raiseBadTermArchive(*this, "the tree holds too many terms");
    }
    _treeTermCount = count;
}

Z_DEFINE_CLASS(ZAllTerm, ZSearchTerm, 0) {}

std::shared_ptr<ZAllTerm> ZAllTerm::term()
{
    return std::make_shared<ZAllTerm>();
}

bool ZAllTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    return true;
}
