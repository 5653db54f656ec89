// What ZMessageIndex tells of its messages: counts, what an element holds
// and a message's bytes.
#include "ZLocal/index/ZMessageIndex.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"

bool ZMessageIndex::isUnread(const ZIndexElement &element)
{
    return !element.flags() || !element.flags()->containsSystemFlags(ZFlags::Seen);
}

// --- Counts

qint64 ZMessageIndex::messageCount() const
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    return _elements.size();
}

qint64 ZMessageIndex::newMessageCount() const
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    return std::count_if(_elements.begin(), _elements.end(), [](const auto &e) {
        return e->flags() && e->flags()->containsSystemFlags(ZFlags::Recent);
    });
}

qint64 ZMessageIndex::unreadMessageCount()
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    if (_unreadMessageCount < 0)
        _unreadMessageCount = std::count_if(_elements.begin(), _elements.end(),
                                            [](const auto &e) { return isUnread(*e); });
    return _unreadMessageCount;
}

qint64 ZMessageIndex::draftMessageCount() const
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    return std::count_if(_elements.begin(), _elements.end(), [](const auto &e) {
        return e->flags() && e->flags()->containsSystemFlags(ZFlags::Draft);
    });
}

ZIndexElements ZMessageIndex::elements() const
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    return _elements;
}

// --- Element data

std::shared_ptr<ZFile> ZMessageIndex::fileWithElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return nullptr;
    std::lock_guard<std::mutex> guard(_elementsLock);
    return element->fileWithParentFile(*_directoryFile);
}

QString ZMessageIndex::POP3UIDWithElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return QString();
    std::lock_guard<std::mutex> guard(_elementsLock);
    return element->POP3UID();
}

qint64 ZMessageIndex::sizeWithElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return 0;
    std::shared_ptr<ZFile> file;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (element->size() < ZIndexElement::missingSize)
            return element->size();
        file = element->fileWithParentFile(*_directoryFile);
    }
    return file ? QFileInfo(file->path()).size() : 0;
}

QByteArray ZMessageIndex::receivedDateWithElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return QByteArray();
    std::lock_guard<std::mutex> guard(_elementsLock);
    return element->receivedDate();
}

std::shared_ptr<ZFlags> ZMessageIndex::flagsWithElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return nullptr;
    std::lock_guard<std::mutex> guard(_elementsLock);
    return element->flags();
}

ZIndexElement::Ref ZMessageIndex::copyOfElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return nullptr;
    std::lock_guard<std::mutex> guard(_elementsLock);
    return element->copy();
}

QString ZMessageIndex::correctedCharsetWithElement(const ZIndexElement::Ref &element) const
{
    if (!element)
        return QString();
    std::lock_guard<std::mutex> guard(_elementsLock);
    return element->correctedCharsetString();
}

// Under _elementsLock.
void ZMessageIndex::ensureHeaderCache(ZIndexElement &element)
{
    if (element.hasHeaderCache())
        return;
    ZLog("Update message index: header cache of '%s' not found", element.fileName());
    if (element.updateWithParentFile(*_directoryFile))
        noteModified();
}

std::optional<ZHeaderCache> ZMessageIndex::headerCacheWithElement(const ZIndexElement::Ref &element)
{
    if (!element)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(_elementsLock);
    ensureHeaderCache(*element);
    if (const ZHeaderCache *cache = element->headerCache())
        return *cache;
    return std::nullopt;
}

QByteArray ZMessageIndex::headerCacheFieldWithElement(const ZIndexElement::Ref &element,
                                                      ZHeaderCache::Field field)
{
    if (!element)
        return QByteArray();
    std::lock_guard<std::mutex> guard(_elementsLock);
    ensureHeaderCache(*element);
    return element->headerCacheField(field);
}

// --- Message bytes

// The header size to read with, re-measured when the file changed or the
// size is missing; -1 when none is known. *found: the file could be opened.
qint64 ZMessageIndex::headerSizeForReading(const ZIndexElement::Ref &element, bool *found)
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    const auto file = element->fileWithParentFile(*_directoryFile);
    *found = file && file->isReadable() && !file->isDirectory();
    if (!*found) {
        ZLog("'%s' not found", element->fileName());
        return -1;
    }
    if (element->isFileModifiedWithParentFile(*_directoryFile)) {
        ZLog("Update message index: '%s' might be modified", element->fileName());
        if (element->updateWithParentFile(*_directoryFile))
            noteModified();
        else
            return -1;
    } else if (element->headerSize() >= ZIndexElement::missingSize) {
        ZLog("Update message index: '%s' might be modified", element->fileName());
        if (element->updateHeaderSizeWithParentFile(*_directoryFile))
            noteModified();
    }
    return element->headerSize() < ZIndexElement::missingSize ? qint64(element->headerSize()) : -1;
}

QByteArray ZMessageIndex::headerDataWithElement(const ZIndexElement::Ref &element)
{
    if (!element)
        return QByteArray();
    bool found = false;
    const qint64 size = headerSizeForReading(element, &found);
    const auto file = fileWithElement(element);
    if (size < 0 || !file)
        return QByteArray();
    QFile in(file->path());
    if (!in.open(QIODevice::ReadOnly))
        return QByteArray();
    return in.read(size);
}

QByteArray ZMessageIndex::contentWithElement(const ZIndexElement::Ref &element)
{
    if (!element)
        return QByteArray();
    bool found = false;
    const qint64 size = headerSizeForReading(element, &found);
    const auto file = fileWithElement(element);
    if (size < 0 || !file)
        return QByteArray();
    QFile in(file->path());
    if (!in.open(QIODevice::ReadOnly) || !in.seek(size))
        return QByteArray();
    const QByteArray start = in.read(2);
    if (start.startsWith("\r\n"))
        in.seek(size + 2);
    else if (start.startsWith('\r') || start.startsWith('\n'))
        in.seek(size + 1);
    else
        return QByteArray();
    QByteArray body = in.readAll();
    if (body.isNull())
        body = QByteArray("");
    return body;
}
