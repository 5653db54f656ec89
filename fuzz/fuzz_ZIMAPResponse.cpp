// Cuts the input into IMAP responses as a connection's stream does, parses
// each, decodes FETCH items and the record its key names, then takes all of
// them as a SELECT and a GETQUOTAROOT answer. A flag list read keeps no
// more keywords than the bound; flag lists written for a server must hold
// IMAP atoms only and read back.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZBufferedInputStream.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/mailbox/ZIMAPACL.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"
#include "ZIMAP/mailbox/ZIMAPQuota.h"
#include "ZIMAP/mailbox/ZIMAPStatus.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"

namespace {
template <typename T> QString described(const std::shared_ptr<T> &object)
{
    return object ? object->description() : QString();
}

QString recordOf(ZIMAPResponse &r)
{
    const QString key = r.key().toUpper();
    r.reset();
    if (key == "LIST" || key == "LSUB")
        return described(ZIMAPListInfo::initWithResponse(&r));
    if (key == "STATUS")
        return described(ZIMAPStatus::initWithResponse(&r));
    if (key == "NAMESPACE")
        return described(ZIMAPNamespaces::initWithResponse(&r));
    if (key == "ACL")
        return described(ZIMAPACL::initWithResponse(&r));
    if (key == "LISTRIGHTS")
        return described(ZIMAPListRights::initWithResponse(&r));
    if (key == "MYRIGHTS")
        return described(ZIMAPMyRights::initWithResponse(&r));
    if (key == "QUOTA")
        return described(ZIMAPQuota::initWithResponse(&r));
    if (auto copy = ZIMAPCopyUID::copyUIDWithResponse(r, 64))
        return QString::number(copy->dictionaryRepresentation().size());
    return described(ZIMAPFetchData::fetchDataWithResponse(r)) +
           described(ZIMAPAppendUID::appendUIDWithResponse(r, 64));
}

// Flags written for a server hold IMAP atoms only, and read back.
void checkServerFlagList(const ZFlags &flags)
{
    const auto written = zimap::flagsWithFlagList(zimap::IMAP_flagListWithAvailableFlags(flags, &flags));
    if (!written)
        std::abort();
    for (const QString &keyword : written->userFlags())
        if (!zimap::isIMAPKeyword(keyword))
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    ZIMAPResponseInputStream stream(
        std::make_shared<ZBufferedInputStream>(std::make_shared<ZDataInputStream>(input)));
    stream.setMaxLineBytes(1 << 16);
    QList<std::shared_ptr<ZResponse>> all, rest;
    try {
        for (QByteArray bytes = stream.readResponseData(); !bytes.isNull(); bytes = stream.readResponseData()) {
            auto r = ZIMAPResponse::responseWithData(bytes);
            QString code, text;
            r->getResponseCode(&code, &text);
            (void)recordOf(*r);
            r->reset();
            if (auto flags = r->readFlags(ZIMAPKeywords::Replaced)) {
                if (flags->numberOfUserFlags() > ZIMAPMaxKeywordsPerMessage)
                    std::abort();
                checkServerFlagList(*flags);
            }
            all << r;
        }
    } catch (const ZException &e) {
        if (e.name() != ZLineTooLongException)
            std::abort();
    }
    (void)ZIMAPMailboxInfo::initWithResponses(all, &rest)->description();
    (void)ZIMAPQuotaRoots::initWithResponses(rest, nullptr)->description();
    return 0;
}
