#pragma once
// Commands that take chosen messages apart or put them together:
// ZAttachmentSaveCommand writes every attachment into a directory as a new
// file (a taken name gets a number: "report 2.pdf"), ZMessageExtractCommand
// appends the messages enclosed in them to a folder, ZMessageCombineCommand
// rebuilds messages split into message/partial fragments and appends them.
// Each downloads missing IMAP bodies first.
//
// Attachment names come from the mail: only their last path component,
// made safe with zb::ZSanitizeFileName, reaches the disk, inside the chosen
// directory; files are created exclusively (never through a link at the
// name), 0600; resource forks and Finder information are not written.
//
// Made on the poster's thread, run once on a job thread; abort from any
// thread stops before the next message (the save also before the next
// attachment).

#include <QMap>

#include "Ostrel/commands/message/ZMessageCommand.h"

class ZAttachmentSaveCommand : public ZMessageCommand {
    Z_OBJECT(ZAttachmentSaveCommand)
public:
    ZAttachmentSaveCommand(const ZMessageList &messages, const ZFolderList &folders, const QString &directory);

    QString errorTitle() const override;
    // The base's test and equal directories.
    bool isEqual(const ZObject &other) const override;
    // Saves the attachments of one message; whether a file was written.
    bool saveAttachmentsInMessage(const std::shared_ptr<ZMessage> &message);

protected:
    void doInvoke() override;

private:
    const QString _directory;
};

class ZMessageExtractCommand : public ZMessageCommand {
    Z_OBJECT(ZMessageExtractCommand)
public:
    ZMessageExtractCommand(const ZMessageList &messages, const ZFolderList &folders,
                           const std::shared_ptr<ZFolder> &toFolder);

    QString errorTitle() const override;
    // The base's test and equal destinations.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const std::shared_ptr<ZFolder> _toFolder;
};

class ZMessageCombineCommand : public ZMessageCommand {
    Z_OBJECT(ZMessageCombineCommand)
public:
    // Fragment numbers above this are skipped: no real message is split
    // further, and a group is an array as long as its highest number.
    static constexpr qint64 maxFragmentNumber = 10000;

    ZMessageCombineCommand(const ZMessageList &messages, const ZFolderList &folders,
                           const std::shared_ptr<ZFolder> &toFolder);

    QString errorTitle() const override;
    // The base's test and equal destinations.
    bool isEqual(const ZObject &other) const override;

    // Whether a group (index = number - 1, null for a missing fragment) is
    // complete; every failed check is logged.
    static bool isValidPartialMessages(const ZMessageList &group);
    // The rebuilt message, or null (incomplete group, removed message).
    std::shared_ptr<ZMessage> combinePartialMessages(const ZMessageList &group);

protected:
    void doInvoke() override;

private:
    const std::shared_ptr<ZFolder> _toFolder;
};
