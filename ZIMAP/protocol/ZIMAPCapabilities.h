#pragma once
// ZIMAPCapabilities: the capability list of one IMAP connection as the
// server announced it (RFC 3501 7.2.1), read from CAPABILITY data or a
// CAPABILITY response code, with the "AUTH=" mechanisms kept apart in the
// order announced. Reading never raises: what is no atom is passed over.
// Owned by its connection's engine; one thread.

#include <QHash>
#include <QString>
#include <QStringList>

class ZIMAPResponse;

class ZIMAPCapabilities {
public:
    bool isEmpty() const { return _names.isEmpty(); }
    void clear();
    // As the server spelled them, in no defined order.
    QStringList names() const { return _names.values(); }
    // Announced, compared ignoring case.
    bool contains(const QString &name) const { return _names.contains(name.toUpper()); }
    const QStringList &authTypes() const { return _authTypes; }

    // From the first "[" after the cursor: when the code there is
    // CAPABILITY (any case), replaces the list with the code's names and
    // leaves the cursor at its "]". Nothing changes otherwise.
    void setWithResponseCode(ZIMAPResponse &response);
    // Adds the atoms from the cursor up to the end or a "]" (left unread).
    void addWithResponse(ZIMAPResponse &response);

private:
    QHash<QString, QString> _names; // upper case -> as spelled
    QStringList _authTypes;
};

namespace zimap {
// The numbers of SEARCH data from the cursor, appended in order; reading
// stops at the first token that is no number (a MODSEQ modifier).
void appendSearchNumbers(ZIMAPResponse &response, QList<qint64> &numbers);
} // namespace zimap
