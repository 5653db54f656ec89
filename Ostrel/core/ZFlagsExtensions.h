#pragma once
// The program's flag vocabulary. Message state that IMAP has no system flag
// for is kept as user flags under fixed names; older versions stored some of
// them under other names, which the correction table renames when archived
// flags are read. Two tables translate between the program's user flags and
// IMAP keywords; label n (1 to 7) travels as the keyword "$Label" followed
// by 8 - n, so label 1 is "$Label7". Both sets of tables are installed once,
// on the main thread at launch, before any account loads (and before any
// other thread runs); afterwards they are only read.
//
// Label numbers are 0 (no label) and 1 to 7, each the user flag "Label"
// followed by its digit. Any thread.

#include <QString>
#include <memory>

class ZFlags;

extern const QString ZUserFlagForwarded;            // "Forwarded"
extern const QString ZUserFlagRedirected;           // "Redirected"
extern const QString ZUserFlagTemplate;             // "Template"
extern const QString ZUserFlagReceptionReservation; // "ReceptionReservation"
extern const QString ZUserFlagDeletionReservation;  // "DeletionReservation"
extern const QString ZUserFlagReceived;             // "Received"
extern const QString ZUserFlagJunk;                 // "Junk"
extern const QString ZUserFlagNotJunk;              // "NotJunk"
extern const QString ZUserFlagMDNSent;              // "MDNSent"

namespace ostrel {

// The highest label number.
inline constexpr qint64 maxLabelNumber = 7;

// Installs the table that renames stored user flags ("\Forwarded" to
// "Forwarded", "Displayed" to "MDNSent", ...) into ZFlags.
void initializeCorrectedUserFlags();
// Installs the keyword-to-flag table, then the flag-to-keyword table, into
// the IMAP client.
void initializeIMAPUserFlagsAndKeywords();

// The user flag of a label number 1 to 7 ("Label3"); null for any other.
QString labelUserFlag(qint64 number);
// Flags with the single user flag of label 1 to 7 and no system flag; empty
// flags for any other number (0, 8, negative).
std::shared_ptr<ZFlags> flagsWithLabelNumber(qint64 number);
// The label number of the flags: the first user flag, in the flags' order,
// that begins with "Label" (case as written) gives the number of its last
// character when that is a digit, else 0; 0 without such a flag or flags.
qint64 labelNumber(const ZFlags *flags);

} // namespace ostrel
