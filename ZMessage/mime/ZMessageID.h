#pragma once
// The Message-ID text of raw header bytes: from the first "<" to the next
// ">", brackets kept, as ASCII. Pure functions; any thread.

#include <QByteArray>
#include <QString>

namespace zm {

// Null for null or empty data, when either bracket is missing, and when the
// text between them is not ASCII. Blanks before and a comment after are
// dropped.
QString initMessageIDWithData(const QByteArray &data);
inline QString messageIDWithData(const QByteArray &data)
{
    return initMessageIDWithData(data);
}

} // namespace zm
