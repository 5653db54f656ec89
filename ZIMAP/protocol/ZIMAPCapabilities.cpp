/*
 * Fills a connection's capability list from parsed server responses: a response code replaces the
 * list, while plain CAPABILITY data adds to it, both through one atom loop. It also reads the
 * numbers of SEARCH data.
 */
#include "ZIMAP/protocol/ZIMAPCapabilities.h"

#include "ZIMAP/wire/ZIMAPResponse.h"

void ZIMAPCapabilities::clear()
{
    _names.clear();
    _authTypes.clear();
}

void ZIMAPCapabilities::setWithResponseCode(ZIMAPResponse &response)
{
    if (!response.readUpToByte('[').data())
        return;
    response.readByte();
    if (response.readAtom(']').compare(QLatin1String("CAPABILITY"), Qt::CaseInsensitive) != 0)
        return;
    clear();
    addWithResponse(response);
}

void ZIMAPCapabilities::addWithResponse(ZIMAPResponse &response)
{
    static const QLatin1String authPrefix("AUTH=");
    for (;;) {
        const QString atom = response.readAtom(']');
        if (atom.isEmpty()) {
            // An empty atom means either the end of the list or a byte no atom can hold; only the
            // first stops the loop.
            if (response.isAtEnd() || response.peekByte() == ']')
                return;
            // Something that is no atom: pass over it to the next space.
            response.skipUpToSpace();
            continue;
        }
        // Idle and IDLE share one entry, and the later spelling wins.
        _names.insert(atom.toUpper(), atom);
        if (atom.startsWith(authPrefix, Qt::CaseInsensitive))
            _authTypes << atom.mid(authPrefix.size());
    }
}

void zimap::appendSearchNumbers(ZIMAPResponse &response, QList<qint64> &numbers)
{
    for (;;) {
        response.skipSpaces();
        if (response.isAtEnd())
            return;
        const qint64 n = response.readLongLongNumber();
        if (n < 0)
            return;
        numbers << n;
    }
}
