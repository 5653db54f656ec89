#pragma once
// The compound search terms: targets of one criteria row that no single
// term class stands for, stored as an or-term or and-term of a fixed shape.
// The builders make them; the recognisers find them again in a stored rule,
// so an editor can show one row instead of a nested list. Recognisers
// answer false for any other shape and never raise. No state; any thread.

#include <QString>
#include <memory>

class ZAndTerm;
class ZObject;
class ZOrTerm;

namespace ostrel {

// Any recipient matches the pattern: the or-term of three recipient-string
// terms for To, Cc and Bcc, in that order, case-insensitive, with the match
// style of ZStringTerm (0 contains ... 4 regular expression).
std::shared_ptr<ZOrTerm> anyRecipientStringTermWithPattern(const QString &pattern, qint64 matchStyle);
// Any recipient is in the address book's group (null: anywhere in the
// address book): the or-term of three address-book recipient terms for To,
// Cc and Bcc, in that order.
std::shared_ptr<ZOrTerm> anyRecipientABTermWithGroup(const std::shared_ptr<ZObject> &group);

// Two sent-date terms, each with a fixed date (not a time difference); the
// comparison types are not looked at.
bool isSentDateTerm(const ZAndTerm &term);
// A header term on "*" (any header) then a body term, with equal patterns,
// match styles and compare options.
bool isAnywhereTerm(const ZOrTerm &term);
// The shape anyRecipientStringTermWithPattern makes, with the same
// pattern, match style and compare options in all three.
bool isAnyRecipientStringTerm(const ZOrTerm &term);
// The shape anyRecipientABTermWithGroup makes: the three terms' groups are
// one group (the same object, or equal), or all none, and they keep the
// same group identifier and name.
bool isAnyRecipientABTerm(const ZOrTerm &term);

} // namespace ostrel
