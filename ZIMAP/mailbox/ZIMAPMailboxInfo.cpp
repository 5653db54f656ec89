/*
 * Folds the responses of a SELECT or EXAMINE into one summary and hands back the ones it has no
 * use for. initWithResponses offers each response to take, which handles untagged data by key and
 * passes bracketed codes of OK responses to takeResponseCode. Both answer whether the response was
 * consumed, and that answer alone decides what goes into the remaining list. When an item is
 * reported twice, the later value replaces the earlier one.
 */
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"

#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

#include <QStringList>

Z_DEFINE_CLASS(ZIMAPMailboxInfo, ZObject, 0) {}

namespace {

bool is(const QString &text, const char *name)
{
    return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

std::shared_ptr<ZIMAPMailboxInfo> ZIMAPMailboxInfo::initWithResponses(const Responses &responses,
                                                                     Responses *remainingResponses)
{
    auto info = std::make_shared<ZIMAPMailboxInfo>();
    Responses remaining;
    for (const auto &response : responses) {
        // The cast gives null for a null entry and for another kind of response; both end up in
        // the remaining list.
        auto *r = dynamic_cast<ZIMAPResponse *>(response.get());
        if (r && info->take(*r))
            continue;
        // A refused response may have been read part of the way, so its cursor is rewound for the
        // next handler.
        if (response)
            response->reset();
        remaining.append(response);
    }
    // Filled in only after the loop, so a list reported by any of the responses wins over the
    // default.
    if (!info->_permanentFlags)
        info->_permanentFlags = ZFlags::flagsWithSystemFlags(defaultPermanentFlags);
    // Assigned once the walk is over, so the caller may pass the same list as input and output.
    if (remainingResponses)
        *remainingResponses = remaining;
    return info;
}

bool ZIMAPMailboxInfo::take(ZIMAPResponse &r)
{
    if (is(r.key(), "FLAGS")) {
        // Read into a local first: a list that fails to read leaves the earlier flags in place.
        ZFlags::Ref flags = r.readFlags(ZIMAPKeywords::AsSent, ZIMAPMaxKeywordsPerFolder);
        if (!flags)
            return false;
        _flags = flags;
        return true;
    }
    if (is(r.key(), "EXISTS")) {
        _exists = r.number();
        return true;
    }
    if (is(r.key(), "RECENT")) {
        _recent = r.number();
        return true;
    }
    // Codes are looked for in OK responses only; other results go back untouched by this object.
    if (!r.isOK())
        return false;
    r.skipSpaces();
    if (r.peekByte() != '[')
        return false;
    // Steps over the bracket so that the code's name starts at the cursor.
    r.readByte();
    return takeResponseCode(r);
}

bool ZIMAPMailboxInfo::takeResponseCode(ZIMAPResponse &r)
{
    // Stopping at the bracket lets codes without a value, such as READ-ONLY, come out clean of it.
    const QString code = r.readAtom(']');
    if (is(code, "UNSEEN")) {
        _unseen = r.readNumber();
    } else if (is(code, "PERMANENTFLAGS")) {
        ZFlags::Ref flags = r.readFlags(ZIMAPKeywords::Replaced, ZIMAPMaxKeywordsPerFolder);
        if (!flags)
            return false;
        _permanentFlags = flags;
    } else if (is(code, "UIDNEXT")) {
        _uidNext = r.readLongLongNumber();
    } else if (is(code, "UIDVALIDITY")) {
        _uidValidity = r.readLongLongNumber();
    } else if (is(code, "MYRIGHTS")) {
        r.skipSpaces();
        // The opening quote is optional, so quoted and bare letters both start at the first
        // letter.
        if (r.peekByte() == '"')
            r.readByte();
        const QByteArrayView letters = r.readAtomBytes(']');
        if (!letters.data())
            return false;
        _myRights = ZIMAPRights::rightsWithRightsInBytes(letters);
    } else if (is(code, "UIDNOTSTICKY")) {
        _uidNotSticky = true;
    } else if (is(code, "NOMODSEQ")) {
        _noModSeq = true;
    } else if (is(code, "HIGHESTMODSEQ")) {
        quint64 value = 0;
        // 0 stands for an unreadable value as well as for none reported.
        _highestModSeq = r.readUnsignedLongLongNumber(&value) ? value : 0;
    } else if (is(code, "READ-ONLY")) {
        _readOnly = true;
    } else if (is(code, "READ-WRITE")) {
        _readOnly = false;
    } else {
        // Unknown codes, alerts among them, are refused here and so reach the remaining list.
        return false;
    }
    return true;
}

QString ZIMAPMailboxInfo::description() const
{
    QStringList lines;
    if (_flags)
        lines << QStringLiteral("* ") + zimap::flagsItemDescription(*_flags);
    // Counts and UID values print even when not reported, then as -1.
    lines << zFormat("* %lld EXISTS", _exists) << zFormat("* %lld RECENT", _recent);
    lines << zFormat("* OK [UNSEEN %lld]", _unseen);
    if (_permanentFlags)
        lines << QStringLiteral("* OK [PERMANENTFLAGS ") + zimap::IMAP_flagList(*_permanentFlags) +
                     QLatin1Char(']');
    lines << zFormat("* OK [UIDNEXT %lld]", _uidNext) << zFormat("* OK [UIDVALIDITY %lld]", _uidValidity);
    if (_myRights)
        lines << zFormat("* OK [MYRIGHTS \"%@\"]", _myRights->description());
    if (_uidNotSticky)
        lines << QStringLiteral("* OK [UIDNOTSTICKY]");
    // NOMODSEQ takes precedence: when it was seen, a stored HIGHESTMODSEQ is not printed.
    lines << (_noModSeq ? QStringLiteral("* OK [NOMODSEQ]")
                        : zFormat("* OK [HIGHESTMODSEQ %llu]", _highestModSeq));
    lines << (_readOnly ? QStringLiteral("* OK [READ-ONLY]") : QStringLiteral("* OK [READ-WRITE]"));
    return lines.join(QLatin1Char('\n'));
}
