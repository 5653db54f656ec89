#pragma once
// How the IMAP commands' failures read when they reach the user: a server's
// refusal worded once as "IMAP Protocol Error: <the server's text>" however
// many inline commands it passes on its way up, a folder that is gone named
// by its shown name, and the UIDVALIDITY guard's own failure. Pure
// functions over values: any thread.

#include <QString>

class ZAccount;
class ZException;

// Raised when a folder's UIDVALIDITY on the server differs from the one its
// mirrored UIDs belong to: addressing those UIDs would reach other messages.
extern const QString ZIMAPUIDValidityMismatchException; // "ZIMAPUIDValidityMismatchException"
// User info: true once a protocol failure's reason has been reworded.
extern const QString ZReasonRevisedKey; // "ReasonRevised"

// e itself when it stands for no server answer (a synthetic response) or
// was reworded already; else an exception of e's name with the reason
// "IMAP Protocol Error: <e's reason>" (the reason an argument, never the
// format) and e's user info with ZReasonRevisedKey true.
ZException ZIMAPReviseProtocolException(const ZException &e);

// The failure as a command on the mirror folder folderName shows it: a
// ZFolderNotFoundException reads "The folder "<shown name>" does not exist."
// (its user info kept); a protocol failure is reworded as above; any other
// passes unchanged, as it does without an account or a folder name.
ZException ZIMAPCommandFailure(const ZException &e, const ZAccount *account, const QString &folderName);
