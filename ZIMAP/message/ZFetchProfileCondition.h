#pragma once
// ZFetchProfileCondition: what a fetch profile asks of each message, as
// flags a message tests itself against (ZIMAPMessage::matchesCondition).
// A value; used by one thread at a time.

#include <QStringList>

class ZFetchProfileCondition {
public:
    bool needsEnvelope = false;
    bool needsFlags = false;
    bool needsBodyStructure = false;
    bool needsUID = false;
    bool needsHeaders = false; // the whole header
    bool needsInternalDate = false;
    bool needsSize = false;
    QStringList headerNames;
};
