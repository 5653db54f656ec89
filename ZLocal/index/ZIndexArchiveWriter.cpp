/*
 * Streams a message index out as a little-endian typedstream archive. The constructor writes the
 * header, the start of the array and the marker, writeElement adds one entry at a time, and finish
 * closes the array. Bytes gather in a buffer that the caller takes through pending and clears with
 * dropPending, keeping their order. The tables of labels and strings outlast the dropped bytes, so
 * a later entry can refer back to text already handed over.
 */
#include "ZLocal/index/ZIndexArchiveWriter.h"

#include "Platform/archive/ZTypedStream.h"
#include "Platform/archive/ZTypedStreamWriter.h"
#include "Platform/runtime/ZClass.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/mime/ZFlags.h"


using namespace ztypedstream;

namespace {

// A text of the file: its label as a C string and its entry in the table of
// shared strings, each -1 until written.
struct TextEntry {
    qint64 cString = -1;
    qint64 shared = -1;
};

} // namespace

struct ZIndexArchiveWriter::Private : Writer {
    qint64 labelCount = 0;
    qint64 sharedCount = 0;
    QHash<QByteArray, TextEntry> texts;
    QHash<QString, qint64> classLabels;
    QHash<QString, qint64> stringObjects;
    // Flags objects by identity, held so that no address is reused meanwhile.
    QHash<const ZFlags *, std::pair<qint64, std::shared_ptr<ZFlags>>> flagObjects;
    qsizetype remaining = 0;

    void sharedString(const QByteArray &text)
    {
        TextEntry &entry = texts[text];
        if (entry.shared >= 0) {
            writeReference(entry.shared);
            return;
        }
        writeByte(tagNew);
        writeByteString(text);
        entry.shared = sharedCount++;
    }

    // Nothing is copied, and the key kept in texts points at the code too, so it must outlive the
    // writer; the callers pass string literals.
    void type(const char *code) { sharedString(QByteArray::fromRawData(code, qsizetype(qstrlen(code)))); }

    void cString(const QByteArray &text)
    {
        // Null is caught before the lookup because QByteArray compares null and empty as equal,
        // and both would share an entry.
        if (text.isNull()) {
            writeByte(tagNil);
            return;
        }
        TextEntry &entry = texts[text];
        if (entry.cString >= 0) {
            writeReference(entry.cString);
            return;
        }
        writeByte(tagNew);
        // A text has two numbers. Its first use writes two new tags and the bytes; one already in
        // the string table gets a new label but only refers to its bytes; a repeated C string is a
        // single reference.
        entry.cString = labelCount++;
        if (entry.shared >= 0) {
            writeReference(entry.shared);
            return;
        }
        writeByte(tagNew);
        writeByteString(text);
        entry.shared = sharedCount++;
    }

    // A name: a new C string and a new shared string, nothing kept.
    void freshCString(const QByteArray &text)
    {
        if (text.isNull()) {
            writeByte(tagNil);
            return;
        }
        writeByte(tagNew);
        // Both counters advance though no entry is kept: a reader numbers this name too, and later
        // references would otherwise point too low.
        ++labelCount;
        writeByte(tagNew);
        writeByteString(text);
        ++sharedCount;
    }

    // True when the class was written before (the chain ends in a reference).
    bool classStep(const QString &name, int version)
    {
        const auto found = classLabels.constFind(name);
        if (found != classLabels.constEnd()) {
            writeReference(*found);
            return true;
        }
        writeByte(tagNew);
        sharedString(name.toUtf8());
        writeInteger(version);
        classLabels.insert(name, labelCount++);
        return false;
    }

    void classChain(const ZClass *cls)
    {
        // Stops at the first class already written, since its superclasses went out with it; nil
        // closes a chain that meets none.
        for (; cls; cls = cls->superclass()) {
            const bool root = cls == ZObject::staticClass();
            if (classStep(root ? QString::fromLatin1(rootClassName) : cls->name(), root ? 0 : cls->version()))
                return;
        }
        writeByte(tagNil);
    }

