// Moving a local folder's messages into another local folder: their files
// go along by hard links where the file system allows (docs/local-store.md).
#include "ZLocal/store/ZLocalFolder.h"

#include <QHash>
#include <QSet>

#include "Platform/core/ZException.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMessage/store/ZFolderNames.h"

// Links each distinct stored message into the destination's index and appends only what could not
// be linked. The existence and type checks run before linking, so a refused destination receives
// nothing.
void ZLocalFolder::copyMessagesForMove(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination)
{
    const auto local = std::dynamic_pointer_cast<ZLocalFolder>(destination);
    // Linking needs two separate indexes; another kind of folder, a missing index or one index
    // shared by both sides takes the ordinary copy.
    if (!local || !_messageIndex || !local->_messageIndex || local->_messageIndex == _messageIndex) {
        copyMessages(messages, destination);
        return;
    }
    if (!local->exists())
        zm::raiseFolderNotFoundException(*local);
    if (!(local->type() & HoldsMessages))
        throw ZException(NSInternalInconsistencyException,
                         zFormat("Cannot append messages to folder '%@'", local->fullName()));
    QHash<const ZIndexElement *, std::shared_ptr<ZMessage>> byElement;
    ZIndexElements elements;
    for (const auto &message : messages) {
        const auto *carrier = dynamic_cast<const ZLocalMessage *>(message.get());
        if (carrier && carrier->internalID() && !carrier->isExpunged() && !byElement.contains(carrier->internalID().get())) {
            byElement.insert(carrier->internalID().get(), message);
            elements.append(carrier->internalID());
        }
    }
    const ZIndexElements notLinked = local->_messageIndex->linkElementsFrom(*_messageIndex, elements);
    // Nothing was linked and no message was skipped above, so the list is appended whole, in its
    // order.
    if (notLinked.size() == elements.size() && elements.size() == messages.size()) {
        local->appendMessages(messages);
        return;
    }
    QSet<const ZIndexElement *> unlinked;
    for (const auto &element : notLinked)
        unlinked.insert(element.get());
    ZMessageList rest;
    for (const auto &message : messages) {
        const auto *carrier = dynamic_cast<const ZLocalMessage *>(message.get());
        const ZIndexElement *element = carrier ? carrier->internalID().get() : nullptr;
        // Messages M1, M1 again, M2 and a non-local M3 give the elements of M1 and M2. If M2 comes
        // back as not linked, rest is M2 and M3; the second M1 is left out because its element is
        // already linked.
        if (!element || !byElement.contains(element) || unlinked.contains(element))
            rest.append(message);
    }
    if (!rest.isEmpty())
        local->appendMessages(rest);
}
