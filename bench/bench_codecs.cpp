// Base64 and quoted-printable over 10 MiB of mail-like data, with OpenSSL's
// block coder on the same data as the Base64 peer. Reports bytes per second
// of the decoded (plain) side.

#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZBase64Streams.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/codecs/ZQPStreams.h"
#include "ZMessage/codecs/ZQuotedPrintable.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {
// Plain size of both data sets. It is a multiple of 4, so the 32-bit fill in binary() reaches the
// last byte. Divided by 3 it leaves 1, so the Base64 form ends in a padded group: 3,495,254
// groups, or 13,981,016 characters without line breaks.
constexpr qsizetype dataBytes = 10 * 1024 * 1024;

// An attachment: random bytes.
const QByteArray &binary()
{
    // Built on the first call and then kept, so the benchmarks share one buffer and repeated calls
    // of a benchmark body do not generate it again. Each body that needs it first asks for it
    // before its loop, outside the timed part.
    static const QByteArray b = [] {
        QRandomGenerator gen(42);
        QByteArray d(dataBytes, Qt::Uninitialized);
        gen.fillRange(reinterpret_cast<quint32 *>(d.data()), d.size() / 4);
        return d;
    }();
    return b;
}

// A text body: words, CR LF lines of 40 to 90 characters, one 8-bit letter
// in about every 30 characters (Latin-1 text in quoted-printable).
const QByteArray &text()
{
    static const QByteArray t = [] {
        QRandomGenerator gen(7);
        // Quoted-printable writes "=" and each 8-bit letter as three characters ("=" becomes
        // "=3D"), so this mix of words decides how much the encoder expands the text.
        static const char *const words[] = {"the", "mail", "server", "message", "folder",
                                            "is", "a", "of", "and", "to", "caf\xe9", "na\xefve",
                                            "=", "100%", "From", "reply"};
        QByteArray d;
        // The loop can overshoot by at most 8 bytes: one byte short of the goal, it may still add
        // a seven-letter word and CR LF. The spare 128 bytes cover that, so appending never has to
        // regrow the buffer.
        d.reserve(dataBytes + 128);
        qsizetype line = 0;
        // Drawn once before the loop, so a single threshold between 40 and 89 holds for the whole
        // text.
        const qsizetype target = 40 + gen.bounded(50);
        while (d.size() < dataBytes) {
            const char *w = words[gen.bounded(int(std::size(words)))];
            d += w;
            line += qsizetype(strlen(w));
            // The line ends after the word that reaches the target, not before it. With a target
            // of 60, a line at 58 that takes "message" ends at 65.
            if (line >= target) {
                d += "\r\n";
                line = 0;
            } else {
                d += ' ';
                ++line;
            }
        }
        // Brings the size back to exactly dataBytes, even if that cuts the last word or line
        // ending.
        d.truncate(dataBytes);
        return d;
    }();
    return t;
}

QByteArray base64Of(const QByteArray &in, quint64 lineLength)
{
    // Room for the worst case: four characters for every three bytes, one more group for a
    // remainder, and two bytes of line ending for every 57 plain bytes, which make one line of 76
    // characters.
    QByteArray out(in.size() / 3 * 4 + 4 + in.size() / 57 * 2 + 2, Qt::Uninitialized);
    // The encoder returns the length it wrote; cutting to it drops the unused, uninitialised tail.
    out.truncate(zb_encode_base64(out.data(), in.constData(), quint64(in.size()), lineLength));
    return out;
}

