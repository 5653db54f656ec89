#pragma once
// What the program records about messages without moving them:
// ZMessageFlagsChangeCommand (flags added and removed), ZMessageLabelChangeCommand
// (one of the seven labels, or none), ZJunkCommand (junk or not junk,
// teaching the junk engine, or its verdict asked again) and
// ZMessageCharsetChangeCommand (the charset the user reads them in). They
// work through the runs of one folder; an IMAP account's flags change
// through the IMAP road, the corrected charset only ever locally.
//
// Made on the poster's thread, run on one job thread; the abort is tested
// before each run (and each message where messages go one by one).

#include "Ostrel/commands/message/ZMessageCommand.h"

class ZFlags;

class ZMessageFlagsChangeCommand : public ZMessageCommand {
    Z_OBJECT(ZMessageFlagsChangeCommand)
public:
    // Either set may be null.
    ZMessageFlagsChangeCommand(const ZMessageList &messages, const ZFolderList &folders,
                               const std::shared_ptr<ZFlags> &flagsToAdd, const std::shared_ptr<ZFlags> &flagsToRemove);

    const std::shared_ptr<ZFlags> &flagsToAdd() const { return _flagsToAdd; }
    const std::shared_ptr<ZFlags> &flagsToRemove() const { return _flagsToRemove; }
    virtual QString statusMessage() const;
    QString errorTitle() const override;
    // The base's test and equal flag sets (null equal only to null).
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    std::shared_ptr<ZFlags> _flagsToAdd;
    std::shared_ptr<ZFlags> _flagsToRemove;
};

class ZMessageLabelChangeCommand : public ZMessageFlagsChangeCommand {
    Z_OBJECT(ZMessageLabelChangeCommand)
public:
    // 1 to 7 gives that label and takes the other six away; any other
    // number takes all seven away.
    ZMessageLabelChangeCommand(const ZMessageList &messages, const ZFolderList &folders, qint64 labelNumber);
    QString statusMessage() const override;
    QString errorTitle() const override;
};

class ZJunkCommand : public ZMessageCommand {
    Z_OBJECT(ZJunkCommand)
public:
    // Bits: 1 teach the engine, 2 junk (else not junk), 4 ask again.
    enum : quint64 { Teach = 1, Junk = 2, Recheck = 4 };
    static constexpr quint64 markAsJunk = Teach | Junk;
    static constexpr quint64 markAsNotJunk = Teach;
    static constexpr quint64 checkAgain = Recheck;

    ZJunkCommand(const ZMessageList &messages, const ZFolderList &folders, quint64 action);
    quint64 action() const { return _action; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    void changeJunkMark(bool junk, const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFolder> &folder);
    const quint64 _action;
};

class ZMessageCharsetChangeCommand : public ZMessageCommand {
    Z_OBJECT(ZMessageCharsetChangeCommand)
public:
    // A null charset clears it.
    ZMessageCharsetChangeCommand(const ZMessageList &messages, const ZFolderList &folders, const QString &charset);
    const QString &charset() const { return _charset; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const QString _charset;
};
