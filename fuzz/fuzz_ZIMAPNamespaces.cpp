// Reads the input as a property list and takes it as the stored form of a
// server's namespaces, as an account's settings keep them. What reads must
// write the same form again once read back, describe itself the same, and
// find a namespace for a few mailbox names without leaving its lists.
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    QVariant form;
    try {
        form = ZPropertyList::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const ZException &e) {
        if (e.name() != NSParseErrorException)
            std::abort();
        return 0;
    }
    const auto namespaces = ZIMAPNamespaces::initWithPropertyList(form);
    if (!namespaces)
        return 0;
    const QVariant written = namespaces->propertyList();
    const auto back = ZIMAPNamespaces::initWithPropertyList(written);
    if (!back || back->propertyList() != written || back->description() != namespaces->description())
        std::abort();
    for (const QString &name : {QString(), QStringLiteral("INBOX"), QStringLiteral("Shared/x"),
                                QStringLiteral("#news.comp")}) {
        const auto found = namespaces->namespaceForName(name);
        if (found && !back->namespaceForName(name))
            std::abort();
    }
    return 0;
}
