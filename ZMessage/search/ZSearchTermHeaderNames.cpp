// Which header fields each term reads: the fetch of new mail asks the
// server for the fields the incoming rules need, and for everything when a
// term reads the body, the attachments or any header.
#include "ZBasic/support/ZArrayExtensions.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAddressTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

namespace {

// A header term with this name reads any header, so it asks for all of them and adds no name to
// the list.
const QString anyHeaderName = QStringLiteral("*");

// Null for a type outside the table, which names no header (and would
// only be logged).
QString recipientHeaderName(qint64 type)
{
    // The type arrives as a plain number, so its range is tested before the cast; a value below To
    // or above ResentBcc does not reach headerNameForType.
    if (type < qint64(ZMessage::To) || type > qint64(ZMessage::ResentBcc))
        return QString();
    return ZMessage::headerNameForType(ZMessage::RecipientType(type));
}

} // namespace

bool ZSearchTerm::needsToLoadAllHeaders() const
{
    return false;
}

void ZSearchTerm::getHeaderNames(QStringList &) const {}

void ZSearchTerm::appendHeaderName(QStringList &names, const QString &name)
{
    // The first spelling stays: with Subject in the list, SUBJECT is not added. One list can
    // therefore be passed through a whole tree without collecting a name twice.
    if (zb::ZB_indexOfString(names, name, NSCaseInsensitiveSearch | NSLiteralSearch) == ZNotFound)
        names << name;
}

// One sub-term that needs everything is enough, however the terms are combined, so the loop stops
// at the first. A missing list or a null sub-term needs nothing.
bool ZJunctionTerm::needsToLoadAllHeaders() const
{
    if (_terms)
        for (const auto &term : *_terms)
            if (term && term->needsToLoadAllHeaders())
                return true;
    return false;
}

// Passes the same list to the sub-terms in turn, so appendHeaderName also drops duplicates between
// them.
void ZJunctionTerm::getHeaderNames(QStringList &names) const
{
    if (_terms)
        for (const auto &term : *_terms)
            if (term)
                term->getHeaderNames(names);
}

// Negating a term changes its answer and not the fields it reads, so the question goes to the
// inner term unchanged; without one, nothing is needed.
bool ZNotTerm::needsToLoadAllHeaders() const
{
    return _term && _term->needsToLoadAllHeaders();
}

void ZNotTerm::getHeaderNames(QStringList &names) const
{
    if (_term)
        _term->getHeaderNames(names);
}

// The terms from here to ZSourceTerm answer true outright, since no list of header names could
// cover what they read.
bool ZAttachmentTerm::needsToLoadAllHeaders() const
{
    return true;
}

bool ZAttachmentNameTerm::needsToLoadAllHeaders() const
{
    return true;
}

bool ZAttachmentSizeTerm::needsToLoadAllHeaders() const
{
    return true;
}

bool ZBodyTerm::needsToLoadAllHeaders() const
{
    return true;
}

bool ZTextTerm::needsToLoadAllHeaders() const
{
    return true;
}

bool ZSourceTerm::needsToLoadAllHeaders() const
{
    return true;
}

bool ZHeaderTerm::needsToLoadAllHeaders() const
{
    return _headerName == anyHeaderName;
}

void ZHeaderTerm::getHeaderNames(QStringList &names) const
{
    // The any-header name is left out because needsToLoadAllHeaders already answers for it, and an
    // empty name stands for no field.
    if (!_headerName.isEmpty() && _headerName != anyHeaderName)
        appendHeaderName(names, _headerName);
}

void ZHeadersTerm::getHeaderNames(QStringList &names) const
{
    if (!_headerName.isEmpty())
        appendHeaderName(names, _headerName);
}

void ZFromTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrFrom);
    appendHeaderName(names, ZStrSender);
}

void ZFromStringTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrFrom);
    appendHeaderName(names, ZStrSender);
}

// With a type outside the table the name is null, and the term then asks for no field.
void ZRecipientTerm::getHeaderNames(QStringList &names) const
{
    const QString name = recipientHeaderName(_type);
    if (!name.isNull())
        appendHeaderName(names, name);
}

void ZRecipientStringTerm::getHeaderNames(QStringList &names) const
{
    const QString name = recipientHeaderName(_type);
    if (!name.isNull())
        appendHeaderName(names, name);
}

void ZSubjectTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrSubject);
}

void ZSentDateTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrDate);
}

// References is needed too, because matchesMessage falls back to its last ID when the message has
// no In-Reply-To.
void ZInReplyToTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrInReplyTo);
    appendHeaderName(names, ZStrReferences);
}

void ZMessageIDTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrMessageID);
}

void ZXPriorityTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrXPriority);
}
