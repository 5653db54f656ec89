#pragma once
// UIDElement: what a POP3 account remembers of one server UID: whether the
// message was received (downloaded) and when, whether a download filter
// logged it as left on the server, and whether the user deleted the received
// copy from the local Trash. Archived under the class name "UIDElement",
// version 3; older versions are read too.
//
// Not locked itself: the UID list that holds it guards its marks.

#include <QString>
#include <optional>

#include "Platform/archive/ZCoding.h"
#include "Platform/core/ZDate.h"
#include "Platform/runtime/ZObject.h"

class UIDElement : public ZObject, public ZCoding {
    Z_OBJECT(UIDElement)
public:
    UIDElement() = default;
    // All marks clear, no date.
    explicit UIDElement(const QString &UID);
    // Every field as given (elements read from older files, fixtures).
    UIDElement(const QString &UID, std::optional<ZDate> receivedDate, bool deletedFromTrash,
               bool received, bool logged);

    const QString &UID() const { return _UID; }
    const std::optional<ZDate> &receivedDate() const { return _receivedDate; }
    bool isReceived() const { return _received; }
    bool isLogged() const { return _logged; }
    bool deletedFromTrash() const { return _deletedFromTrash; }

    // Stores the mark and replaces the date: now when set, none when cleared.
    void setReceived(bool received);
    void setLogged(bool logged) { _logged = logged; }
    void setDeletedFromTrash(bool deleted) { _deletedFromTrash = deleted; }

    // UID, received date (or nil), then one "c" group each for the
    // deleted-from-Trash, received and logged marks.
    void encodeWithCoder(ZArchiver &coder) const override;
    // Version 3 and later as written; version 2 has an unused "c" before the
    // logged mark; version 1 and earlier end after the deleted-from-Trash
    // mark and count as received, not logged. Only the lowest bit of each
    // "c" counts. A UID that is not a string or a date that is not a date
    // raises NSInvalidUnarchiveOperationException.
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _UID;
    std::optional<ZDate> _receivedDate;
    bool _deletedFromTrash = false;
    bool _received = false;
    bool _logged = false;
};
