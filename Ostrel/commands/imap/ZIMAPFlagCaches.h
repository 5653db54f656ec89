#pragma once
// The flags a copy, move or append meant for messages the target folder
// cannot keep. A server keeps on a message only the flags the folder lists
// as permanent, and an APPEND or COPY cannot be told afterwards what was
// meant; so before the copies arrive their flags are remembered in the
// target mirror folder's property file, and the next fetch of that
// folder's new messages gives them back: the flags the folder keeps are
// stored on the server, the others set in the mirror only.
//
// Three caches, each a dictionary under its own key of the folder's
// property file (read and written through the ostrel:: accessors of
// core/ZFolderPropertyExtensions): "FlagsCache" (message key to an IMAP
// flag list), "UIDFlagsCache" (the copy's UID in decimal to a flag list)
// and "KeywordsCache" (Message-ID or "<null>" to user-flag names; older
// versions wrote it, now it is only applied and cleared).
//
// The builders and the split are pure over the messages they read (a
// server message may fetch what it lacks); ZIMAPFlagCaches is a value.
// All run on the calling command's thread.

#include <QString>
#include <QVariantMap>
#include <memory>

#include "ZMessage/store/ZFolder.h"

class ZFlags;
class ZFolderProperty;
class ZIMAPAppendUID;
class ZIMAPCopyUID;
class ZMessage;

// Splits flags into what a folder with those permanent flags keeps and what
// it does not. \Recent is neither. A system flag is kept when the permanent
// flags have it; a user flag when they have "\*" (any keyword) or name it.
// No permanent flags (not known): nothing is kept. Each result is null when
// it would be empty; either out-parameter may be null.
void ZIMAPSplitFlagsByPermanentFlags(const std::shared_ptr<ZFlags> &flags,
                                     const std::shared_ptr<ZFlags> &permanentFlags, std::shared_ptr<ZFlags> *kept,
                                     std::shared_ptr<ZFlags> *unkept);

// The message's key: its Message-ID ("<null>" without one), a blank and the
// whole seconds since 1970 of its received time, else of its newest
// Received header, else of its Date header; the Message-ID alone when no
// time is known. *bareKey (when given) gets the Message-ID alone, which
// matches the same message arriving with another time.
QString ZIMAPFlagsCacheKeyForMessage(ZMessage &message, QString *bareKey = nullptr);

// Message key to the flag list of the flags each message has that the
// target does not keep; only messages with such flags get an entry (two
// with one key: the later wins). A message removed meanwhile is skipped.
QVariantMap ZIMAPFlagsCacheWithMessages(const ZMessageList &messages, const std::shared_ptr<ZFlags> &permanentFlags);
// The same keyed by the UID (decimal) each copied message received, from
// the server's COPYUID answer; messages not among its source UIDs get none.
QVariantMap ZIMAPUIDFlagsCacheWithCopyUID(const ZMessageList &messages, const std::shared_ptr<ZFlags> &permanentFlags,
                                          const ZIMAPCopyUID &copyUID);
// The same from an APPENDUID answer, the messages in the order they were
// appended: with more messages than UIDs the last ones are paired with the
// UIDs, else the first UIDs are taken. The messages left without a UID go to
// *unpaired (when given), for a cache by message key. A message removed
// meanwhile is skipped and its UID taken all the same.
QVariantMap ZIMAPUIDFlagsCacheWithAppendUID(const ZMessageList &messages,
                                            const std::shared_ptr<ZFlags> &permanentFlags,
                                            const ZIMAPAppendUID &appendUID, ZMessageList *unpaired = nullptr);

// The caches of one arriving folder as a fetch of its new messages reads
// them: once, before the messages are handled, and only when one arrived.
class ZIMAPFlagCaches {
public:
    ZIMAPFlagCaches() = default;
    static ZIMAPFlagCaches read(const ZFolderProperty &property);

    bool isEmpty() const { return m_keywords.isEmpty() && m_flags.isEmpty() && m_UIDFlags.isEmpty(); }
    // Whether the fetch must bring the messages' Message-ID headers.
    bool needsMessageIDs() const { return !m_keywords.isEmpty() || !m_flags.isEmpty(); }

    // Gives each arriving message (their flags, dates and UIDs fetched) what
    // the caches hold for it, "KeywordsCache" first, then "FlagsCache" (by
    // key, else by the bare key, which also matches an entry made with
    // another time), then "UIDFlagsCache": flags the folder
    // keeps (its permanent flags) and the message lacks are stored on the
    // server (one STORE), the others set in memory only (the mirror takes
    // them when the message is added there). A message removed meanwhile is
    // skipped; other failures are raised.
    void apply(const ZMessageList &messages, const std::shared_ptr<ZFlags> &permanentFlags) const;
    // Removes exactly the entries read, matched or not (entries added since
    // stay), and writes the file. For a fetch that ended well only.
    void consume(ZFolderProperty &property) const;

private:
    QVariantMap m_keywords;
    QVariantMap m_flags;
    QVariantMap m_UIDFlags;
    QVariantMap m_flagsByBareKey; // "FlagsCache" entries by their keys without the time
};
