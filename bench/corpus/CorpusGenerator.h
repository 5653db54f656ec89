#pragma once
// A deterministic corpus of realistic messages for the message-model
// benchmarks: plain and HTML text, multipart/alternative, mixed and related
// with Base64 and quoted-printable attachments, attached messages,
// encoded-word subjects and names in UTF-8, ISO-8859-1, ISO-2022-JP and
// Shift_JIS, Received trails, list headers, long References chains, LF and
// CR LF line ends, and a few malformed messages of several kinds. The same
// seed gives the same bytes on every run and machine (the random engine is
// std::mt19937 and no library distribution is used).

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Corpus {
    std::vector<QByteArray> messages;
    // How many messages of each shape were made.
    std::map<std::string, int> shapes;
    qint64 bytes = 0;
};

constexpr int defaultCorpusSize = 20000;
constexpr unsigned defaultCorpusSeed = 29;

Corpus generateCorpus(int count = defaultCorpusSize, unsigned seed = defaultCorpusSeed);

// The same messages handed over one at a time, none kept: for corpora larger
// than memory.
void forEachCorpusMessage(int count, unsigned seed, const std::function<void(const QByteArray &)> &take);

// Writes message i as <directory>/<i, six digits>.eml (the directory is made
// when missing); false with a message on stderr when a file cannot be written.
bool writeCorpus(const Corpus &corpus, const QString &directory);
// Reads every .eml file of the directory in name order.
Corpus readCorpus(const QString &directory);

} // namespace bench
