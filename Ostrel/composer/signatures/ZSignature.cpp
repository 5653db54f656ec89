/*
 * Implements signatures as values whose edits are new objects. The copy methods decide what
 * happens to the identifier: an edit carries it over, a plain copy drops it, and the manager's
 * copy sets it. Equality and hash rest on that identifier alone, so an edited signature still
 * equals the one it came from although its name or text differs. Line ends are converted when
 * contents are read, while copies and the archive carry the text as stored.
 */
#include "Ostrel/composer/signatures/ZSignature.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZFormat.h"

#include <QHashFunctions>

const QString ZSignatureNameDidChangeNotification = QStringLiteral("ZSignatureNameDidChangeNotification");

Z_DEFINE_CLASS(ZSignature, ZObject, 0) {}

namespace ostrel {

// A CR LF pair is taken as one line end by stepping over its LF, so "a\r\n\rb" becomes "a\n\nb".
// Null stays null, which lets callers tell missing contents from text.
QString textWithLineFeeds(const QString &text)
{
    if (text.isNull()) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            out += QLatin1Char('\n');
        } else if (c == QChar(0x2028) || c == QChar(0x2029)) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace ostrel

ZSignature::ZSignature(const QString &name, const QString &contents) : _name(name), _contents(contents) {}

std::shared_ptr<ZSignature> ZSignature::signatureWithName(const QString &name, const QString &contents)
{
    return std::make_shared<ZSignature>(name, contents);
}

QString ZSignature::contents() const
{
    return ostrel::textWithLineFeeds(_contents);
}

// Without an identifier the duplicate does not equal its source, and it gets one of its own when
// inserted into the list.
std::shared_ptr<ZSignature> ZSignature::copy() const
{
    return std::make_shared<ZSignature>(_name, _contents);
}

std::shared_ptr<ZSignature> ZSignature::copyWithName(const QString &name) const
{
    auto edited = std::make_shared<ZSignature>(name, _contents);
    edited->_identifier = _identifier;
    return edited;
}

std::shared_ptr<ZSignature> ZSignature::copyWithContents(const QString &contents) const
{
    auto edited = std::make_shared<ZSignature>(_name, contents);
    edited->_identifier = _identifier;
    return edited;
}

std::shared_ptr<ZSignature> ZSignature::copyWithIdentifier(const QString &identifier) const
{
    auto stored = std::make_shared<ZSignature>(_name, _contents);
    stored->_identifier = identifier;
    return stored;
}

// The null tests matter because two null strings compare equal: without them all signatures not
// yet listed would count as the same one.
bool ZSignature::isEqual(const ZObject &other) const
{
    if (&other == this) return true;
    const auto *signature = dynamic_cast<const ZSignature *>(&other);
    return signature && !_identifier.isNull() && !signature->_identifier.isNull() &&
           signature->_identifier == _identifier;
}

// Must follow isEqual: equal identifiers give equal hashes, whatever the name or contents.
size_t ZSignature::hash() const
{
    return _identifier.isNull() ? ZObject::hash() : qHash(_identifier);
}

QString ZSignature::description() const
{
    return zFormat("<ZSignature %@ \"%@\">", _identifier, _name);
}

// The order of these three objects is the file format, and initWithCoder reads them back by
// position.
void ZSignature::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeObject(QVariant(_identifier));
    coder.encodeObject(QVariant(_name));
    coder.encodeObject(QVariant(_contents));
}

void ZSignature::initWithCoder(ZUnarchiver &coder)
{
    const QVariant identifier = coder.decodeObject();
    const QVariant name = coder.decodeObject();
    const QVariant contents = coder.decodeObject();
    // The type test comes first because toString would also turn a number into text; a value of
    // another type becomes a null string instead.
    auto text = [](const QVariant &v) {
        return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
    };
    _identifier = text(identifier);
    _name = text(name);
    // Attributed contents arrive as their characters; anything else is no
    // contents.
    _contents = text(contents);
}
