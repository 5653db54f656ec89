#include "Ostrel/rules/junk/ZSpamEvent.h"

#include "Platform/core/ZException.h"
#include "ZMessage/mime/ZMessage.h"

ZSpamEvent ZSpamEvent::forMessage(Id id, const std::shared_ptr<ZMessage> &message,
                                  ZJunkRecheck recheck)
{
    ZSpamEvent event;
    event.id = id;
    // data() writes the message with its headers into a buffer of the
    // message's size, or of 8192 bytes growing when the size is unknown.
    if (!message)
        ZException::raise(NSInvalidArgumentException, "*** %s: illegal argument (bug)", "ZSpamEvent::forMessage");
    event.messageBytes = message->data();
    event.recheck = id == Id::Classify && recheck == ZJunkRecheck::Yes;
    return event;
}
