#pragma once
// Subjects as the message list and the composer compare them: the leading
// reply and forward prefixes ("Re:", "Fwd:", "Fw:", any case, each with the
// white space and line ends after it) and one leading bracketed tag
// ("[list]" or "(list)"). Pure functions; any thread.

#include <QString>
#include <QStringView>

#include "Platform/core/ZRange.h"

namespace ostrel {

// The range from the start covering every leading prefix and the blanks
// after each; ZRange::notFound() when the subject begins with none (an empty
// or null subject included).
ZRange subjectPrefixRange(const QString &subject);
// The subject after those prefixes, or the subject itself.
QString stringByRemovingSubjectPrefix(const QString &subject);
// The subject without one leading "[...]" or "(...)" tag and the blanks
// after it; the subject itself when it does not begin with one, or when
// the closing character is missing.
QString stringByRemovingTopBrackets(const QString &subject);
// The lengths of what the two functions above remove (0 for nothing), for
// callers that keep the subject and compare a view of its rest.
qsizetype subjectPrefixLength(QStringView subject);
qsizetype topBracketsLength(QStringView subject);

} // namespace ostrel
