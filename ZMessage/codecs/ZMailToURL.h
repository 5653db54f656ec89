#pragma once
// mailto URLs (RFC 6068) split into the recipient text and the header fields
// of their query, for the command that opens a new message from a URL. The
// recipient text is not split into addresses here, and the fields are not
// interpreted: "to", "cc", "subject", "body" and any other name are handed
// over in the order of the URL. Any thread.

#include <QList>
#include <QString>
#include <utility>

class ZURL;

namespace zm {

// The header fields of a mailto URL: (name, value) pairs, in order.
using ZMailToHeaders = QList<std::pair<QString, QString>>;

// True when the URL's scheme is "mailto", in any case.
bool isMailToURL(const ZURL &url);

// Splits a mailto URL. False (nothing stored) when it is not a mailto URL.
// Otherwise stores the recipient text and the fields (either pointer may be
// null) and answers true. "&amp;" in the URL counts as "&". When a "?" is
// followed somewhere by "=", the text before the "?" is the recipient text
// and each "&"-separated piece of the query that holds "=" is a field (name
// before its first "=", value after it; pieces without "=" are dropped);
// otherwise the whole text is the recipient text and there are no fields.
// Every part is percent-decoded as UTF-8, else as ISO Latin-1 (the 8-bit
// encoding of the web's mailto links); an empty URL body gives empty text.
bool getMailTo(const ZURL &url, QString *mailTo, ZMailToHeaders *headers);

} // namespace zm
