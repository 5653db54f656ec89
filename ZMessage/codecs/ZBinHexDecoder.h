#pragma once
// ZBinHexDecoder: a BinHex 4.0 text (RFC 1741, the body of an
// application/mac-binhex40 part) read back into the file it carries: name,
// version, type, creator and Finder flags from its header, and its data and
// resource forks, each checked against its CRC. The header is decoded on the
// first question that needs it, the forks on the first question for one;
// both results are kept.
//
// Nothing raises: a text that cannot be decoded answers null, with a log
// line for an illegal character, a text cut short and a bad run-length code
// (a CRC mismatch is silent). The file name comes from mail: make it safe
// with ZSanitizeFileName before it becomes a path. Used by one thread at a
// time.

#include <QByteArray>
#include <QString>

#include <optional>

#include "Platform/runtime/ZObject.h"

class ZBinHexDecoder : public ZObject {
    Z_OBJECT(ZBinHexDecoder)
public:
    // The longest fork read. Forks are built as they decode, never from the
    // length the header announces, and a fork announced longer than this
    // fails like a damaged one.
    static constexpr quint64 maxForkBytes = quint64(512) * 1024 * 1024;

    // Copies the data; mimeCharset (may be null) names the charset of the
    // file name.
    explicit ZBinHexDecoder(const QByteArray &data = QByteArray(),
                            const QString &mimeCharset = QString());
    ~ZBinHexDecoder() override;

    const QByteArray &data() const { return _data; }
    const QString &mimeCharset() const { return _charset; }

    // The name from the header (up to its first NUL), read in the charset
    // given; without one as ISO-2022-JP when it holds an ESC (repaired), in
    // the default decoding charset when it holds 8-bit bytes, else as ASCII.
    // Null when the header cannot be decoded.
    QString fileName();
    // The version byte as a one-character text (ISO Latin 1); null without a
    // header.
    QString version();
    // A 16-byte Finder info record in host byte order: type, creator (32
    // bits each), Finder flags (16 bits), location and folder zero. Null
    // without a header.
    QByteArray finderInfo();
    // The forks, decoding the whole text on the first call. Null when the
    // fork cannot be decoded or its CRC differs; a bad data fork leaves both
    // null.
    QByteArray dataFork();
    QByteArray resourceFork();

private:
    struct Header {
        QByteArray name;
        quint8 version = 0;
        quint32 type = 0;
        quint32 creator = 0;
        quint16 flags = 0;
        quint32 dataForkLength = 0;
        quint32 resourceForkLength = 0;
    };

    bool parseHeader();
    void parse();
    std::optional<QByteArray> readFork(quint32 length);
    // One byte before run-length decoding, and after it; -1 on failure.
    int character();
    int decodedCharacter();

    QByteArray _data;
    QString _charset;
    quint64 _index = 0;
    // The bytes of the last group of four characters not given out yet.
    unsigned char _scratch[4] = {};
    int _scratchLength = 0;
    int _scratchIndex = 0;
    // Repeats still owed by a run, plus one (1 = none).
    quint64 _runLength = 1;
    // The last byte given; -1 before the first and after a failure.
    int _lastCharacter = -1;
    std::optional<Header> _header;
    QByteArray _dataFork;
    QByteArray _resourceFork;
    bool _parseHeader = false;
    bool _parse = false;
};
