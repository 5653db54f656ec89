#pragma once
// IMAP flag lists for ZFlags: reading a list such as "(\Seen $Label1)" into
// system bits and user flags, writing flags back as a list for STORE, APPEND
// and the program's own files, and the two process-wide tables that
// translate between IMAP keywords and the program's user-flag names.
//
// The tables are installed once at start-up and then only read; each is
// replaced whole under a lock of its own, so readers on connection threads
// see either the old or the new table. Everything else here is a pure
// function: any thread.
//
// A keyword goes out only when it is an IMAP atom (RFC 3501 flag-keyword:
// printable ASCII other than ( ) { ] % * " \ and space). Any other user flag
// is left out of the written list with one log line: written raw it would
// split into other keywords, end the list early or turn into a system flag.

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include "ZMessage/mime/ZFlags.h"

// Whether keywords read are translated through the keyword table.
enum class ZIMAPKeywords { AsSent, Replaced };

// The most distinct keywords kept for one message, and for one folder (its
// FLAGS and PERMANENTFLAGS lists, and every keyword its messages carry). No
// mail program comes near either; a server that invents more has the rest
// dropped, with one log line per response. The folder bound matches the
// flags' shared-name tables, so every keyword kept stays shared.
inline constexpr qsizetype ZIMAPMaxKeywordsPerMessage = 256;
inline constexpr qsizetype ZIMAPMaxKeywordsPerFolder = ZFlags::maxSharedNames;

namespace zimap {

// The FETCH data item the FLAGS value stands for: "FLAGS".
QString flagsDataItemName();

// Installs (a copy of) the table from IMAP keyword to the program's user-flag
// name, keys compared without regard to case; several keywords may name one
// flag. An empty table removes it.
void IMAP_setUserFlags(const QHash<QString, QString> &keywordToUserFlag);
// Installs the table from user-flag name (without regard to case) to its one
// IMAP keyword. An empty table removes it.
void IMAP_setKeywords(const QHash<QString, QString> &userFlagToKeyword);

// Reads a flag list: after optional spaces "(", then tokens separated by
// spaces up to ")". A token of a backslash and a letter is a system flag
// ("\*" the any-keyword mark), judged by its second byte (and for \D its
// third), so "\Sent" reads as \Seen and "\Dx" is a keyword; any other token
// is a keyword, translated through the keyword table when keywords is
// Replaced. A token that is not UTF-8 is dropped. Keywords past the first
// maxKeywords distinct ones (without regard to case) are dropped, with one
// "*** FLAGS: ..." log line for the list. Null, with one
// "*** FLAGS parse error: ..." log line, when the bytes are empty or lack
// either parenthesis.
ZFlags::Ref flagsWithBytes(QByteArrayView bytes, ZIMAPKeywords keywords,
                           qsizetype maxKeywords = ZIMAPMaxKeywordsPerMessage);
// flagsWithBytes of the text's UTF-8, keywords as sent.
ZFlags::Ref flagsWithFlagList(const QString &flagList);

// The flags as a list, untranslated: "()" when empty, else the system flags
// in the order \Answered \Flagged \Deleted \Seen \Draft \Recent \*, then the
// user flags in their order, single spaces between. The program's files keep
// flags in this form; flagsWithFlagList reads it back.
QString IMAP_flagList(const ZFlags &flags);
// The flags as a list for the server, given the mailbox's FLAGS (or null):
// \Recent and \* are never written; a user flag with a keyword in the table
// goes out as its keyword, or, when the mailbox lists keywords that name the
// same flag, as those the mailbox lists (its own keyword first when listed).
QString IMAP_flagListWithAvailableFlags(const ZFlags &flags, const ZFlags *availableFlags);
// "FLAGS " and IMAP_flagList: the item in the syntax of a FETCH response.
QString flagsItemDescription(const ZFlags &flags);

// True for a non-empty text of IMAP atom characters other than "]".
bool isIMAPKeyword(QStringView keyword);

} // namespace zimap
