#pragma once
// ZArgument: the argument list of one protocol command (atoms, numbers,
// nested lists, strings and literals) that writes itself after the command
// word. ZArgString decides from its bytes whether a string goes out bare,
// quoted or as a literal: the one place the string form is chosen. Used by
// the thread that builds and sends the command.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <variant>
#include <vector>

#include "Platform/runtime/ZObject.h"

class ZLiteral;
class ZProtocol;

class ZArgString : public ZObject {
    Z_OBJECT(ZArgString)
public:
    enum class Form { Bare, Quoted, QuotedEscaped, Literal };

    ZArgString() = default;
    static std::shared_ptr<ZArgString> initStringWithString(const QVariant &string);
    static std::shared_ptr<ZArgString> initAStringWithString(const QVariant &string);

    // The kept text or byte buffer.
    const QVariant &string() const { return _string; }
    bool isAString() const { return _isAString; }
    // The bytes to send: the buffer, or the UTF-8 of the text; null when nothing is kept.
    QByteArray data() const;
    // How bytes go to the server in string or astring form.
    static Form formForBytes(const QByteArray &bytes, bool isAString);
    void writeToStreamOfProtocol(ZProtocol &protocol) const;

private:
    bool _isAString = false;
    QVariant _string;
};

class ZArgument : public ZObject {
    Z_OBJECT(ZArgument)
public:
    ZArgument() = default;
    static std::shared_ptr<ZArgument> argument() { return std::make_shared<ZArgument>(); }

    // Written as its UTF-8 bytes, unquoted: only for the protocol's own words.
    // Raises NSInvalidArgumentException when writing an atom holding CR, LF or NUL.
    void addAtom(const QString &atom);
    void addInt(qint32 value) { addInteger(value); }
    void addInteger(qint64 value);
    void addLongLong(qint64 value) { addInteger(value); }
    // Null appends a new empty list.
    void addArgument(const std::shared_ptr<ZArgument> &list);
    // Appends the other list's items one by one.
    void appendArgument(const std::shared_ptr<ZArgument> &list);
    // A literal of these bytes; null appends an empty literal.
    void addLiteral(const QByteArray &bytes);
    void addLiteral(const std::shared_ptr<ZLiteral> &literal);
    // Outside values (names, flags, addresses): quoted or literal as needed.
    void addString(const QVariant &string);
    void addAString(const QVariant &string);
    void removeAllItems() { _items.clear(); }
    bool isEmpty() const { return _items.empty(); }

    // Raises NSInvalidArgumentException when an atom (here or nested) holds
    // CR, LF or NUL, before anything is written. The reason says which atom
    // and never holds its text (it may be a password).
    void checkAtoms() const;
    void writeToStreamOfProtocol(ZProtocol &protocol) const;

private:
    struct Atom {
        QString text;
    };
    using Item = std::variant<Atom, qint64, std::shared_ptr<ZArgument>, QByteArray,
                              std::shared_ptr<ZLiteral>, std::shared_ptr<ZArgString>>;
    std::vector<Item> _items;
};

// True when the text holds CR, LF or NUL (it could end a command line early).
bool zContainsLineBreakOrNul(const QString &text);
