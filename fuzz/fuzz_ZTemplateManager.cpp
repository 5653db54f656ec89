// Expands a reply template against a message: the input is the template
// (UTF-8), a NUL, then the message's bytes. Expanding with and without the
// message, converting from the older codes and expanding a template of the
// message's own subject must not raise; a template without "#" comes back
// unchanged, and the subject put in by #s is never expanded again.
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZMessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] { zAddLogSink([](const QString &) {}, ZLogEcho::No); return true; }();
    (void)silenced;
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *nul = std::memchr(bytes, 0, size);
    const size_t templateSize = nul ? size_t(static_cast<const char *>(nul) - bytes) : size;
    const QString text = QString::fromUtf8(bytes, qsizetype(templateSize));
    const QByteArray messageData =
        nul ? QByteArray(bytes + templateSize + 1, qsizetype(size - templateSize - 1)) : QByteArray();
    const auto manager = ZTemplateManager::sharedTemplateManager();
    const auto message = std::make_shared<ZMessage>(nullptr, messageData);
    const QString expanded = manager->textFromTemplate(text, message);
    manager->textFromTemplate(text, nullptr);
    manager->textFromTemplate(manager->convertTemplate(text, 0), message);
    if (!text.contains(u'#') && expanded != text)
        std::abort();
    if (manager->textFromTemplate(QStringLiteral("#s"), message) != message->subject())
        std::abort();
    return 0;
}
