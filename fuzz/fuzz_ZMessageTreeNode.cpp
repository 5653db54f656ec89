// Reads the input as the header blocks of a folder's messages (separated by
// NUL bytes) and threads them: every message that has a row must appear
// exactly once in the forest, every ID read must be one "<...>" token of its
// header, and every sort key must order the threads without an exception.
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZMessage.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ZMessageList messages;
    for (const QByteArray &block : bytes.split('\0')) {
        auto message = std::make_shared<ZMessage>(nullptr, block + "\r\n\r\n");
        message->setMessageNumber(messages.size() + 1);
        messages << message;
    }
    const auto root = std::make_shared<ZMessageTreeNode>();
    for (const auto &thread : ZMessageTreeNode::threadNodesWithMessages(messages))
        root->addChild(thread);
    QSet<const ZTreeNode *> seen;
    for (const auto &node : root->allChildren().value_or(QList<ZTreeNode::Ptr>())) {
        const auto *row = static_cast<const ZMessageTreeNode *>(node.get());
        const QByteArray id = row->messageID();
        if (seen.contains(row) ||
            (!id.isNull() && (!id.startsWith('<') || !id.endsWith('>') ||
                              !row->message()->messageIDHeaderCString().contains(id))))
            std::abort();
        seen.insert(row);
    }
    if (seen.size() != messages.size()) std::abort();
    for (qint64 tag = 0; tag <= 14; ++tag)
        root->sortAllChildrenUsingFunction(
            ZMessageTreeNode::comparatorWithTag(tag, tag % 2, tag % 3 == 0));
    return 0;
}
