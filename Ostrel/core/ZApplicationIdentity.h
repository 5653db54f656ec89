#pragma once
// The program's names and version as its main bundle states them: the
// executable name (which also names the data folder and the temporary
// folder), the display name shown on the desktop, the product version text
// and the X-Mailer bytes of outgoing mail. Any thread.

#include <QByteArray>
#include <QString>

class ZBundle;

// "CFBundleExecutable" of the main bundle when present and not empty, else
// the process name.
QString ZApplicationExecutableName();
// The localized "CFBundleName" of the main bundle (else the plain one) when
// present and not empty, else ZApplicationExecutableName().
QString ZApplicationDisplayName();
// "<executable name> version <CFBundleShortVersionString>", or the
// executable name alone when the bundle has no version. Built on the first
// call, which may come from several threads at once, and kept.
QString ZProductVersionString();
// The product version text as ASCII bytes, the value of the X-Mailer header.
// A text that is not plain ASCII is logged on every call and each character
// outside ASCII becomes "?".
QByteArray ZXMailerHeaderData();

namespace ostrel {

// The answers above for any bundle; the functions above ask the main bundle.
QString executableName(const ZBundle &bundle);
QString displayName(const ZBundle &bundle);
QString productVersionString(const ZBundle &bundle);
// The ASCII bytes of a version text, logged and made lossy as above.
QByteArray xMailerHeaderData(const QString &versionText);

} // namespace ostrel
