#pragma once
// uuencoded bodies ("begin", mode and file name, encoded lines, "end"), decoded
// at once from a buffer (ZUUDecoder) or while reading another stream
// (ZUUDecoderStream). Both also give the file name and mode of the "begin"
// line. Neither raises for malformed data: the buffer decoder answers null
// decoded data, the stream skips bad lines with a log line. Encoding is not
// offered. An instance is used by one thread at a time; the two functions
// are reentrant.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include "ZBasic/streams/ZFilterStream.h"

class ZLineInputStream;

// The number of data bytes a line's length character announces (0 to 63;
// the grave accent gives 0).
qint64 z_get_uudecode_dest_length(char c);
// Decodes one line (without its line end) into dst, which needs room for
// the announced count. Returns that count, 0 for a line announcing none, and
// -1 for a null or empty line and for one too short to hold its data.
qint64 z_uudecode_line(char *dst, const char *line, quint64 length);

class ZUUDecoder : public ZObject {
    Z_OBJECT(ZUUDecoder)
public:
    // Copies the data; mimeCharset (may be null) names the charset of the
    // file name.
    explicit ZUUDecoder(const QByteArray &data = QByteArray(), const QString &mimeCharset = QString());
    ~ZUUDecoder() override;

    const QByteArray &data() const { return _data; }
    const QString &mimeCharset() const { return _charset; }

    // The file name of the "begin" line: null without one, empty for an
    // empty one. Read in the charset given, else as ISO-2022-JP when it
    // holds an ESC, the default decoding charset when it holds 8-bit bytes,
    // and ASCII otherwise.
    QString fileName();
    // The mode of the "begin" line read as an octal number; none without one.
    std::optional<quint64> posixPermissions();
    // The decoded bytes: null when there is no "begin" line, nothing after
    // it, or a data line too short for its length character. Lines after the
    // "begin" line are decoded up to an "end" line or the end of the data;
    // empty lines and lines announcing no bytes are skipped.
    QByteArray decodedData();

private:
    static bool isPrefixLine(const char *line, quint64 length);
    static bool isSuffixLine(const char *line, quint64 length);
    void parsePrefix();
    void parse();

    QByteArray _data;
    QString _charset;
    QByteArray _fileName;
    QByteArray _posixPermissions;
    QByteArray _decodedData;
    bool _parsePrefix = false;
    quint64 _dataStartPos = 0;
    bool _parse = false;
};

class ZUUDecoderStream final : public ZFilterStream {
    Z_OBJECT(ZUUDecoderStream)
public:
    // The longest data line the stream takes: a length character of "M".
    static constexpr quint64 maxLineDataBytes = 45;

    // A stream that is not a ZLineInputStream is read through one made here.
    explicit ZUUDecoderStream(std::shared_ptr<ZStream> stream = nullptr,
                              const QString &mimeCharset = QString());
    ~ZUUDecoderStream() override;
    static std::shared_ptr<ZUUDecoderStream> streamWithStream(std::shared_ptr<ZStream> stream);
    static std::shared_ptr<ZUUDecoderStream> streamWithStream(std::shared_ptr<ZStream> stream,
                                                              const QString &mimeCharset);

    // The stream given at creation (under the line reader made for it).
    std::shared_ptr<ZStream> stream() const override;
    const QString &mimeCharset() const { return _charset; }
    // As ZUUDecoder's; the first call reads up to the "begin" line.
    QString fileName();
    std::optional<quint64> posixPermissions();

    // The decoded bytes, fewer than length only at the end of the data: an
    // "end" line, an empty line or the end of the stream below. Lines that
    // do not decode (announcing no bytes, more than 45, or more than they
    // hold) are logged as "Invalid UUEncode line" and skipped. Searching for
    // the "begin" line stops at an empty line; the lines after it are then
    // read as data. Errors of the stream below pass through.
    quint64 readBytes(void *buffer, quint64 length) override;

private:
    QByteArray readLine();
    void readPrefix();
    void fillBuffer();

    QString _charset;
    QByteArray _fileName;
    QByteArray _posixPermissions;
    char _buffer[maxLineDataBytes];
    quint64 _bufferCount = 0;
    quint64 _bufferIndex = 0;
    bool _parsePrefix = false;
    bool _createStream = false;
    // An end of the data was met; reads give nothing more.
    bool _atEnd = false;
};
