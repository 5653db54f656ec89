/*
 * Picks the images shown in a message row from its flags and its priority. The choice yields only
 * a name, with a null string for no image, and listImage() turns that name into an icon as a
 * separate step. A row shows one status image at a time, so the order of the tests is the order of
 * importance.
 */
#include "Ostrel/mainwindow/rows/ZMessageRowImages.h"

#include "Ostrel/core/ZFlagsExtensions.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZMessage/mime/ZFlags.h"

const QString ZImageFlagged = QStringLiteral("Flagged");
const QString ZImageHighestPriority = QStringLiteral("HighestPriority");
const QString ZImageHighPriority = QStringLiteral("HighPriority");
const QString ZImageLowPriority = QStringLiteral("LowPriority");
const QString ZImageLowestPriority = QStringLiteral("LowestPriority");
const QString ZImageDelete = QStringLiteral("Delete");
const QString ZImageReceptionAndDeletionReservation =
    QStringLiteral("ReceptionAndDeletionReservation");
const QString ZImageReceptionReservation = QStringLiteral("ReceptionReservation");
const QString ZImageReceived = QStringLiteral("Received");
const QString ZImageReceivedSelected = QStringLiteral("ReceivedSelected");
const QString ZImageJunkSmall = QStringLiteral("JunkSmall");
const QString ZImageTemplate = QStringLiteral("Template");
const QString ZImageDraft = QStringLiteral("Draft");
const QString ZImageUnread = QStringLiteral("Unread");
const QString ZImageReplied = QStringLiteral("Replied");
const QString ZImageRepliedSelected = QStringLiteral("RepliedSelected");
const QString ZImageForwarded = QStringLiteral("Forwarded");
const QString ZImageForwardedSelected = QStringLiteral("ForwardedSelected");
const QString ZImageRedirected = QStringLiteral("Redirected");
const QString ZImageRedirectedSelected = QStringLiteral("RedirectedSelected");

// The first match wins. Deletion comes before everything else, and a removed row needs no flags at
// all, which is why it is tested before the null check.
QString ZMessageRowImages::statusImageForFlags(const ZFlags *flags, bool removed, bool remote,
                                               bool selected)
{
    if (removed) return ZImageDelete;
    if (!flags) return QString();
    if (flags->containsSystemFlags(ZFlags::Deleted)) return ZImageDelete;
    const auto has = [flags](const QString &name) { return flags->containsUserFlag(name); };
    // Every path in this branch returns, so a remote message never reaches the tests for drafts,
    // unread or replied mail.
    if (remote) {
        if (flags->numberOfUserFlags() == 0) return QString();
        // Both reservations are read before either is tested, as the two together have a combined
        // image. Testing one alone first would hide the other.
        const bool reception = has(ZUserFlagReceptionReservation);
        const bool deletion = has(ZUserFlagDeletionReservation);
        if (reception && deletion) return ZImageReceptionAndDeletionReservation;
        if (reception) return ZImageReceptionReservation;
        if (deletion) return ZImageDelete;
        if (has(ZUserFlagReceived)) return selected ? ZImageReceivedSelected : ZImageReceived;
        if (has(ZUserFlagJunk)) return ZImageJunkSmall;
        return QString();
    }
    // From here on the message is local. Unread comes before the replied, forwarded and redirected
    // images: a message that is answered but not seen shows "Unread". Only the last three have a
    // variant for selected rows.
    if (has(ZUserFlagJunk)) return ZImageJunkSmall;
    if (has(ZUserFlagTemplate)) return ZImageTemplate;
    if (flags->containsSystemFlags(ZFlags::Draft)) return ZImageDraft;
    if (!flags->containsSystemFlags(ZFlags::Seen)) return ZImageUnread;
    if (flags->containsSystemFlags(ZFlags::Answered))
        return selected ? ZImageRepliedSelected : ZImageReplied;
    if (has(ZUserFlagForwarded)) return selected ? ZImageForwardedSelected : ZImageForwarded;
    if (has(ZUserFlagRedirected)) return selected ? ZImageRedirectedSelected : ZImageRedirected;
    return QString();
}

// Only the values off the middle have an image: 1 and 2 for high, 4 and 5 for low. The middle
// value 3 and anything out of range, such as 0, give a null string.
QString ZMessageRowImages::priorityImageForPriority(qint64 xPriority)
{
    switch (xPriority) {
    case 1:
        return ZImageHighestPriority;
    case 2:
        return ZImageHighPriority;
    case 4:
        return ZImageLowPriority;
    case 5:
        return ZImageLowestPriority;
    default:
        return QString();
    }
}

namespace ostrel {

// Takes the results of the two functions above as they are: the null string for no image becomes
// an empty icon without a lookup.
QIcon listImage(const QString &name)
{
    return name.isEmpty() ? QIcon() : zak::imageNamed(name, ZBundle::mainBundle());
}

} // namespace ostrel
