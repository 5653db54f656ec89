#pragma once
// Link detection in displayed text: URLs with a scheme, bare mail addresses
// and bare "www." host names become links (anchors) of a QTextDocument, with
// the viewer's link style. Positions and ranges are document positions (UTF-16
// units; a block break counts as one). Main thread only.

#include "Platform/core/ZRange.h"

#include <QStringList>
#include <limits>

class QTextCharFormat;
class QTextDocument;
class ZCharacterSet;

namespace zak {

// Where a URL stops: every character above U+007F, the controls, brackets,
// quotes and the space.
const ZCharacterSet &URLStopCharacterSet();
// Where the local part or the domain of a bare address stops.
const ZCharacterSet &addrspecStopCharacterSet();
// The ASCII brackets with their small and fullwidth forms.
const ZCharacterSet &leftRoundBracketCharacterSet();
const ZCharacterSet &rightRoundBracketCharacterSet();
const ZCharacterSet &leftCurlyBracketCharacterSet();
const ZCharacterSet &rightCurlyBracketCharacterSet();
const ZCharacterSet &leftSquareBracketCharacterSet();
const ZCharacterSet &rightSquareBracketCharacterSet();
const ZCharacterSet &leftAngleBracketCharacterSet();
const ZCharacterSet &rightAngleBracketCharacterSet();

enum class ZBareLinks { Skip, Include };

inline constexpr quint64 ZUnlimitedLinks = std::numeric_limits<quint64>::max();

// Links the URLs of the schemes (in list order) found in the range of the
// document, then, with ZBareLinks::Include, bare mail addresses (when the list
// holds "mailto") and bare "www." hosts (when it holds "http"). Text that is a
// link already is never linked again. At most maxNumberOfLinks links are
// added; all changes are one edit block. The style is merged over each link
// before its anchor; a value that makes no URL adds nothing. The range is
// clipped to the document.
void addURLLinksWithSchemes(QTextDocument *document, const QStringList &schemes, ZBareLinks bare,
                            const QTextCharFormat &style, ZRange range,
                            quint64 maxNumberOfLinks = ZUnlimitedLinks);

} // namespace zak