void BM_Base64Encode_Ours(benchmark::State &state)
{
    const QByteArray &in = binary();
    QByteArray out(in.size() / 3 * 4 + 8, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(zb_encode_base64(out.data(), in.constData(), quint64(in.size()), 0));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_Base64Encode_OpenSSL(benchmark::State &state)
{
    const QByteArray &in = binary();
    // The 8 extra bytes hold the final padded group of 4 and the zero byte that EVP_EncodeBlock
    // writes after the text.
    QByteArray out(in.size() / 3 * 4 + 8, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                                 reinterpret_cast<const unsigned char *>(in.constData()),
                                                 int(in.size())));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_Base64Encode_Ours76(benchmark::State &state)
{
    const QByteArray &in = binary();
    // Unlike the unbroken case, this needs room for line endings, two bytes for every 57 bytes of
    // input.
    QByteArray out(in.size() / 3 * 4 + in.size() / 57 * 2 + 8, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(zb_encode_base64(out.data(), in.constData(), quint64(in.size()), 76));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_Base64Decode_Ours(benchmark::State &state)
{
    // Encoded before the loop, so only decoding is timed.
    const QByteArray in = base64Of(binary(), 0);
    QByteArray out(in.size() / 4 * 3 + 3, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(zb_decode_base64(out.data(), in.constData(), in.size()));
    // Counts the plain bytes, not the longer encoded input, so encode and decode rates can be
    // compared.
    state.SetBytesProcessed(state.iterations() * binary().size());
}

void BM_Base64Decode_OpenSSL(benchmark::State &state)
{
    // Encoded without line breaks, because EVP_DecodeBlock takes whole groups of four and does not
    // skip breaks inside the data. It also counts padding as output, so it yields 10,485,762 bytes
    // here, two more than the plain size; the buffer has room for them.
    const QByteArray in = base64Of(binary(), 0);
    QByteArray out(in.size() / 4 * 3 + 3, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                                 reinterpret_cast<const unsigned char *>(in.constData()),
                                                 int(in.size())));
    state.SetBytesProcessed(state.iterations() * binary().size());
}

void BM_Base64Decode_Ours76(benchmark::State &state)
{
    const QByteArray in = base64Of(binary(), 76);
    // Sized from the encoded length with its line breaks included, so it is larger than the plain
    // data needs.
    QByteArray out(in.size() / 4 * 3 + 3, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(zb_decode_base64(out.data(), in.constData(), in.size()));
    state.SetBytesProcessed(state.iterations() * binary().size());
}

void BM_Base64DecoderStream76(benchmark::State &state)
{
    const QByteArray in = base64Of(binary(), 76);
    for (auto _ : state) {
        // Reading uses a stream up, so each iteration builds a new one, and its construction is
        // part of the measured time.
        ZBase64DecoderStream s(ZDataInputStream::streamWithData(in));
        benchmark::DoNotOptimize(s.availableData());
    }
    state.SetBytesProcessed(state.iterations() * binary().size());
}

void BM_Base64EncoderStream76(benchmark::State &state)
{
    const QByteArray &in = binary();
    for (auto _ : state) {
        // Size figure for the output: the Base64 characters plus one byte per 28 of input,
        // slightly more than the two bytes per 57 that line endings take.
        auto out = std::make_shared<ZDataOutputStream>(quint64(in.size() / 3 * 4 + in.size() / 28));
        ZBase64EncoderStream s(out, 76);
        // Feeds 160 chunks of 64 KiB. 65,536 is not a multiple of 3, so chunk ends fall inside
        // three-byte groups, as they can in real streaming.
        for (qsizetype at = 0; at < in.size(); at += 65536)
            s.writeBytes(in.constData() + at, quint64(qMin<qsizetype>(65536, in.size() - at)));
        // The length is read only after the flush, so that output still held by the encoder is
        // counted.
        s.flush();
        benchmark::DoNotOptimize(out->length());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

QByteArray qpOf(const QByteArray &in)
{
    const quint64 n = quint64(in.size());
    // The room depends on both the input size and the line length, so the 76 here must match the
    // one given to the encoder below.
    QByteArray out(qsizetype(zm::encodedQuotedPrintableRoom(n, 76) + 1), Qt::Uninitialized);
    out.truncate(z_encode_quoted_printable(out.data(), in.constData(), n, 76));
    return out;
}

void BM_QPEncode_Buffer(benchmark::State &state)
{
    const QByteArray &in = text();
    const quint64 n = quint64(in.size());
    QByteArray out(qsizetype(zm::encodedQuotedPrintableRoom(n, 76) + 1), Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(z_encode_quoted_printable(out.data(), in.constData(), n, 76));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_QPDecode_Buffer(benchmark::State &state)
{
    const QByteArray in = qpOf(text());
    // Decoded quoted-printable is never longer than its encoded form, so the input size is room
    // enough.
    QByteArray out(in.size() + 1, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(z_decode_quoted_printable(out.data(), in.constData(), quint64(in.size())));
    state.SetBytesProcessed(state.iterations() * text().size());
}

void BM_QPEncoderStream(benchmark::State &state)
{
    const QByteArray &in = text();
    for (auto _ : state) {
        auto out = std::make_shared<ZDataOutputStream>(quint64(in.size() * 2));
        ZQPEncoderStream s(out, 76);
        for (qsizetype at = 0; at < in.size(); at += 65536)
            s.writeBytes(in.constData() + at, quint64(qMin<qsizetype>(65536, in.size() - at)));
        s.flush();
        benchmark::DoNotOptimize(out->length());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_QPDecoderStream(benchmark::State &state)
{
    // Encoded once per call of the body and outside the loop; each iteration then reads the same
    // bytes through a new stream.
    const QByteArray in = qpOf(text());
    for (auto _ : state) {
        ZQPDecoderStream s(ZDataInputStream::streamWithData(in));
        benchmark::DoNotOptimize(s.availableData());
    }
    state.SetBytesProcessed(state.iterations() * text().size());
}
} // namespace

// Benchmarks run in the order they are registered, which puts each OpenSSL row right after the
// unbroken run it is compared with.
BENCHMARK(BM_Base64Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_Ours76)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64EncoderStream76)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Ours76)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64DecoderStream76)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPEncode_Buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPDecode_Buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPEncoderStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPDecoderStream)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
