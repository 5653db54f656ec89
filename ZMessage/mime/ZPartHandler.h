#pragma once
// ZPartHandler walks the MIME tree under a part, depth first, body parts in
// order, and offers every leaf part, and every multipart whose subtype is
// kept undivided ("appledouble" and "x-folder" by default), to its
// subclass's processPart together with the type of the multipart that
// directly holds it (null for the root). Attached messages are leaves here.
// The walk is iterative and stops where parts are no longer opened
// (ZPart::maxNestingLevel), so no input can make it recurse.
//
// The walker keeps the multiparts it walked, so the parts it collected keep
// their links up to their message (charset, file names) while it lives.
// Used by one thread at a time.

#include <QList>
#include <QStringList>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZContentType;
class ZMultipart;
class ZPart;

class ZPartHandler : public ZObject {
    Z_OBJECT(ZPartHandler)
public:
    explicit ZPartHandler(std::shared_ptr<ZPart> part = nullptr);
    ZPartHandler(std::shared_ptr<ZPart> part, const QStringList &undividedSubTypes);

    const std::shared_ptr<ZPart> &part() const { return _part; }
    const QStringList &undividedSubTypes() const { return _undividedSubTypes; }

    // Walks the tree once; later calls do nothing until reset().
    void process();
    // Lets the next process() walk again (subclasses also drop what they
    // collected).
    virtual void reset();
    virtual qint64 numberOfParts() = 0;
    // Raises NSRangeException outside 0 to numberOfParts()-1.
    virtual std::shared_ptr<ZPart> partAtIndex(qint64 index) = 0;

protected:
    // Offered each part; false stops the walk.
    virtual bool processPart(const std::shared_ptr<ZPart> &part,
                             const std::shared_ptr<ZContentType> &enclosingType) = 0;
    // Raises NSRangeException for an index outside 0 to count-1.
    void checkIndex(qint64 index, qint64 count, const char *selector) const;

private:
    struct Frame;
    bool walk();
    bool offer(const std::shared_ptr<ZPart> &part,
               const std::shared_ptr<ZContentType> &enclosingType, QList<Frame> &stack);

    std::shared_ptr<ZPart> _part;
    QStringList _undividedSubTypes;
    bool _parse = false;
    QList<std::shared_ptr<ZMultipart>> _multiparts;
};
