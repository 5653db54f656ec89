/*
 * Derives the program's names and version text from a bundle's info dictionary, with the process
 * name as the last resort. The fallbacks form a chain: the display name falls back to the
 * executable name, and that to the process name. The version text is built once from the main
 * bundle and also feeds the X-Mailer bytes.
 */
#include "Ostrel/core/ZApplicationIdentity.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include <cerrno>

namespace {

const QString executableKey = QStringLiteral("CFBundleExecutable");
const QString nameKey = QStringLiteral("CFBundleName");
const QString shortVersionKey = QStringLiteral("CFBundleShortVersionString");

QString nonEmptyString(const QVariant &value)
{
    // A value of another type, such as a number, counts as missing instead of being converted to
    // text.
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QString text = value.toString();
    // Empty becomes null, so callers need only isNull() to choose their fallback.
    return text.isEmpty() ? QString() : text;
}

QString processName()
{
    // applicationFilePath() needs an application object; before there is one, the C library's
    // short name of the process has to do.
    if (QCoreApplication::instance()) {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!name.isEmpty())
            return name;
    }
    return QString::fromLocal8Bit(program_invocation_short_name);
}

} // namespace

namespace ostrel {

QString executableName(const ZBundle &bundle)
{
    const QString name = nonEmptyString(bundle.infoDictionary().value(executableKey));
    return name.isNull() ? processName() : name;
}

QString displayName(const ZBundle &bundle)
{
    const QString name = nonEmptyString(bundle.objectForInfoDictionaryKey(nameKey));
    return name.isNull() ? executableName(bundle) : name;
}

QString productVersionString(const ZBundle &bundle)
{
    const QString name = executableName(bundle);
    const QString version = nonEmptyString(bundle.infoDictionary().value(shortVersionKey));
    if (version.isNull())
        return name;
    return zFormat("%@ version %@", name, version);
}

QByteArray xMailerHeaderData(const QString &versionText)
{
    QByteArray bytes;
    bytes.reserve(versionText.size());
    bool lossy = false;
    // UCS-4 turns a surrogate pair into one character, so an emoji gives one "?" and not two; "Zoë
    // 2" becomes "Zo? 2".
    for (const char32_t c : versionText.toUcs4()) {
        if (c < 0x80) {
            bytes.append(char(c));
        } else {
            bytes.append('?');
            lossy = true;
        }
    }
    if (lossy)
        ZLog("Could not convert X-Mailer string '%@'without losing some information.", versionText);
    return bytes;
}

} // namespace ostrel

QString ZApplicationExecutableName()
{
    const std::shared_ptr<ZBundle> main = ZBundle::mainBundle();
    return main ? ostrel::executableName(*main) : processName();
}

QString ZApplicationDisplayName()
{
    const std::shared_ptr<ZBundle> main = ZBundle::mainBundle();
    return main ? ostrel::displayName(*main) : processName();
}

QString ZProductVersionString()
{
    // A function-local static: the first calls may race (the send command
    // asks on its job thread) and still build the text once.
    static const QString text = [] {
        const std::shared_ptr<ZBundle> main = ZBundle::mainBundle();
        // Without a main bundle on the first call, the bare process name is kept for the rest of
        // the run.
        return main ? ostrel::productVersionString(*main) : processName();
    }();
    return text;
}

QByteArray ZXMailerHeaderData()
{
    return ostrel::xMailerHeaderData(ZProductVersionString());
}
