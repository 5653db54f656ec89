#pragma once
// The answer of the NAMESPACE command (RFC 2342): ZIMAPNamespaces holds the
// personal, other users' and shared namespaces, each a list of
// ZIMAPNamespace (a prefix and a hierarchy delimiter), and tells which
// namespace a mailbox name falls under. Both read the NAMESPACE syntax and a
// property-list form (arrays of texts, "NIL" for what is absent) and write
// it. Parsing never raises: a malformed category is logged ("*** Namespace
// parse error: ...") and is absent. Immutable: any thread.

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;

class ZIMAPNamespace : public ZObject {
    Z_OBJECT(ZIMAPNamespace)
public:
    using Ref = std::shared_ptr<ZIMAPNamespace>;

    ZIMAPNamespace() = default;
    ZIMAPNamespace(const QString &prefix, char delimiter) : _prefix(prefix), _delimiter(delimiter) {}
    // One "(" prefix delimiter [extensions] ")" at the cursor.
    static Ref initWithResponse(ZIMAPResponse *response);
    // [prefix, delimiter] texts, "NIL" for either absent; null when the
    // value is no list.
    static Ref initWithPropertyList(const QVariant &propertyList);

    // Decoded from modified UTF-7; null when absent.
    const QString &prefix() const { return _prefix; }
    // 0 for none.
    char delimiter() const { return _delimiter; }
    QString delimiterString() const;
    QVariant propertyList() const;
    QString description() const override;

private:
    QString _prefix;
    char _delimiter = 0;
};

class ZIMAPNamespaces : public ZObject {
    Z_OBJECT(ZIMAPNamespaces)
public:
    using List = std::optional<QList<ZIMAPNamespace::Ref>>;

    ZIMAPNamespaces() = default;
    ZIMAPNamespaces(const List &personal, const List &otherUsers, const List &shared)
        : _personal(personal), _otherUsers(otherUsers), _shared(shared)
    {}
    // Cursor after the key: three categories, each NIL or "(" namespaces ")".
    static std::shared_ptr<ZIMAPNamespaces> initWithResponse(ZIMAPResponse *response);
    // [personal, other users, shared]; each "NIL" or a list of namespace
    // forms (entries that form no namespace are skipped). Null when the value
    // is no list.
    static std::shared_ptr<ZIMAPNamespaces> initWithPropertyList(const QVariant &propertyList);

    // Nothing when the server sent NIL or the category did not parse.
    const List &personalNamespaces() const { return _personal; }
    const List &otherUsersNamespaces() const { return _otherUsers; }
    const List &sharedNamespaces() const { return _shared; }

    // The namespace a mailbox name falls under: the first (personal, then
    // other users', then shared) whose prefix begins the name, or whose
    // prefix is the name followed by the delimiter ("INBOX." takes INBOX);
    // else the first with an empty prefix. For an empty or null name, the
    // first whose prefix equals it. Null when none.
    ZIMAPNamespace::Ref namespaceForName(const QString &name) const;

    QVariant propertyList() const;
    QString description() const override;

private:
    List _personal;
    List _otherUsers;
    List _shared;
};
