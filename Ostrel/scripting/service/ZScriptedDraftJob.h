#pragma once
// ZScriptedDraftJob: the background half of GetURL when a script attaches
// files. Posted to the default job center, it reads every file
// (ostrel::readScriptedAttachment, within the size limit) and makes the new
// message of the draft on its job thread, then hands the message, or the
// first file's script error, to the finish function on the main thread. All
// or nothing: one file that cannot be attached fails the whole GetURL.
//
// Made and posted on the main thread; readFiles runs on the job's thread;
// abort (the program quitting) may come from any thread and stops the
// reading between chunks. The finish function runs once, on the main
// thread, unless the job never runs.

#include "Ostrel/desktop/scripting/ZMailToDraft.h"
#include "Platform/runtime/ZObject.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZMessage;

class ZScriptedDraftJob : public ZObject {
    Z_OBJECT(ZScriptedDraftJob)
public:
    struct Outcome {
        std::shared_ptr<ZMessage> message; // null on failure
        int errorNumber = 0;
        QString errorText;
    };
    using Finish = std::function<void(const Outcome &)>;

    ZScriptedDraftJob() = default;
    ZScriptedDraftJob(ZMailToDraft draft, qint64 maxFileBytes, Finish finish);

    // The job's work (selector "readFiles").
    void readFiles();
    // The job's abort selector ("abort").
    void abort();

private:
    // What crosses from the job thread to the main thread: the outcome is
    // put under the lock there and taken under it here, so the message made
    // on the job thread is handed over by a lock both threads see.
    struct Handover {
        std::mutex lock;
        std::optional<Outcome> outcome; // guarded by lock
        Finish finish;                  // set on the main thread, called there
    };

    Outcome outcome();

    ZMailToDraft m_draft;
    qint64 m_maxFileBytes = 0;
    std::shared_ptr<Handover> m_handover;
    std::atomic<bool> m_aborted{false};
};
