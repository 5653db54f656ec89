#pragma once
// ZPOP3ReplyReader: reads the body of one multi-line POP3 reply (the lines
// after "+OK" of LIST, UIDL, TOP and RETR) from a source of body lines up to
// the terminator, and turns it into LIST or UIDL records or into message
// data, within named bounds. It never raises for what a server sends: the
// end of the input and a passed bound end the body, and the result says
// which, so the caller decides about the connection. Exceptions of the line
// source (a broken socket, an abort) pass through unchanged.
// One thread at a time; keeps nothing beyond one reply.

#include <QByteArray>
#include <functional>
#include <memory>

#include "ZPOP/protocol/ZPOP3Infos.h"

class ZPOP3Response;

// The next body line in body form; at the end of the input a synthetic BYE.
using ZPOP3LineSource = std::function<std::shared_ptr<ZPOP3Response>()>;

// What one LIST or UIDL reply may hold: no real maildrop comes near a
// million messages, and their lines near 128 MiB.
inline constexpr qint64 ZPOP3MaxListEntries = 1000000;
inline constexpr qint64 ZPOP3MaxListReplyBytes = qint64(128) << 20;

class ZPOP3ReplyReader {
public:
    enum class End {
        Terminator, // the line "." arrived
        Bye,        // the source gave a BYE (the input ended); see lastResponse
        TooLarge,   // a bound was passed; the rest of the body is still unread
    };

    explicit ZPOP3ReplyReader(ZPOP3LineSource source);

    // The bounds of readListInfos and readUIDInfos (ZPOP3MaxListEntries and
    // ZPOP3MaxListReplyBytes unless set).
    void setListLimits(qint64 maxEntries, qint64 maxBytes);

    // One record per line, in the server's order: the message number and
    // the size (-1 where a line has no digits or the value overflows).
    End readListInfos(ZPOP3ListInfoList *infos);
    // One record per line: the message number (-1 as above) and the UID.
    End readUIDInfos(ZPOP3UIDInfoList *infos);
    // Appends each line's bytes from the cursor to its end, line end as
    // sent, so stuffed lines lose their first dot and nothing else changes.
    // Stops with TooLarge, before appending it, at the line that would take
    // the data past maxBytes.
    // afterLine, when given, is called after each appended line with the
    // number of bytes it added.
    End readData(QByteArray *data, qint64 maxBytes,
                 const std::function<void(qint64 lineBytes)> &afterLine = {});

    // The BYE that ended the body, or the terminator; null before any read.
    const std::shared_ptr<ZPOP3Response> &lastResponse() const { return m_last; }
    // The bytes of the body lines read so far, line ends included.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    // The next line, or null when it ends the body (m_end says how).
    std::shared_ptr<ZPOP3Response> nextDataLine();
    template <typename List, typename Make>
    End readRecords(List *records, Make make);

    ZPOP3LineSource m_source;
    std::shared_ptr<ZPOP3Response> m_last;
    End m_end = End::Terminator;
    qint64 m_bytesRead = 0;
    qint64 m_maxListEntries = ZPOP3MaxListEntries;
    qint64 m_maxListBytes = ZPOP3MaxListReplyBytes;
};
