/*
 * Measures what may be dropped from the front of a subject, then cuts it off. The two length
 * functions scan a view without copying, and the functions that return a range or a string are
 * thin wrappers around them. Both scans end with the same skipping of blanks, so a length takes in
 * the white space after what it matched. A length of 0 means there is nothing to remove.
 */
#include "Ostrel/messagetext/text/ZSubjectPrefixes.h"

#include "Platform/text/ZCharacterSet.h"

namespace ostrel {

namespace {

// The length of the literal at position, compared without regard to case
// (ASCII only: the prefixes are ASCII); 0 when it does not match there.
qint64 subjectLiteralLengthAt(QStringView text, qint64 position, QLatin1StringView literal)
{
    // Turns down a literal that would run past the end, so the loop below can index the text
    // without further checks.
    if (position + literal.size() > text.size())
        return 0;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const char16_t unit = text.at(position + i).unicode();
        // Only the text is lowered, so the literals passed in must be lower case already.
        const char16_t lower = (unit >= u'A' && unit <= u'Z') ? char16_t(unit + 32) : unit;
        if (lower != char16_t(literal.at(i).unicode()))
            return 0;
    }
    return literal.size();
}

qint64 skipSubjectBlanks(QStringView text, qint64 position)
{
    const ZCharacterSet &blanks = ZCharacterSet::whitespaceAndNewlineCharacterSet();
    while (position < text.size() && blanks.characterIsMember(text.at(position).unicode()))
        ++position;
    return position;
}

} // namespace

ZRange subjectPrefixRange(const QString &subject)
{
    const qsizetype length = subjectPrefixLength(subject);
    return length == 0 ? ZRange::notFound() : ZRange(0, length);
}

qsizetype subjectPrefixLength(QStringView subject)
{
    qint64 position = 0;
    // Each round takes one prefix and the blanks after it. For "Re: FW: Hi" the position goes from
    // 0 to 4 to 8, where "H" matches no case and 8 is returned.
    for (;;) {
        if (position >= subject.size())
            break;
        qint64 matched = 0;
        switch (subject.at(position).unicode()) {
        case u'R':
        case u'r':
            matched = subjectLiteralLengthAt(subject, position, QLatin1StringView("re:"));
            break;
        case u'F':
        case u'f':
            matched = subjectLiteralLengthAt(subject, position, QLatin1StringView("fwd:"));
            if (matched == 0)
                matched = subjectLiteralLengthAt(subject, position, QLatin1StringView("fw:"));
            break;
        default:
            break;
        }
        if (matched == 0)
            break;
        position = skipSubjectBlanks(subject, position + matched);
    }
    return position;
}

QString stringByRemovingSubjectPrefix(const QString &subject)
{
    const ZRange range = subjectPrefixRange(subject);
    if (range.isNotFound())
        return subject;
    return subject.mid(range.location + range.length);
}

QString stringByRemovingTopBrackets(const QString &subject)
{
    const qsizetype length = topBracketsLength(subject);
    return length == 0 ? subject : subject.mid(length);
}

qsizetype topBracketsLength(QStringView subject)
{
    if (subject.isEmpty())
        return 0;
    char16_t closing = 0;
    switch (subject.at(0).unicode()) {
    case u'[': closing = u']'; break;
    case u'(': closing = u')'; break;
    default: return 0;
    }
    // The first closing character ends the tag, with no count of nested ones. In "[list] Hi" it is
    // found at 5, and skipping the blank gives 7.
    const qsizetype end = subject.indexOf(QChar(closing), 1);
    if (end < 0)
        return 0;
    return skipSubjectBlanks(subject, end + 1);
}

} // namespace ostrel
