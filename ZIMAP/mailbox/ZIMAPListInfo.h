#pragma once
// ZIMAPListInfo: one untagged LIST or LSUB line (RFC 3501 7.2.2): the
// mailbox's name attributes as bits, its hierarchy delimiter and its name
// (decoded from modified UTF-7). The parser never raises; a malformed line is
// logged ("*** LIST parse error: ...") and gives null. Immutable: any thread.

#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;

class ZIMAPListInfo : public ZObject {
    Z_OBJECT(ZIMAPListInfo)
public:
    // Name attributes (compared without regard to case); others are ignored.
    enum NameAttribute : qint64 {
        Noinferiors = 0x01,
        Noselect = 0x02,
        Marked = 0x04,
        Unmarked = 0x08,
        HasChildren = 0x10,
        HasNoChildren = 0x20,
        // Special-use marks (RFC 6154) the account reads its folder names from.
        Sent = 0x40,
        Drafts = 0x80,
    };

    ZIMAPListInfo() = default;
    ZIMAPListInfo(qint64 nameAttributes, char delimiter, const QString &name)
        : _nameAttributes(nameAttributes), _delimiter(delimiter), _name(name)
    {}
    // Cursor after the key: "(" attributes ")" delimiter name.
    static std::shared_ptr<ZIMAPListInfo> initWithResponse(ZIMAPResponse *response);

    qint64 nameAttributes() const { return _nameAttributes; }
    // 0 for NIL or an empty string.
    char delimiter() const { return _delimiter; }
    // Null when the delimiter is 0.
    QString delimiterString() const;
    // Null when the line had none.
    const QString &name() const { return _name; }
    QString description() const override;

private:
    qint64 _nameAttributes = 0;
    char _delimiter = 0;
    QString _name;
};

namespace zimap {
// The delimiter of a LIST or NAMESPACE reply at the cursor (spaces first): a
// quoted byte (a backslash escaping it; "" for none) or NIL (any case), which
// gives 0. False for anything else, logging "*** <what> parse error: expected
// NIL, got <atom>".
bool readDelimiter(ZIMAPResponse &response, char &delimiter, const char *what);
} // namespace zimap
