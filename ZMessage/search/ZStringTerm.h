#pragma once
// ZStringTerm: matches a message when some text taken from it matches a
// pattern in one of five match styles. The base holds the pattern, the
// style and the string comparison options and does the matching
// (matchesString); each subclass says which texts of a message it tries,
// and a match of any one of them matches the message.
//
// The style is kept in the stored options, as the archives hold it:
// begins-with adds NSAnchoredSearch, ends-with NSAnchoredSearch and
// NSBackwardsSearch, a regular expression bit 31; equals sets the equality
// flag. Archived after the base's fields as "@" the pattern, "I" the low 32
// bits of the stored options, "c" the equality flag.
//
// Regular expressions run with the bounded search of ZBasic, so a user's
// pattern cannot hang a rule or a search; an invalid pattern, or one that
// runs past the search's retry limits, raises ZBRegexException out of
// matchesString and matchesMessage. Immutable; any thread.

#include <QString>

#include "Platform/text/ZSearchOptions.h"
#include "ZMessage/search/ZSearchTerm.h"

class ZStringTerm : public ZSearchTerm {
    Z_OBJECT(ZStringTerm)
public:
    // Match-style codes, as the rule files and the server searches use them;
    // any other code is taken as Contains.
    static constexpr qint64 Contains = 0;
    static constexpr qint64 BeginsWith = 1;
    static constexpr qint64 EndsWith = 2;
    static constexpr qint64 Equals = 3;
    static constexpr qint64 RegularExpression = 4;
    // The option bit that marks a regular expression.
    static constexpr ZStringCompareOptions regularExpressionBit = 0x80000000u;

    // A null pattern, style Contains, case-insensitive.
    ZStringTerm() : ZStringTerm(QString(), Contains) {}
    ZStringTerm(const QString &pattern, qint64 matchStyle,
                ZStringCompareOptions options = NSCaseInsensitiveSearch);

    const QString &pattern() const { return _pattern; }
    // The style the stored options and the equality flag say.
    qint64 matchStyle() const;
    // The options given, without the bits that encode the style.
    ZStringCompareOptions options() const;

    // Whether the text matches. A null text or a null pattern answers false;
    // Contains, BeginsWith and EndsWith need a non-empty match; Equals
    // compares the whole text under the options.
    bool matchesString(const QString &text) const;

    // Abstract: raises NSGenericException (subclassResponsibility).
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    // Whether one of the texts matches (null texts are passed over).
    bool matchesAnyString(const QStringList &texts) const;

private:
    QString _pattern;
    ZStringCompareOptions _options = 0;
    qint8 _comparison = 0;
};
