// Our side of bench_mime: the three workloads through the message model as
// the application uses it. A message is made from the bytes as they come
// from a store (the QByteArray is shared, not copied); nothing is parsed
// until a question needs it.

#include "bench/mime/MimeBench.h"

#include "bench/BenchSupport.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPartContent.h"
#include "ZMessage/mime/ZTextReps.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace bench {
namespace {

// What a viewer keeps of a message it has opened.
struct Held {
    std::vector<std::shared_ptr<ZMessage>> messages;
    std::vector<std::shared_ptr<ZMultipart>> multiparts;
    std::vector<QString> texts;
};

// Walks the tree with a stack. Text parts become strings: HTML as its
// decoded source (what GMime's get_text gives), other text through the
// part's own representation. Multiparts are kept while their parts are
// walked, so the parts keep their links.
void walkStructure(const std::shared_ptr<ZMessage> &message, Tally &tally, Held *held)
{
    static ZTextPlainRep htmlSource;
    std::vector<std::shared_ptr<ZPart>> stack{message};
    std::vector<std::shared_ptr<ZMultipart>> walked;
    while (!stack.empty()) {
        const std::shared_ptr<ZPart> part = std::move(stack.back());
        stack.pop_back();
        ++tally.parts;
        const std::shared_ptr<ZContentType> type = part->contentType();
        const QString &media = type ? type->mediaType() : ZMediaTypeText;
        if (media.compare(ZMediaTypeMultipart, Qt::CaseInsensitive) == 0 ||
            media.compare(ZMediaTypeMessage, Qt::CaseInsensitive) == 0) {
            const QVariant object = part->contentObject();
            if (const auto multipart = zObject<ZMultipart>(object)) {
                for (qint64 i = multipart->numberOfBodyParts() - 1; i >= 0; --i)
                    stack.push_back(multipart->bodyPartAtIndex(i));
                walked.push_back(multipart);
            } else if (const auto attached = zObject<ZMessage>(object)) {
                stack.push_back(attached);
            }
        } else if (media.compare(ZMediaTypeText, Qt::CaseInsensitive) == 0) {
            QString text = type && type->isSubType(ZSubTypeHTML)
                               ? htmlSource.objectWithContent(ZPartContent::contentWithPart(part)).toString()
                               : part->contentObject().toString();
            ++tally.texts;
            tally.textBytes += text.size() * qint64(sizeof(QChar));
            benchmark::DoNotOptimize(text);
            if (held) held->texts.push_back(std::move(text));
        }
    }
    if (held) {
        held->messages.push_back(message);
        for (auto &multipart : walked) held->multiparts.push_back(std::move(multipart));
    }
}

} // namespace

Tally envelopesOurs(const Corpus &corpus)
{
    Tally tally;
    for (const QByteArray &bytes : corpus.messages) {
        const auto message = std::make_shared<ZMessage>(nullptr, bytes);
        ++tally.messages;
        tally.addresses += walkAddresses(message->fromAddresses());
        tally.addresses += walkAddresses(message->recipientsForType(ZMessage::To));
        benchmark::DoNotOptimize(message->subject());
        benchmark::DoNotOptimize(message->sentDate());
        benchmark::DoNotOptimize(message->messageID());
    }
    return tally;
}

Tally structureOurs(const Corpus &corpus, const std::function<void()> &atPeak)
{
    Tally tally;
    Held held;
    for (const QByteArray &bytes : corpus.messages) {
        const auto message = std::make_shared<ZMessage>(nullptr, bytes);
        ++tally.messages;
        walkStructure(message, tally, atPeak ? &held : nullptr);
    }
    if (atPeak) atPeak();
    return tally;
}

Tally writeBackOurs(const Corpus &corpus)
{
    Tally tally;
    for (const QByteArray &bytes : corpus.messages) {
        const auto message = std::make_shared<ZMessage>(nullptr, bytes);
        ++tally.messages;
        const auto out = std::make_shared<ZDataOutputStream>(quint64(bytes.size()));
        message->writeToStream(out);
        const QByteArray &written = *out->mutableData();
        tally.bytes += written.size();
        if (written == bytes) ++tally.identical;
    }
    return tally;
}

} // namespace bench
