#pragma once
// ZIMAPAppendMessagesCommand: uploads messages into a folder of an IMAP
// account (APPEND), creating and subscribing the folder first when asked
// and it is missing or cannot hold messages. It takes either message
// objects of any folders (each sent with its flags and its received date,
// else its newest Received date, else its Date) or one literal with its
// flags and date (the replay of an append made offline). A message removed
// meanwhile is skipped and not listed in appendedMessages. A server
// without UIDPLUS gives no appendUID; that is no failure.
//
// The message form opens the messages' folders that are not open (read
// and write) when it is made, so that their messages can be read during
// the run, and closes exactly those again when it is destroyed.
//
// Made on any thread; runs on its job thread (or inline on its caller's),
// one run at a time. Results are read after invoke.

#include <QString>
#include <optional>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"
#include "Platform/core/ZDate.h"
#include "ZMessage/store/ZFolder.h"

class ZFlags;
class ZIMAPAppendUID;
class ZLiteral;

class ZIMAPAppendMessagesCommand : public ZIMAPAccountCommand, public ZIMAPAppendResults {
    Z_OBJECT(ZIMAPAppendMessagesCommand)
public:
    // The messages' distinct folders (a message without one adds none).
    ZIMAPAppendMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName, bool create,
                               const ZMessageList &messages);
    // The folders given; raises what opening one raised, after closing the
    // ones opened before it.
    ZIMAPAppendMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName, bool create,
                               const ZMessageList &messages, const ZFolderList &folders);
    ZIMAPAppendMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName, bool create,
                               std::shared_ptr<ZLiteral> literal, const std::shared_ptr<ZFlags> &flags,
                               const std::optional<ZDate> &date);
    ~ZIMAPAppendMessagesCommand() override;

    // The messages the last run sent, in order; none in the literal form.
    ZMessageList appendedMessages() const override { return _appendedMessages; }
    // The APPENDUID answer; null without one.
    std::shared_ptr<ZIMAPAppendUID> appendUID() const override { return _appendUID; }
    QString errorTitle() const override;
    // The same folder name and form, and equal messages, or the same
    // literal with equal flags and date.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    const bool _create;
    const bool _hasLiteral;
    // The message form.
    const ZMessageList _messages;
    ZFolderList _openedFolders; // opened here, closed at destruction
    ZMessageList _appendedMessages;
    // The literal form.
    const std::shared_ptr<ZLiteral> _literal;
    const std::shared_ptr<ZFlags> _flags;
    const std::optional<ZDate> _date;

    std::shared_ptr<ZIMAPAppendUID> _appendUID;
};