    void builtinChain(const char *name, int version)
    {
        // A known class is a complete chain, so the root is tried only after a new one. Nil is
        // needed only when both are new, as for the array in the constructor.
        if (!classStep(QString::fromLatin1(name), version) && !classStep(QString::fromLatin1(rootClassName), 0))
            writeByte(tagNil);
    }

    void stringObject(const QString &text)
    {
        type("@");
        if (text.isNull()) {
            writeByte(tagNil);
            return;
        }
        const auto found = stringObjects.constFind(text);
        if (found != stringObjects.constEnd()) {
            writeReference(*found);
            return;
        }
        writeByte(tagNew);
        // The object takes its label before its class does. With a non-null marker the labels
        // start: array 0, its class 1, root class 2, marker 3, string class 4.
        stringObjects.insert(text, labelCount++);
        builtinChain(stringClass, stringClassVersion);
        type("+");
        writeByteString(text.toUtf8());
        writeByte(tagEnd);
    }

    void flagsObject(const std::shared_ptr<ZFlags> &flags)
    {
        type("@");
        if (!flags) {
            writeByte(tagNil);
            return;
        }
        const auto found = flagObjects.constFind(flags.get());
        if (found != flagObjects.constEnd()) {
            writeReference(found->first);
            return;
        }
        writeByte(tagNew);
        flagObjects.insert(flags.get(), {labelCount++, flags});
        classChain(ZFlags::staticClass());
        type("i");
        writeInteger(qint32(flags->systemFlags()));
        type("@");
        writeByte(tagNil);
        writeByte(tagEnd);
    }
};

// Must hold for an element passed to writeElement: flagsObject writes nil in the place of user
// flags, so they would be lost.
bool ZIndexArchiveWriter::writes(const ZIndexElement &element)
{
    return !element.flags() || element.flags()->numberOfUserFlags() == 0;
}

ZIndexArchiveWriter::ZIndexArchiveWriter(const QString &marker, qsizetype count) : d(std::make_unique<Private>())
{
    d->out.append(char(streamerVersion));
    d->writeByteString(QByteArrayView(littleEndianSignature));
    d->writeInteger(systemVersion);
    d->type("@");
    d->writeByte(tagNew);
    ++d->labelCount;
    d->builtinChain(arrayClass, 0);
    d->type("i");
    // One more for the marker: a count of 2 is written as 3.
    d->writeInteger(count + 1);
    d->stringObject(marker);
    d->remaining = count;
}

ZIndexArchiveWriter::~ZIndexArchiveWriter() = default;

void ZIndexArchiveWriter::writeElement(const ZIndexElement &element)
{
    // The count is already in the stream, so it cannot grow to fit another entry.
    if (d->remaining <= 0)
        failArchive("more index elements than counted");
    --d->remaining;
    d->type("@");
    d->writeByte(tagNew);
    ++d->labelCount;
    d->classChain(ZIndexElement::staticClass());
    d->stringObject(element.POP3UID());
    d->type("*");
    d->freshCString(element.fileName());
    d->type("d");
    d->writeReal(element.fileModificationTimeInterval(), false);
    d->type("I");
    d->writeInteger(qint32(element.headerSize()));
    d->type("I");
    d->writeInteger(qint32(element.size()));
    d->type("*");
    d->cString(element.receivedDate());
    d->flagsObject(element.flags());
    d->type("+");
    d->writeByteString(element.encodedHeaderCache());
    d->type("*");
    // Interned: the text stays where it is for the life of the program.
    const char *charset = element.correctedCharset();
    d->cString(charset ? QByteArray::fromRawData(charset, qsizetype(qstrlen(charset))) : QByteArray());
    d->writeByte(tagEnd);
}

// Gives false, with nothing written, while elements are still owed. Call it once: a second call
// would append another end tag.
bool ZIndexArchiveWriter::finish()
{
    if (d->remaining != 0)
        return false;
    d->writeByte(tagEnd);
    return true;
}

const QByteArray &ZIndexArchiveWriter::pending() const
{
    return d->out;
}

void ZIndexArchiveWriter::dropPending()
{
    d->out.resize(0); // the buffer is kept for what comes next
}
