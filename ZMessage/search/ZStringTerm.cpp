/*
 * Folds a match style into the comparison options and matches text by it. The constructor sets the
 * style bits, matchStyle reads them back and options strips them again; matchesString chooses the
 * comparison from the result. The archive holds the stored form unchanged, so decoding restores
 * the style without converting anything.
 */
#include "ZMessage/search/ZStringTerm.h"

#include <QStringList>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZBasic/text/ZRegexExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZStringTerm, ZSearchTerm, 0) {}

namespace {

constexpr ZStringCompareOptions beginsWithBits = NSAnchoredSearch;
constexpr ZStringCompareOptions endsWithBits = NSAnchoredSearch | NSBackwardsSearch;

} // namespace

ZStringTerm::ZStringTerm(const QString &pattern, qint64 matchStyle, ZStringCompareOptions options)
    : _pattern(pattern), _options(options)
{
    switch (matchStyle) {
    case BeginsWith:
        _options |= beginsWithBits;
        break;
    case EndsWith:
        _options |= endsWithBits;
        break;
    case Equals:
        _comparison = 1;
        break;
    case RegularExpression:
        _options |= regularExpressionBit;
        break;
    default:
        break;
    }
}

// The order of the tests matters: the equality flag wins over the option bits, and the anchored
// bit is tested before the backwards bit because begins-with and ends-with share it.
// NSBackwardsSearch alone is still Contains, and options then keeps it.
qint64 ZStringTerm::matchStyle() const
{
    if (_comparison)
        return Equals;
    if (_options & regularExpressionBit)
        return RegularExpression;
    if (!(_options & NSAnchoredSearch))
        return Contains;
    return (_options & NSBackwardsSearch) ? EndsWith : BeginsWith;
}

ZStringCompareOptions ZStringTerm::options() const
{
    switch (matchStyle()) {
    case BeginsWith:
        return _options & ~beginsWithBits;
    case EndsWith:
        return _options & ~endsWithBits;
    case RegularExpression:
        return _options & ~regularExpressionBit;
    default:
        return _options;
    }
}

bool ZStringTerm::matchesString(const QString &text) const
{
    // Only null is turned away here; an empty text or pattern still goes on to the comparison.
    if (text.isNull() || _pattern.isNull())
        return false;
    switch (matchStyle()) {
    case RegularExpression:
        // The style bit is this class's own mark and not a search option, so it is removed before
        // the search. The anchored and backwards bits stay in for the default case, where they do
        // the work of begins-with and ends-with.
        return zb::rangeOfPatternString(text, _pattern, _options & ~regularExpressionBit,
                                        ZRange(0, text.size()))
                   .location != ZNotFound;
    case Equals:
        return zStringsEqual(text, _pattern, _options);
    default:
        return zb::indexOfString(text, _pattern, _options) != ZNotFound;
    }
}

bool ZStringTerm::matchesAnyString(const QStringList &texts) const
{
    for (const QString &text : texts) {
        if (matchesString(text))
            return true;
    }
    return false;
}

bool ZStringTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    zb::subclassResponsibility(this, zsel("matchesMessage:"));
}

void ZStringTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeObject(QVariant(_pattern));
    // The regular expression mark is bit 31, so it still fits the 32 bits written.
    coder.encodeUnsignedInt(quint32(_options));
    coder.encodeChar(_comparison);
}

void ZStringTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    // The fields must be read in the order encodeWithCoder writes them: pattern, options, equality
    // flag.
    _pattern = zm::decodeTermString(coder, *this, "the pattern is not a string");
    _options = coder.decodeUnsignedInt();
    _comparison = coder.decodeChar();
}
