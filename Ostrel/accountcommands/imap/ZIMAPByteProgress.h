#pragma once
// ZIMAPByteProgress: the byte progress of one batch of messages read from
// the server. While it lives, the response stream of the store reports the
// literals it reads to the command: process follows the bytes read of the
// message in hand (never past its size) and each report posts a status
// change, every max(total / 100, 2048) bytes. A batch of 2047 bytes or
// less keeps no total (the progress is indeterminate) and reports nothing.
// Its end takes the report off the stream, sets the four counters to 0 and
// posts a status change.
//
// The command's thread only, which reads the stream.

#include <memory>

#include <QtGlobal>

class ZIMAPAccountCommand;
class ZIMAPStore;
class ZIMAPResponseInputStream;
class ZObject;

class ZIMAPByteProgress {
public:
    // store null: the counters only, no reports.
    ZIMAPByteProgress(ZIMAPAccountCommand &command, const std::shared_ptr<ZIMAPStore> &store, quint64 total);
    ~ZIMAPByteProgress();
    ZIMAPByteProgress(const ZIMAPByteProgress &) = delete;
    ZIMAPByteProgress &operator=(const ZIMAPByteProgress &) = delete;

    // The message in hand and its size.
    void beginMessage(quint64 size);
    // It is done: its size joins the bytes done.
    void endMessage();

private:
    ZIMAPAccountCommand &m_command;
    std::shared_ptr<ZIMAPResponseInputStream> m_stream;
    std::shared_ptr<ZObject> m_reporter;
    std::shared_ptr<ZObject> m_previousDelegate;
    quint64 m_previousIncrements = 0;
};
