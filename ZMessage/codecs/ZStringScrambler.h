#pragma once
// The string scrambler: turns a text into printable bytes that do not show
// it in the clear, and back, under a key the caller gives (account settings
// keep such values). It hides text from a casual look and nothing more: it
// is not encryption, and it is never used for a password, which lives in the
// keychain. Stateless; any thread.
//
// Scrambled form: the text's UTF-8 bytes, each XORed with the byte at the
// same place of the key's UTF-8 bytes (the key repeated), as Base64 on one
// line, so its length is a multiple of 4. A null or empty key selects the
// fallback key of the setting "ZScramblingFallbackKey" (a text; absent or
// empty gives zm::defaultScramblingFallbackKey) and logs one line that names
// the operation, never the key. Values scrambled under another fallback key
// cannot be read back.

#include <QByteArray>
#include <QString>

namespace zm {

// The setting that holds the fallback key, and its default (24 characters).
extern const QString ZScramblingFallbackKeyDefaultsKey; // "ZScramblingFallbackKey"
extern const QString defaultScramblingFallbackKey;

// The fallback key in force.
QString scramblingFallbackKey();

// The scrambled form of the text as ASCII bytes; empty (not null) bytes for
// an empty or null text.
QByteArray dataByEncryptingWithKey(const QString &string, const QString &key);

// The text of scrambled bytes. Null for null data. Data whose length is 0 or
// not a multiple of 4 is no scrambled form: it is read as UTF-8 as it
// stands (values once stored in the clear still read). Null when the bytes
// are not Base64 or do not give UTF-8 text.
QString stringByDecryptingData(const QByteArray &data, const QString &key);

} // namespace zm
