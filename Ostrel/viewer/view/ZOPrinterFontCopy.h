#pragma once
// Text set in the printer font for a printed message: one family and size
// over the whole text, bold and italic kept where the family has them,
// everything else (colours, links, attachments, images) as it was. Main
// thread.

#include <memory>

class QFont;
class QTextDocument;

namespace ostrel {

std::unique_ptr<QTextDocument> ZOCopyInPrinterFont(const QTextDocument &text, const QFont &font);
// Gives the copy the images the text shows (a copy does not load them: the
// text's view decides what may load).
void copyImageResources(const QTextDocument &from, QTextDocument *to);

} // namespace ostrel
