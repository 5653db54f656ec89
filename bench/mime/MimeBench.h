#pragma once
// The three message-model workloads of bench_mime, each written once for our
// message model and once for GMime 3, over the same corpus bytes:
//   envelopes: split the header block and read From, To, Subject, Date and
//              Message-ID (addresses walked for name and addr-spec);
//   structure: parse the whole structure, attached messages included, and
//              decode every text part (HTML as its source) to a string;
//   writeBack: write every unchanged message back to memory.
// Each returns what it saw, so the two sides can be checked against each
// other. A structure run given atPeak keeps every parsed message and decoded
// text until it has called atPeak (to measure memory at its peak).

#include <QtGlobal>
#include <functional>

#include "bench/corpus/CorpusGenerator.h"

namespace bench {

struct Tally {
    qint64 messages = 0;  // messages read (GMime may refuse some)
    qint64 addresses = 0; // envelopes: mailboxes and groups walked
    qint64 parts = 0;     // structure: parts visited
    qint64 texts = 0;     // structure: text parts decoded
    qint64 textBytes = 0; // structure: memory of those texts (UTF-16 ours, UTF-8 GMime)
    qint64 identical = 0; // writeBack: messages written byte for byte as read
    qint64 bytes = 0;     // writeBack: bytes written
};

Tally envelopesOurs(const Corpus &corpus);
Tally structureOurs(const Corpus &corpus, const std::function<void()> &atPeak = {});
Tally writeBackOurs(const Corpus &corpus);

#ifdef OSTREL_HAVE_GMIME
void gmimeInit();
Tally envelopesGMime(const Corpus &corpus);
Tally structureGMime(const Corpus &corpus, const std::function<void()> &atPeak = {});
Tally writeBackGMime(const Corpus &corpus);
#endif

} // namespace bench
