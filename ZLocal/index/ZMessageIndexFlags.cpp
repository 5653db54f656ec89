// Flags and corrected charsets of ZMessageIndex's elements: changed under
// the elements lock, the unread count kept, the folders told afterwards.
#include "ZLocal/index/ZMessageIndex.h"

#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"

// --- Flags and charsets

void ZMessageIndex::setFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements)
{
    changeFlags(flags, elements, 0);
}

void ZMessageIndex::addFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements)
{
    if (flags && !flags->isEmpty())
        changeFlags(flags, elements, 1);
}

void ZMessageIndex::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements)
{
    if (flags && !flags->isEmpty())
        changeFlags(flags, elements, -1);
}

// mode: 0 replace, 1 add, -1 remove.
void ZMessageIndex::changeFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements,
                                int mode)
{
    ZIndexElements changed;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        for (const auto &element : elements) {
            if (!element)
                continue;
            const bool wasUnread = isUnread(*element);
            const auto &old = element->flags();
            if (mode == 0) {
                if (old == flags)
                    continue;
                element->setFlags(flags);
            } else if (!old || old->isEmpty()) {
                if (mode < 0)
                    continue;
                element->setFlags(flags);
            } else if (mode > 0 ? !old->containsFlags(flags.get()) : old->intersectsFlags(flags.get())) {
                auto next = old->mutableCopy();
                if (mode > 0)
                    next->addFlags(flags.get());
                else
                    next->removeFlags(flags.get());
                element->setFlags(next);
            } else {
                continue;
            }
            noteModified();
            changed.append(element);
            const bool unread = isUnread(*element);
            if (_unreadMessageCount >= 0 && unread != wasUnread)
                _unreadMessageCount += unread ? 1 : -1;
        }
    }
    if (!changed.isEmpty())
        notifyFolders(Callback::Flags, changed);
}

void ZMessageIndex::clearAllRecentFlag() { clearSystemFlagOnAll(ZFlags::Recent); }

void ZMessageIndex::clearAllDeletedFlag() { clearSystemFlagOnAll(ZFlags::Deleted); }

// Takes the bit off every element that has it; no callback.
void ZMessageIndex::clearSystemFlagOnAll(quint32 bit)
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    for (const auto &element : _elements) {
        const auto &flags = element->flags();
        if (flags && flags->containsSystemFlags(bit)) {
            auto next = flags->mutableCopy();
            next->removeSystemFlags(bit);
            element->setFlags(next);
            noteModified();
        }
    }
}

void ZMessageIndex::setCorrectedCharset(const QString &charset, const ZIndexElements &elements)
{
    const QByteArray name = charset.toUtf8();
    ZIndexElements changed;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        for (const auto &element : elements) {
            if (!element)
                continue;
            const char *current = element->correctedCharset();
            const bool same = charset.isNull() ? !current : current && name == current;
            if (same)
                continue;
            element->setCorrectedCharset(charset.isNull() ? nullptr : name.constData());
            noteModified();
            changed.append(element);
        }
    }
    if (!changed.isEmpty())
        notifyFolders(Callback::Charset, changed);
}
