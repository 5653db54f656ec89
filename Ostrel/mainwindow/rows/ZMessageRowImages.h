#pragma once
// The small images of the message list's Status, Flagged and Priority
// columns: their names (images in the program's Resources/ or the icon
// theme), which one a row's flags and priority show, and the image of a
// name. Names are plain values, any thread; the images main thread only.

#include <QIcon>
#include <QString>

class ZFlags;

// Image names of the list's columns (Resources/).
extern const QString ZImageFlagged;                         // "Flagged"
extern const QString ZImageHighestPriority;                 // "HighestPriority"
extern const QString ZImageHighPriority;                    // "HighPriority"
extern const QString ZImageLowPriority;                     // "LowPriority"
extern const QString ZImageLowestPriority;                  // "LowestPriority"
extern const QString ZImageDelete;                          // "Delete"
extern const QString ZImageReceptionAndDeletionReservation; // "ReceptionAndDeletionReservation"
extern const QString ZImageReceptionReservation;            // "ReceptionReservation"
extern const QString ZImageReceived;                        // "Received"
extern const QString ZImageReceivedSelected;                // "ReceivedSelected"
extern const QString ZImageJunkSmall;                       // "JunkSmall"
extern const QString ZImageTemplate;                        // "Template"
extern const QString ZImageDraft;                           // "Draft"
extern const QString ZImageUnread;                          // "Unread"
extern const QString ZImageReplied;                         // "Replied"
extern const QString ZImageRepliedSelected;                 // "RepliedSelected"
extern const QString ZImageForwarded;                       // "Forwarded"
extern const QString ZImageForwardedSelected;               // "ForwardedSelected"
extern const QString ZImageRedirected;                      // "Redirected"
extern const QString ZImageRedirectedSelected;              // "RedirectedSelected"

class ZMessageRowImages {
public:
    // The status image of flags (null: a removed message), in a remote
    // folder or not, for a selected row or not; null for none.
    static QString statusImageForFlags(const ZFlags *flags, bool removed, bool remote,
                                       bool selected);
    // The image of an X-Priority; null for 3 and anything unknown.
    static QString priorityImageForPriority(qint64 xPriority);
};

namespace ostrel {
// The image of a list image name, from the icon theme or the program's
// resources; null for a null name. Main thread only.
QIcon listImage(const QString &name);
} // namespace ostrel
