#pragma once
// ZEmlxFile: one message file ("NNN.emlx") of the system mail application's
// mailboxes. The file holds a decimal byte count, padding (spaces, then an
// optional CR, then an optional LF), that many bytes of RFC 822 message, and
// an XML property list of the mail application's own (at least six bytes,
// beginning "<?xml" in any letter case), of which nothing is used: flags and
// dates in it are ignored.
//
// A file that does not hold that layout gives no message and one log line
// ("message file not found: '%@'", "empty message file: '%@'", "illegal
// message size %ld: '%@'", "illegal message range %@: '%@'", the path with
// the home folder shown as "~"); nothing raises. Any thread.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/core/ZRange.h"

class ZMessage;

class ZEmlxFile {
public:
    // The shortest trailer taken as the property list.
    static constexpr qint64 minTrailerBytes = 6;

    enum class Problem { None, Empty, IllegalSize, IllegalRange };
    struct Layout {
        Problem problem = Problem::Empty;
        // The byte count as written, saturated at the limits of qint64 (as
        // the C library's conversion does); 0 without digits.
        qint64 count = 0;
        // Where the message lies ({offset, count}); also reported for an
        // illegal range.
        ZRange message;
    };

    // Reads the layout of the bytes of one file. The count is converted
    // from the start of the data, white space and a sign accepted before the
    // digits; a count below 1 is an illegal size; a message that does not
    // fit in the data with at least minTrailerBytes of "<?xml..." after it
    // is an illegal range (offset plus count checked for overflow).
    static Layout layoutOfData(const QByteArray &data);

    // The message of the bytes, or null after logging why not; path names
    // the file in the log line.
    static std::shared_ptr<ZMessage> messageWithData(const QByteArray &data, const QString &path);
    // The message of the file, or null after logging why not. Only a
    // regular file is read (a pipe or a device with the name gives "not
    // found" instead of waiting for ever).
    static std::shared_ptr<ZMessage> messageWithEmlxFile(const QString &path);

    // The path with the home folder written "~".
    static QString abbreviatedPath(const QString &path);
};
