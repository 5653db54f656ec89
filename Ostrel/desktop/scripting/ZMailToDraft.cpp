/*
 * Turns the text of a mailto URL into a draft: it is escaped, parsed, and its fields are then
 * sorted into the draft by lower-cased name. Each value is cleaned before it is used or split into
 * addresses. A refused text gives a result with an error number and no draft; otherwise the number
 * stays 0 and the draft is set.
 */
#include "Ostrel/desktop/scripting/ZMailToDraft.h"

#include "Platform/core/ZLog.h"
#include "Platform/core/ZURL.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZMailToURL.h"

#include <QFileInfo>

namespace {

QString mailToCleanValue(QString value)
{
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    value.remove(QChar(0));
    return value;
}

QStringList mailToAddressTexts(const QString &text)
{
    QStringList texts;
    // The address list may hold null entries; they are skipped, so each text comes from a parsed
    // address.
    for (const auto &address : ZInetAddress::addressesWithString(text))
        if (address)
            texts << address->string();
    return texts;
}

} // namespace

namespace ostrel {

ZMailToResult mailToDraft(const QString &urlText, const QStringList &attaching)
{
    ZMailToResult result;
    // Only a null text counts as no URL given; an empty one goes on to the parsing below.
    if (urlText.isNull()) {
        result.errorNumber = -1715;
        result.errorText = QStringLiteral("NO URL to open was specified");
        return result;
    }
    QString escaped = urlText;
    // Only the copy is escaped, so the error text below quotes the URL as it was given.
    escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
    const ZURL url = ZURL::fromString(escaped);
    QString mailTo;
    zm::ZMailToHeaders fields;
    if (url.isNull() || !zm::isMailToURL(url) || !zm::getMailTo(url, &mailTo, &fields)) {
        result.errorNumber = -30773;
        result.errorText =
            QStringLiteral("URL '%1' format is invalid: must be fully qualified (mailto: [to] [headers])").arg(urlText);
        return result;
    }
    ZMailToDraft draft;
    // The recipients before the fields come first in the list; "to" fields append after them.
    draft.to = mailToAddressTexts(mailToCleanValue(mailTo));
    for (const auto &[name, rawValue] : std::as_const(fields)) {
        const QString value = mailToCleanValue(rawValue);
        const QString key = name.toLower();
        // The body is tested before the check for an empty value: an empty "body" field gives a
        // body that is set but empty, unlike a URL without one. Other empty fields are skipped, so
        // an empty "subject" does not wipe out an earlier one.
        if (key == QLatin1String("body"))
            draft.body = value;
        else if (value.isEmpty())
            continue;
        else if (key == QLatin1String("to"))
            draft.to << mailToAddressTexts(value);
        else if (key == QLatin1String("cc"))
            draft.cc << mailToAddressTexts(value);
        else if (key == QLatin1String("bcc"))
            draft.bcc << mailToAddressTexts(value);
        else if (key == QLatin1String("subject"))
            draft.subject = value;
        else if (key == QLatin1String("in-reply-to"))
            draft.headers.append({QStringLiteral("In-Reply-To"), value});
        else if (key == QLatin1String("references"))
            draft.headers.append({QStringLiteral("References"), value});
        else if (key == QLatin1String("keywords"))
            draft.headers.append({QStringLiteral("Keywords"), value});
        else
            ZLog("mailto: the field '%@' is not taken", mailToCleanValue(name));
    }
    // QFileInfo::absoluteFilePath() only joins the working folder: no disk access.
    for (const QString &path : attaching)
        draft.attachments << (path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    result.draft = std::move(draft);
    return result;
}

} // namespace ostrel
