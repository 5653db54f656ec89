#pragma once
// ZSignatureManager: the shared owner of the user's ordered list of
// signatures, kept in "SignaturesArchive" in the data folder (a typedstream
// archive whose root is the array of ZSignature, in list order; an older
// hidden ".SignaturesArchive" is moved into place, or deleted unread when
// both exist). It also holds two display settings in the user defaults.
//
// A file that does not read is set aside and its "~" backup tried, else the
// list starts empty (ZArchiveFileRecovery.h); loadProblem() then holds the
// text the program shows once. Composing and sending go on either way.
//
// Identifiers are POSIX seconds in decimal, one more while the list already
// has the number, so signatures made in one second get n and n + 1.
//
// Any thread. m_lock guards m_signatures only; the list holds immutable
// signatures, so a snapshot is safe to read anywhere. Notifications and the
// file write happen after the lock is released, on the calling thread. The
// list operations do not write the file: callers call synchronize().

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"

class ZSendingProperty;
class ZSignature;

extern const QString ZSignatureManagerDidChangeNotification; // "ZSignatureManagerDidChangeNotification"
extern const QString ZSignaturesArchiveName;                 // "SignaturesArchive"

class ZSignatureManager : public ZObject {
    Z_OBJECT(ZSignatureManager)
public:
    using Signatures = QList<std::shared_ptr<ZSignature>>;
    // POSIX seconds now; tests give their own.
    using Clock = std::function<qint64()>;

    // The program's manager on the data folder, made on first use, never
    // freed; never throws (a damaged file is recovered from, as above).
    static std::shared_ptr<ZSignatureManager> sharedSignatureManager();
    // A manager on the folder's file, read now.
    explicit ZSignatureManager(const QString &folder, Clock clock = {});
    ~ZSignatureManager() override;

    QString archivePath() const { return m_path; }
    // Null when the file read (or there was none); else what to tell the user.
    QString loadProblem() const { return m_loadProblem; }

    Signatures signatures() const;
    // Replaces the list when it differs (by identifiers, in order).
    void setSignatures(const Signatures &signatures);
    qint64 numberOfSignatures() const;
    // The first equal signature's position; ZNotFound when none.
    qint64 indexOfSignature(const std::shared_ptr<ZSignature> &signature) const;
    // Raises NSRangeException for an index out of range.
    std::shared_ptr<ZSignature> signatureAtIndex(qint64 index) const;
    // First with exactly this name, resp. identifier; null when none.
    std::shared_ptr<ZSignature> signatureWithName(const QString &name) const;
    std::shared_ptr<ZSignature> signatureWithIdentifier(const QString &identifier) const;

    // The signature as stored: a copy with a fresh identifier, appended
    // resp. inserted (NSRangeException past the end).
    std::shared_ptr<ZSignature> addSignature(const std::shared_ptr<ZSignature> &signature);
    std::shared_ptr<ZSignature> insertSignature(const std::shared_ptr<ZSignature> &signature, qint64 index);
    // Removes every signature equal to it.
    void removeSignature(const std::shared_ptr<ZSignature> &signature);
    // Puts the signature at `to` counted before it is taken out, so moving
    // down to `to` leaves it at to - 1 (0 to count makes the first last).
    // NSRangeException for from outside the list or to past count.
    void moveSignatureAtIndex(qint64 from, qint64 to);
    // An edit: the listed signature with the edited one's identifier is
    // replaced by it. False when none has it. Posts
    // ZSignatureNameDidChangeNotification (object: the edited signature)
    // when the name changed.
    bool replaceSignature(const std::shared_ptr<ZSignature> &edited);

    // Writes the file ("~" backup, atomic, 0600). False, logged "Could not
    // write signatures to '%@'", when it fails; the list stays.
    bool synchronize();

    // The account's default signature (its sending settings' identifier);
    // null for none or one no longer in the list.
    std::shared_ptr<ZSignature> defaultSignatureForSendingProperty(const ZSendingProperty *sending) const;

    // "SignatureDisplayOnMessageBody" (the older "DisplaySignatureOnMessageBody"
    // moved to it on first read) and "SignaturePlaceAboveQuotedText", both
    // NO when absent. The setters post the change notification when the
    // value changes.
    bool displaysSignatureOnMessageBody();
    void setDisplaysSignatureOnMessageBody(bool displays);
    bool placesSignatureAboveQuotedText() const;
    void setPlacesSignatureAboveQuotedText(bool places);

private:
    void load();
    // Lock held.
    QString uniqueIdentifier() const;
    void postChange();

    const QString m_path;
    const Clock m_clock;
    QString m_loadProblem;
    mutable ZLock m_lock{"ZSignatureManager's lock"};
    Signatures m_signatures; // guarded by m_lock
};
