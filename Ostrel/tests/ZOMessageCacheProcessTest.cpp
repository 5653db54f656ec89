// Crash safety of the message cache with another process
// (tests/child/ZOMessageCacheTestChild.cpp): it appends to the cache closed
// and open, flags and writes, and is killed with SIGKILL at 50 different
// moments (ten seeds in each of five folders). After every kill the folder
// opens as the next process would, with every message whose append had
// returned, with its bytes, and with flags it was given; no message file is
// left out of the index and no temporary file is left behind.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QDir>
#include <QHash>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestChild.h"
#include "ZOCacheTestSupport.h"

#include <gtest/gtest.h>

using namespace ocachetest;

namespace {

constexpr int kills = 50;

QByteArray childMessageBytes(const QByteArray &subject, qsizetype bodySize)
{
    return "From: child@example.org\r\nSubject: " + subject + "\r\n\r\n" + QByteArray(bodySize, 'x') + "\r\n";
}

// What the killed processes acknowledged in one folder, over all runs.
struct Acknowledged {
    struct Message {
        QByteArray bytes;     // empty: not known (appended, not reported)
        quint32 written = 0;  // the flags as of the last write
        QList<quint32> since; // flags given since then
    };
    QHash<QByteArray, Message> messages;

    void read(const QList<QByteArray> &lines)
    {
        for (const QByteArray &line : lines) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "A" && words.size() == 4) {
                messages[words[1]] = {childMessageBytes(words[2], words[3].toLongLong()), 0, {}};
            } else if (words.value(0) == "F" && words.size() == 3) {
                messages[words[1]].since.append(words[2].toUInt());
            } else if (words.value(0) == "S") {
                for (Message &m : messages) {
                    if (!m.since.isEmpty())
                        m.written = m.since.last();
                    m.since.clear();
                }
            }
        }
    }
};

// Opens the folder as the next process would and checks it against what was
// acknowledged; then takes what it found as the new written state.
QStringList checkFolder(const ZOCacheTestFolder &folder, Acknowledged &acked, const QString &where)
{
    QStringList faults;
    QHash<QByteArray, quint32> listed;
    {
        ZOMessageCache cache(folder.messagePath());
        try {
            cache.open();
        } catch (const std::exception &e) {
            return {where + "does not open: " + QString::fromUtf8(e.what())};
        }
        for (const auto &element : cache.elements()) {
            if (listed.contains(element->fileName()))
                faults << where + "listed twice: " + QString::fromUtf8(element->fileName());
            listed.insert(element->fileName(), element->systemFlags());
        }
        cache.close();
    }
    for (auto it = acked.messages.begin(); it != acked.messages.end(); ++it) {
        const QString name = QString::fromUtf8(it.key());
        Acknowledged::Message &m = it.value();
        if (!listed.contains(it.key())) {
            faults << where + "not listed: " + name;
            continue;
        }
        const quint32 flags = listed.value(it.key());
        if (flags != m.written && !m.since.contains(flags))
            faults << where + QStringLiteral("%1 has flags %2, never given (written %3, since %4)")
                                  .arg(name)
                                  .arg(flags)
                                  .arg(m.written)
                                  .arg(QString::number(m.since.size()));
        if (!m.bytes.isEmpty() && fileBytes(folder.filePath(name)) != m.bytes)
            faults << where + "bytes differ: " + name;
        m.written = flags;
        m.since.clear();
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        if (!acked.messages.contains(it.key())) // appended, not reported yet
            acked.messages.insert(it.key(), {QByteArray(), it.value(), {}});
    for (const QString &name : entries(folder.messagePath())) {
        if (name.startsWith('.'))
            faults << where + "left behind: " + name;
        else if (name != "MessageCache" && name != "MessageStatus" && !listed.contains(name.toUtf8()))
            faults << where + "file not listed: " + name;
    }
    return faults;
}

// Kills `count` children, one after the other, in one folder; answers the
// faults found and adds the number of appends that returned.
QStringList killWriters(const ZOCacheTestFolder &folder, int firstRun, int count, int *appends)
{
    Acknowledged acked;
    return zKillChildrenAtMoments(
        QStringLiteral(OSTREL_CACHE_TEST_CHILD),
        [&](int run) { return QStringList{"crash", folder.folderPath(), QString::number(run)}; }, firstRun, count,
        "\nA ",
        [&](const ZTestChild &child, const QString &where) {
            acked.read(child.lines());
            return checkFolder(folder, acked, where);
        },
        appends);
}

} // namespace

TEST(ZOMessageCacheProcessTest, KilledWritersKeepEveryAcknowledgedAppend)
{
    // Five folders side by side, ten kills each: 50 moments in all.
    constexpr int folders = 5;
    ZLogCapture quiet;
    std::vector<std::unique_ptr<ZOCacheTestFolder>> dirs;
    for (int f = 0; f < folders; ++f)
        dirs.push_back(std::make_unique<ZOCacheTestFolder>());
    const ZKillSeries series = zKillSeriesAtOnce(folders, kills, [&](int f, int firstRun, int runs, int *appends) {
        return killWriters(*dirs[size_t(f)], firstRun, runs, appends);
    });
    EXPECT_EQ(series.faults, std::vector<QStringList>(folders));
    EXPECT_GT(series.markers, kills); // the kills did fall amid appends
}
