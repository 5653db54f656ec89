#pragma once
// The pieces of a ZMessageIndex append (the index's own; nothing else uses
// them): messages written to hidden temporary files, not yet named.

#include <QByteArray>
#include <exception>
#include <vector>

#include "ZLocal/index/ZIndexElement.h"

// A message written to its hidden temporary file (closed; synced when it
// was written alone), what the file's status said, and its element.
struct ZStagedMessage {
    QByteArray temporaryPath;
    double modificationTime = 0;
    qint64 size = 0;
    ZIndexElement::Ref element;
};
// A group's files under their hidden names, not yet synced unless alone;
// the directory kept open for the group's sync; what stopped the writing.
struct ZWrittenMessageGroup {
    std::vector<ZStagedMessage> staged;
    int directoryFD = -1;
    std::exception_ptr failure;
};
