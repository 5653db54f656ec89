/*
 * Collects the arguments of a protocol command in order and writes them to the protocol's output
 * stream, separated by single spaces. The add methods only store items; a string keeps its value
 * until writing, when data yields its bytes and formForBytes picks the form from them. Literals
 * are announced through the protocol before their bytes follow, so writing needs the protocol and
 * not just its stream. checkAtoms is a separate pass that writes nothing and belongs before
 * writeToStreamOfProtocol, which sends atoms as they are.
 */
#include "ZMessage/service/ZArgument.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZStream.h"
#include "ZMessage/service/ZLiteral.h"
#include "ZMessage/service/ZProtocol.h"

Z_DEFINE_CLASS(ZArgString, ZObject, 0) {}
Z_DEFINE_CLASS(ZArgument, ZObject, 0) {}

namespace {
// Longer strings always go as literals.
constexpr qsizetype maxInlineStringBytes = 1024;

// The length has to be announced first and must equal the number of bytes that follow.
void writeLiteralBytes(ZProtocol &protocol, const QByteArray &bytes)
{
    protocol.startLiteralOfLength(quint64(bytes.size()));
    protocol.outputStream()->writeData(bytes);
}

void writeQuoted(ZStream &out, const QByteArray &bytes, bool escape)
{
    QByteArray quoted;
    quoted.reserve(bytes.size() + 2);
    quoted.append('"');
    for (char c : bytes) {
        // A quote or backslash gets a backslash before it, so the three bytes a"b go out as
        // "a\"b". The reserved size covers only the two outer quotes, and the buffer grows for
        // escapes.
        if (escape && (c == '"' || c == '\\'))
            quoted.append('\\');
        quoted.append(c);
    }
    quoted.append('"');
    out.writeData(quoted);
}
} // namespace

