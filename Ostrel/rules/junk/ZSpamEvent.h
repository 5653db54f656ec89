#pragma once
// ZSpamEvent: one exchange with an outside classifier, as data: what to do
// (train as junk, train as good, classify), the message's complete RFC 822
// bytes as it would be written out (headers included), and, for a
// classification only, whether it is a recheck. Built on the calling thread
// before any lock is taken; a value, any thread.

#include <QByteArray>
#include <memory>

#include "Ostrel/rules/junk/JunkEngine.h"

class ZMessage;

struct ZSpamEvent {
    enum class Id { TrainJunk, TrainGood, Classify };

    Id id = Id::Classify;
    QByteArray messageBytes;
    bool recheck = false; // only ever true for Classify

    // The event for the message. The bytes are written into a buffer sized
    // to the message when it knows its size, else one that starts at
    // 8192 bytes and grows; a failing write raises what the
    // message raised; a null message raises NSInvalidArgumentException.
    // recheck is dropped for the training events.
    static ZSpamEvent forMessage(Id id, const std::shared_ptr<ZMessage> &message,
                                 ZJunkRecheck recheck = ZJunkRecheck::No);

    bool isTraining() const { return id != Id::Classify; }
};
