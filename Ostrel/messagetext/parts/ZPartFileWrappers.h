#pragma once
// MIME parts from file wrappers and file wrappers from parts: a message file
// becomes a message/rfc822 part, a regular file an attachment part (its
// type from the name, text/calendar for ".ics"; its Mac type, creator and
// hidden extension as x-mac parameters), a folder an inline
// multipart/x-folder, a symbolic link the part of what it points at; and
// back, with AppleDouble, AppleSingle and BinHex bodies giving the data
// fork with the resource fork and Finder information as file attributes.
//
// Folders are bounded both ways: maxFolderPartDepth levels and
// maxFolderPartEntries entries in all; what lies beyond is left out and
// logged. Names from mail stay as the mail has them in the wrappers'
// preferred names ("/" made ":"); ZFileWrapper::writeIntoFolder makes them
// safe when they reach the disk. Any thread, for parts and wrappers of one
// owner.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class ZBodyPart;
class ZFileWrapper;
class ZPart;

namespace ostrel {

inline constexpr int maxFolderPartDepth = 16;
inline constexpr int maxFolderPartEntries = 1000;

// The file attributes of the Mac type and creator codes (unsigned 32-bit
// numbers) and of the hidden extension (a bool).
extern const QString ZFileHFSTypeCodeAttribute;     // "NSFileHFSTypeCode"
extern const QString ZFileHFSCreatorCodeAttribute;  // "NSFileHFSCreatorCode"
extern const QString ZFileExtensionHiddenAttribute; // "NSFileExtensionHidden"

// A new body part of the wrapper, or null when the wrapper gives none.
std::shared_ptr<ZBodyPart> bodyPartWithFileWrapper(const ZFileWrapper &wrapper);
// Fills the part (new, owned by a shared pointer) from the wrapper: message
// file, regular file, folder, symbolic link, tested in that order. False,
// the part untouched, for anything else.
bool initWithFileWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper);

// A wrapper of the part's decoded body under the part's name ("Untitled"
// when none); null when the part gives none (a message part without a
// message, a folder part without a multipart).
std::shared_ptr<ZFileWrapper> fileWrapper(const std::shared_ptr<ZPart> &part);

// Turns enriched text into an HTML page; the viewer installs it at start-up
// so that a text/enriched or text/richtext part without a name is saved as
// "Rich Text Message.html". Any thread; null restores the raw text.
using EnrichedTextToHTML = std::function<QByteArray(const QString &text)>;
void setEnrichedTextToHTML(EnrichedTextToHTML render);

} // namespace ostrel
