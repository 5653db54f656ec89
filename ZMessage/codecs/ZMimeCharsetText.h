#pragma once
// Bytes to text in a MIME charset as the header codec's own sources share it
// (its public forms, stringWithData among them, are in ZEncodedWords.h): how
// bytes without a charset label are read, and where the problems met while
// a header is decoded are told.

#include <QString>

namespace zm {

class ZHeaderTextProblems;

// How bytes without a charset label are read: bodies and file contents in
// the default decoding charset; header text as UTF-8 first when it is valid
// UTF-8 (RFC 6532 allows raw UTF-8 in headers), else in that default.
enum class ZUnlabelledBytes { DefaultCharset, UTF8WhenValid };

// What stringWithData does for non-null bytes; what goes wrong goes to
// problems, when given, else to the log at once.
QString decodeMimeCharsetBytes(const char *bytes, qsizetype length, const QString &charsetArgument,
                               ZUnlabelledBytes unlabelled = ZUnlabelledBytes::DefaultCharset,
                               ZHeaderTextProblems *problems = nullptr);
bool isAllASCII(const char *bytes, qsizetype length);

} // namespace zm