bool zContainsLineBreakOrNul(const QString &text)
{
    for (QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    return false;
}

std::shared_ptr<ZArgString> ZArgString::initStringWithString(const QVariant &string)
{
    auto s = std::make_shared<ZArgString>();
    s->_string = string;
    return s;
}

std::shared_ptr<ZArgString> ZArgString::initAStringWithString(const QVariant &string)
{
    auto s = initStringWithString(string);
    s->_isAString = true;
    return s;
}

// A byte buffer goes out as it is and text as UTF-8; a value of another kind is formatted as text
// first.
QByteArray ZArgString::data() const
{
    if (!_string.isValid())
        return QByteArray();
    if (_string.typeId() == QMetaType::QByteArray)
        return _string.toByteArray();
    if (_string.typeId() == QMetaType::QString)
        return _string.toString().toUtf8();
    return zFormat("%@", _string).toUtf8();
}

// Picks the strictest form that a byte calls for. As an astring, INBOX goes bare, My Box is
// quoted, a"b is quoted with an escape, and a letter such as é, two bytes above 0x7F in UTF-8,
// makes the whole string a literal.
ZArgString::Form ZArgString::formForBytes(const QByteArray &b, bool isAString)
{
    // Counts bytes and not characters: 1024 bytes may still go inline, 1025 may not.
    if (b.size() > maxInlineStringBytes)
        return Form::Literal;
    bool needsEscape = false, needsQuotes = false;
    for (char ch : b) {
        // Plain char may be signed, and the test for 0x80 and above would then never hold.
        const quint8 c = quint8(ch);
        if (c == 0 || c == '\r' || c == '\n' || c >= 0x80)
            return Form::Literal;
        if (c == '"' || c == '\\')
            needsEscape = true;
        else if (c < 0x21 || c == 0x7F || c == '%' || c == '(' || c == ')' || c == '*' || c == '{')
            needsQuotes = true;
    }
    // Tested before the plain quotes because the escaped form is quoted as well, so it also covers
    // a string that needs both.
    if (needsEscape)
        return Form::QuotedEscaped;
    // Only an astring may go bare, and an empty one needs its quotes or nothing would mark its
    // place.
    if (needsQuotes || b.isEmpty() || !isAString)
        return Form::Quoted;
    return Form::Bare;
}

void ZArgString::writeToStreamOfProtocol(ZProtocol &protocol) const
{
    const QByteArray bytes = data();
    ZStream &out = *protocol.outputStream();
    switch (formForBytes(bytes, _isAString)) {
    case Form::Literal:
        writeLiteralBytes(protocol, bytes);
        break;
    case Form::QuotedEscaped:
        writeQuoted(out, bytes, true);
        break;
    case Form::Quoted:
        writeQuoted(out, bytes, false);
        break;
    case Form::Bare:
        out.writeData(bytes);
        break;
    }
}

void ZArgument::addAtom(const QString &atom)
{
    _items.emplace_back(Atom{atom.isNull() ? QStringLiteral("") : atom});
}

void ZArgument::addInteger(qint64 value)
{
    _items.emplace_back(value);
}

void ZArgument::addArgument(const std::shared_ptr<ZArgument> &list)
{
    // The list is shared and not copied, so items added to it later are written too.
    _items.emplace_back(list ? list : std::make_shared<ZArgument>());
}

void ZArgument::appendArgument(const std::shared_ptr<ZArgument> &list)
{
    // Appending a list to itself would grow the vector while the loop walks it, which invalidates
    // the iteration.
    if (!list || list.get() == this)
        return;
    for (const Item &item : list->_items)
        _items.push_back(item);
}

void ZArgument::addLiteral(const QByteArray &bytes)
{
    _items.emplace_back(bytes.isNull() ? QByteArray("") : bytes);
}

void ZArgument::addLiteral(const std::shared_ptr<ZLiteral> &literal)
{
    if (literal)
        _items.emplace_back(literal);
    else
        addLiteral(QByteArray());
}

void ZArgument::addString(const QVariant &string)
{
    _items.emplace_back(ZArgString::initStringWithString(string));
}

void ZArgument::addAString(const QVariant &string)
{
    _items.emplace_back(ZArgString::initAStringWithString(string));
}

void ZArgument::checkAtoms() const
{
    // Which item, never what it holds: the atom may be a password.
    qint64 number = 0;
    // The number counts items of every kind and starts again in each nested list, so it gives the
    // atom's position in its innermost list: an atom after one integer is reported as 2.
    for (const Item &item : _items) {
        ++number;
        if (const Atom *atom = std::get_if<Atom>(&item)) {
            if (zContainsLineBreakOrNul(atom->text))
                ZException::raise(NSInvalidArgumentException,
                                  "-[ZArgument writeToStreamOfProtocol:]: atom %ld of the argument holds a "
                                  "line break or NUL",
                                  number);
        } else if (const auto *nested = std::get_if<std::shared_ptr<ZArgument>>(&item)) {
            (*nested)->checkAtoms();
        }
    }
}

void ZArgument::writeToStreamOfProtocol(ZProtocol &protocol) const
{
    ZStream &out = *protocol.outputStream();
    bool first = true;
    // An atom A, the number 5 and a list holding B come out as A 5 (B); an empty nested list still
    // writes its brackets.
    for (const Item &item : _items) {
        if (!first)
            out.writeBytes(" ", 1);
        first = false;
        if (const Atom *atom = std::get_if<Atom>(&item)) {
            out.writeData(atom->text.toUtf8());
        } else if (const qint64 *number = std::get_if<qint64>(&item)) {
            out.writeData(QByteArray::number(*number));
        } else if (const auto *nested = std::get_if<std::shared_ptr<ZArgument>>(&item)) {
            out.writeBytes("(", 1);
            (*nested)->writeToStreamOfProtocol(protocol);
            out.writeBytes(")", 1);
        } else if (const QByteArray *bytes = std::get_if<QByteArray>(&item)) {
            writeLiteralBytes(protocol, *bytes);
        } else if (const auto *literal = std::get_if<std::shared_ptr<ZLiteral>>(&item)) {
            // The literal's length must match what its writeToStream puts out, since the length is
            // announced before the content.
            protocol.startLiteralOfLength((*literal)->length());
            (*literal)->writeToStream(out);
        } else if (const auto *string = std::get_if<std::shared_ptr<ZArgString>>(&item)) {
            (*string)->writeToStreamOfProtocol(protocol);
        }
    }
}
