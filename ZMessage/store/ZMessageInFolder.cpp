// The constructor of the store messages: ZMessage itself lives in mime/,
// but a message made in a folder needs the folder and its store, which
// live here.
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMutableFlags.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

ZMessage::ZMessage(const std::shared_ptr<ZFolder> &folder, qint64 messageNumber,
                   const QByteArray &messageData, bool createFlags)
    : ZPart(messageData)
{
    setMessageNumber(messageNumber);
    setFolder(folder);
    if (folder)
        if (std::shared_ptr<ZStore> store = folder->store()) setSession(store->session());
    // Stores that keep flags elsewhere ask for none.
    if (createFlags) setOwnFlags(std::make_shared<ZMutableFlags>());
    noteLoadedParts();
}
