// The GMime 3 side of bench_mime: the same three workloads as MimeOurs.cpp,
// written the way a GMime program does them. GMime has no headers-only
// mode: g_mime_parser_construct_message reads the whole message (over a
// memory stream it keeps bodies as ranges of that stream, its lazy form).
// Messages are handed over without a copy: the stream wraps the corpus
// bytes.

#include "bench/mime/MimeBench.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <iconv.h>
#include <vector>

#include <gmime/gmime.h>

namespace bench {
namespace {

// Owns a parser over a memory stream that borrows the message bytes.
class Parsed {
public:
    explicit Parsed(const QByteArray &bytes)
    {
        // A byte array that takes the pointer without copying; the stream is
        // told it does not own it, and it is let go of without freeing it.
        m_array = g_byte_array_new_take(
            reinterpret_cast<guint8 *>(const_cast<char *>(bytes.constData())), gsize(bytes.size()));
        m_stream = g_mime_stream_mem_new();
        g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(m_stream), m_array);
        GMimeParser *parser = g_mime_parser_new_with_stream(m_stream);
        m_message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
    }
    ~Parsed()
    {
        if (m_message) g_object_unref(m_message);
        g_object_unref(m_stream);
        g_byte_array_free(m_array, FALSE);
    }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    GMimeMessage *message() const { return m_message; }

private:
    GByteArray *m_array;
    GMimeStream *m_stream;
    GMimeMessage *m_message = nullptr;
};

// Walks the tree with a stack; text parts are decoded and, when kept is
// given, their texts stay alive in it.
void walkStructure(GMimeMessage *message, Tally &tally, std::vector<char *> *kept)
{
    std::vector<GMimeObject *> stack{g_mime_message_get_mime_part(message)};
    while (!stack.empty()) {
        GMimeObject *object = stack.back();
        stack.pop_back();
        if (!object) continue;
        ++tally.parts;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                stack.push_back(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage *attached = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
                stack.push_back(g_mime_message_get_mime_part(attached));
        } else if (GMIME_IS_TEXT_PART(object)) {
            char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
            ++tally.texts;
            tally.textBytes += text ? qint64(std::strlen(text)) : 0;
            benchmark::DoNotOptimize(text);
            if (kept)
                kept->push_back(text);
            else
                g_free(text);
        }
    }
}

} // namespace

void gmimeInit()
{
    g_mime_init();
    // GMime opens and closes an iconv descriptor for every conversion, and
    // glibc unloads a charset's module when its last descriptor closes, so
    // each message would load the modules again. A long-running program
    // keeps them loaded; one descriptor each, never closed, does here.
    for (const char *charset : {"ISO-8859-1", "ISO-2022-JP", "SHIFT_JIS", "WINDOWS-1252", "UTF-8"}) {
        benchmark::DoNotOptimize(iconv_open("UTF-8", charset));
        benchmark::DoNotOptimize(iconv_open(charset, "UTF-8"));
    }
}

Tally envelopesGMime(const Corpus &corpus)
{
    Tally tally;
    for (const QByteArray &bytes : corpus.messages) {
        const Parsed parsed(bytes);
        GMimeMessage *message = parsed.message();
        if (!message) continue;
        ++tally.messages;
        tally.addresses += walkAddresses(g_mime_message_get_from(message));
        tally.addresses += walkAddresses(g_mime_message_get_to(message));
        benchmark::DoNotOptimize(g_mime_message_get_subject(message));
        benchmark::DoNotOptimize(g_mime_message_get_date(message));
        benchmark::DoNotOptimize(g_mime_message_get_message_id(message));
    }
    return tally;
}

Tally structureGMime(const Corpus &corpus, const std::function<void()> &atPeak)
{
    Tally tally;
    std::vector<std::unique_ptr<Parsed>> keptMessages;
    std::vector<char *> keptTexts;
    for (const QByteArray &bytes : corpus.messages) {
        auto parsed = std::make_unique<Parsed>(bytes);
        if (!parsed->message()) continue;
        ++tally.messages;
        walkStructure(parsed->message(), tally, atPeak ? &keptTexts : nullptr);
        if (atPeak) keptMessages.push_back(std::move(parsed));
    }
    if (atPeak) atPeak();
    for (char *text : keptTexts) g_free(text);
    return tally;
}

Tally writeBackGMime(const Corpus &corpus)
{
    Tally tally;
    for (const QByteArray &bytes : corpus.messages) {
        const Parsed parsed(bytes);
        if (!parsed.message()) continue;
        ++tally.messages;
        GByteArray *written = g_byte_array_sized_new(guint(bytes.size()));
        GMimeStream *out = g_mime_stream_mem_new_with_byte_array(written);
        g_mime_object_write_to_stream(GMIME_OBJECT(parsed.message()), nullptr, out);
        tally.bytes += written->len;
        if (written->len == guint(bytes.size()) && std::memcmp(written->data, bytes.constData(), written->len) == 0)
            ++tally.identical;
        g_object_unref(out); // owns the byte array
    }
    return tally;
}

} // namespace bench
