#pragma once
// ZIMAPBodyStructure: one node of the part tree a BODYSTRUCTURE (or the
// non-extensible BODY) FETCH data item describes (RFC 3501 7.4.2): a
// multipart node with its children, a single part, or a message/rfc822 part
// with the enclosed message's envelope and structure. Nodes own their
// children; a child's parent is a weak reference. Parsing never raises: a
// malformed node is logged ("*** BODYSTRUCTURE parse error: ...") and the
// whole structure is left out; structures and extension lists nest at most
// ZIMAPMaxNestingDepth deep. Immutable once parsed: any thread may read it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "Platform/runtime/ZObject.h"

class ZIMAPEnvelope;
class ZIMAPResponse;
class ZMimeParameterList;

class ZIMAPBodyStructure : public ZObject {
    Z_OBJECT(ZIMAPBodyStructure)
public:
    using Ref = std::shared_ptr<ZIMAPBodyStructure>;

    ZIMAPBodyStructure();
    ~ZIMAPBodyStructure() override;

    static QString dataItemName() { return QStringLiteral("BODYSTRUCTURE"); }
    // Reads a node at the cursor; "BODY" or "BODYSTRUCTURE" may stand first.
    static Ref initWithResponse(ZIMAPResponse *response);

    Ref parent() const { return _parent.lock(); }
    void setParent(const Ref &parent) { _parent = parent; }

    // "multipart" for a multipart node; a single part without a type is
    // application/octet-stream.
    const QString &type() const { return _type; }
    const QString &subtype() const { return _subtype; }
    // Null for NIL.
    const std::shared_ptr<ZMimeParameterList> &parameterList() const { return _parameterList; }
    // Raw bytes; null when absent.
    const QByteArray &ID() const { return _ID; }
    const QByteArray &desc() const { return _desc; }
    const QByteArray &encoding() const { return _encoding; }
    // Octets; -1 when absent.
    qint64 size() const { return _size; }
    // The enclosed message's envelope of a message/rfc822 part; else null.
    const std::shared_ptr<ZIMAPEnvelope> &envelope() const { return _envelope; }
    // A multipart node's parts in order; a message/rfc822 part's one enclosed
    // structure; empty otherwise.
    const QList<Ref> &bodies() const { return _bodies; }
    // Lines; -1 when absent.
    qint64 lines() const { return _lines; }
    const QByteArray &MD5() const { return _MD5; }
    // Null when absent.
    const QString &disposition() const { return _disposition; }
    const std::shared_ptr<ZMimeParameterList> &dispositionParameterList() const
    {
        return _dispositionParameterList;
    }
    const std::optional<QStringList> &languages() const { return _languages; }
    bool isMultipart() const { return _multipart; }

    // The node in IMAP syntax, "BODYSTRUCTURE (...)" when the text it was
    // read from named that item, else the bare list.
    QString description() const override;

private:
    friend class ZBodyStructureReader;
    QString listText() const;

    std::weak_ptr<ZIMAPBodyStructure> _parent;
    QString _type;
    QString _subtype;
    std::shared_ptr<ZMimeParameterList> _parameterList;
    QByteArray _ID;
    QByteArray _desc;
    QByteArray _encoding;
    qint64 _size = -1;
    std::shared_ptr<ZIMAPEnvelope> _envelope;
    QList<Ref> _bodies;
    qint64 _lines = -1;
    QByteArray _MD5;
    QString _disposition;
    std::shared_ptr<ZMimeParameterList> _dispositionParameterList;
    std::optional<QStringList> _languages;
    bool _multipart = false;
    bool _bodyStructure = false;
};
