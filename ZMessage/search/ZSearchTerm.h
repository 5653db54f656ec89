#pragma once
// ZSearchTerm: a criterion that tells whether a message matches. Terms form
// trees: the logical terms (ZAndTerm, ZOrTerm, ZNotTerm) combine other
// terms, the leaf terms test one property of a message. Rules, filters and
// server searches take a tree; the rule and filter files store it through the
// typedstream archiver, so every term class's archived fields and version
// are a file format.
//
// Terms do not change after construction (archiving fills a new instance
// once, before anyone sees it), so any thread may evaluate any term;
// evaluation runs on the caller's thread. Sub-terms are owned.

#include <QList>
#include <QStringList>
#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZMessage;

// Raised by the server searches for a term they cannot express.
extern const QString ZSearchException;

class ZSearchTerm : public ZObject, public ZCoding {
    Z_OBJECT(ZSearchTerm)
public:
    ZSearchTerm() = default;

    // Whether the message matches. The base has no criterion and raises
    // NSGenericException (subclassResponsibility); every leaf class
    // overrides it. Exceptions of sub-terms (an invalid regular expression)
    // pass through to the caller.
    virtual bool matchesMessage(const std::shared_ptr<ZMessage> &message) const;

    // Which header fields evaluating the term reads, so that a fetch of new
    // mail can ask the server for those only. needsToLoadAllHeaders: the
    // term reads the body, attachments or any header (the base: false).
    // getHeaderNames appends the names of the fields it reads that the list
    // does not hold yet, compared without regard to case (the base: none).
    virtual bool needsToLoadAllHeaders() const;
    virtual void getHeaderNames(QStringList &names) const;

    // The base writes and reads nothing; subclasses with fields call it
    // first.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

    // The most terms an archived tree may expand to, counting a sub-term
    // that the archive shares once per place it takes: evaluation asks each
    // of them, so a small file could otherwise demand endless work.
    static constexpr qint64 maxArchivedTreeTerms = 10000;

protected:
    // Appends the name unless the list holds it in any case.
    static void appendHeaderName(QStringList &names, const QString &name);

    // Reading a logical term from an archive: begin before its sub-terms are
    // read, finish with them. Finishing raises
    // NSInvalidUnarchiveOperationException when a sub-term holds the term
    // itself (an archive may hold cycles; evaluating one would never end) or
    // the tree grows past maxArchivedTreeTerms.
    void beginReadingTree() { _treeTermCount = 0; }
    void finishReadingTree(const QList<std::shared_ptr<ZSearchTerm>> &subTerms);

private:
    // The terms of the tree from here down; 0 while being read.
    qint64 _treeTermCount = 1;
};

// Matches every message.
class ZAllTerm : public ZSearchTerm {
    Z_OBJECT(ZAllTerm)
public:
    ZAllTerm() = default;
    static std::shared_ptr<ZAllTerm> term();

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};
