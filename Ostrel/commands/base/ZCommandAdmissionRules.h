#pragma once
// ZCommandAdmissionRules: the job admission of the command families
// (ZCommandFamily), which the program's wiring hands to the application
// controller. By the commands' scopes alone:
// - joining: a send or POP3 job not while an equal one is listed; an IMAP
//   job neither then nor while a synchronization of its account waits or
//   runs, and a folder-list update not while an update that covers its
//   folder (ostrel::coversFolderList) waits or runs; any other job always;
// - starting: mail-account jobs only below the connection limit of the
//   settings (read only when one is judged); a send not beside a send of
//   the same account or outgoing server, nor beside a POP3 job, an IMAP
//   check or a synchronization of its account; a POP3 job not beside a send
//   or another POP3 job of its account; an IMAP check or synchronization not
//   beside a send of its account; one manual-rule run at a time;
// - the failure report: a failed POP3 or IMAP check in the account's
//   non-modal alert, another account command's failure in an alert led by
//   the account's name, any other in an alert.
// Two scopes without an account are never of the same account; two
// accounts without an outgoing server never share one.
//
// Any thread; holds no state.

#include "Ostrel/core/ZJobAdmissionRules.h"

class ZCommandAdmissionRules : public ZJobAdmissionRules {
public:
    bool shouldAdd(const ZJobRoster &roster) const override;
    bool shouldExecute(const ZJobRoster &roster) const override;
    FailureReport failureReport(const ZCommandScope &command) const override;
};
