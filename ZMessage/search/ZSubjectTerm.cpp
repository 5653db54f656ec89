/*
 * Matches the subject, the replied-to ID or the message ID by handing one text of the message to
 * the inherited matchesString, which also answers false when that text is null. The factories of
 * the two ID terms fix the style and options, while the subject factory takes the style from its
 * caller and keeps the default options.
 */
#include "ZMessage/search/ZSubjectTerm.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZSubjectTerm, ZStringTerm, 0) {}
Z_DEFINE_CLASS(ZInReplyToTerm, ZStringTerm, 0) {}
Z_DEFINE_CLASS(ZMessageIDTerm, ZStringTerm, 0) {}

namespace {

constexpr ZStringCompareOptions messageIDOptions = NSCaseInsensitiveSearch | NSLiteralSearch;

} // namespace

std::shared_ptr<ZSubjectTerm> ZSubjectTerm::termWithPattern(const QString &pattern,
                                                            qint64 matchStyle)
{
    return std::make_shared<ZSubjectTerm>(pattern, matchStyle);
}

bool ZSubjectTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesString(message->subject());
}

std::shared_ptr<ZInReplyToTerm> ZInReplyToTerm::termWithPattern(const QString &pattern)
{
    return std::make_shared<ZInReplyToTerm>(pattern, Equals, messageIDOptions);
}

bool ZInReplyToTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message)
        return false;
    QString id = message->inReplyTo();
    // Only a null In-Reply-To gives way to the references; an empty one is kept. References of a
    // and b yield b.
    if (id.isNull()) {
        const std::optional<QStringList> references = message->references();
        if (references && !references->isEmpty())
            id = references->last();
    }
    return matchesString(id);
}

std::shared_ptr<ZMessageIDTerm> ZMessageIDTerm::termWithPattern(const QString &pattern)
{
    // Contains finds the pattern even with other characters around it, such as angle brackets.
    return std::make_shared<ZMessageIDTerm>(pattern, Contains, messageIDOptions);
}

bool ZMessageIDTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesString(message->messageID());
}
