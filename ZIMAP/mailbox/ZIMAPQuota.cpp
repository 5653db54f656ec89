/*
 * Parses quota answers and formats them as text again. A single QUOTA line is read by a loop over
 * its resource list. The collector for a whole GETQUOTAROOT exchange sorts the responses by key,
 * gives QUOTA lines to that parser and hands back what it does not recognise. Parsing advances the
 * cursor inside each response, which must stand just after the key at the start.
 */
#include "ZIMAP/mailbox/ZIMAPQuota.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"

Z_DEFINE_CLASS(ZIMAPResource, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPQuota, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPQuotaRoots, ZObject, 0) {}

namespace {

QString asciiOf(QByteArrayView text)
{
    // Keeps a missing string (null) apart from an empty one, which fromLatin1 turns into an empty,
    // non-null text.
    return text.data() ? QString::fromLatin1(text) : QString();
}

bool hasKey(const ZIMAPResponse &response, const char *key)
{
    return response.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ZIMAPResource::description() const
{
    return zFormat("%@ %lld %lld", ZIMAPGetAString(_name), _usage, _limits);
}

std::shared_ptr<ZIMAPQuota> ZIMAPQuota::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** QUOTA parse error: response not found");
        return nullptr;
    }
    auto quota = std::make_shared<ZIMAPQuota>();
    quota->_quotaRoot = asciiOf(response->readAStringBytes());
    response->skipSpaces();
    // Returning here leaves _resources without a value, so description() writes no parentheses; an
    // empty list "()" is written as such.
    if (response->peekByte() != '(')
        return quota;
    response->readByte();
    QList<std::shared_ptr<ZIMAPResource>> resources;
    while (!response->isAtEnd()) {
        response->skipSpaces();
        if (response->peekByte() == ')') {
            response->readByte();
            // Resources are stored only once the closing parenthesis is seen; a line that ends
            // before it gives null, not a partial quota. "(STORAGE 10 512)" stores one resource
            // with usage 10 and limit 512.
            quota->_resources = resources;
            return quota;
        }
        const qint64 before = response->index();
        const QString name = asciiOf(response->readAStringBytes());
        const qint64 usage = response->readLongLongNumber();
        const qint64 limits = response->readLongLongNumber();
        // If none of the three reads moved the cursor, one byte is dropped so that the loop still
        // reaches the end of the response.
        if (response->index() == before) {
            response->readByte(); // no resource here: pass the byte over
            continue;
        }
        resources.append(std::make_shared<ZIMAPResource>(name, usage, limits));
    }
    ZLog("*** QUOTA parse error: missing ')' at end of resource list");
    return nullptr;
}

QString ZIMAPQuota::description() const
{
    QString text = QStringLiteral("QUOTA ") + ZIMAPGetAString(_quotaRoot);
    if (_resources) {
        QStringList items;
        for (const auto &resource : *_resources)
            items << resource->description();
        text += QStringLiteral(" (") + items.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return text;
}

std::shared_ptr<ZIMAPQuotaRoots> ZIMAPQuotaRoots::initWithResponses(const Responses &responses,
                                                                     Responses *remainingResponses)
{
    auto roots = std::make_shared<ZIMAPQuotaRoots>();
    Responses remaining;
    for (const auto &response : responses) {
        // A response of another class makes the cast null and falls through to the remaining ones.
        auto *r = dynamic_cast<ZIMAPResponse *>(response.get());
        if (r && hasKey(*r, "QUOTAROOT")) {
            const QByteArrayView mailbox = r->readAStringBytes();
            roots->_mailbox = mailbox.data() ? ZIMAPGetMailboxString(mailbox) : QString();
            // The first space is only peeked at, while the loop condition consumes each later
            // separator and stops at the first byte that is not a space.
            if (r->peekByte() == ' ') {
                do {
                    const QByteArrayView root = r->readAStringBytes();
                    roots->_quotaRoots.append(root.data() ? QString::fromLatin1(root) : QStringLiteral(""));
                } while (r->readByte() == ' ');
            }
        } else if (r && hasKey(*r, "QUOTA")) {
            // A malformed QUOTA line is dropped: it appears neither among the quotas nor in the
            // remaining responses.
            if (auto quota = ZIMAPQuota::initWithResponse(r))
                roots->_quotas.append(quota);
        } else {
            remaining.append(response);
        }
    }
    // Written after the loop has finished, so the caller may pass the list it gave as input.
    if (remainingResponses)
        *remainingResponses = remaining;
    return roots;
}

QString ZIMAPQuotaRoots::description() const
{
    QStringList lines;
    QStringList rootLine{QStringLiteral("QUOTAROOT"), ZIMAPGetAString(_mailbox)};
    for (const QString &root : _quotaRoots)
        rootLine << ZIMAPGetAString(root);
    lines << rootLine.join(QLatin1Char(' '));
    for (const auto &quota : _quotas)
        lines << quota->description();
    return lines.join(QLatin1Char('\n'));
}
