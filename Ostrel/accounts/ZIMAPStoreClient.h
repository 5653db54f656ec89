#pragma once
// ZIMAPStoreClient: what an IMAP account's connection pool and online-status
// lock need of a command that borrows a store or waits for the lock. The IMAP
// commands implement it (ZIMAPAccountCommand); the accounts live a floor
// below the commands and reach them only through this.
//
// suspend and resume are the command's own wait: suspend blocks the calling
// thread until resume, and a resume that comes first is not lost (the next
// suspend returns at once). abort of the command resumes it. Any thread for
// resume and hasAborted; suspend on the command's own thread.

#include <QString>
#include <memory>

class ZService;

class ZIMAPStoreClient {
public:
    virtual ~ZIMAPStoreClient();

    // The folder the command works in, with "/" as separator: null (no
    // folder), a full name, a full name followed by "/" (that folder and
    // every folder below it) or "/" alone (the whole account). Asked once
    // per lending or giving back.
    virtual QString folderNameToSelect() const = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool hasAborted() const = 0;
    // The service the command uses now (an abort of the command aborts it);
    // null: none.
    virtual void setCurrentService(const std::shared_ptr<ZService> &service) = 0;
};
