/*
 * Checks that a ZCStringPool hands out one stable pointer per distinct text, whether the text is
 * copied from a C string, adopted from a heap buffer or offered with an upper limit on the pool's
 * size. The tests compare pointers, since equal contents alone would not show that storage is
 * shared, and then use count() to see whether a call added an entry. The last test works on the
 * process-wide pool, so it makes no claim about the count, which would depend on earlier users.
 */
#include "ZBasic/support/ZCStringPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// The extra byte carries the terminating zero along. The text must not be null, as strlen reads it
// at once.
std::unique_ptr<char[]> heapCopy(const char *text)
{
    const size_t size = std::strlen(text) + 1;
    auto buffer = std::make_unique<char[]>(size);
    std::memcpy(buffer.get(), text, size);
    return buffer;
}
} // namespace

TEST(ZCStringPool, EqualBytesShareOnePointer)
{
    ZCStringPool pool;
    const char *subject = pool.pooledCString("Subject");
    ASSERT_NE(subject, nullptr);
    EXPECT_STREQ(subject, "Subject");
    EXPECT_EQ(pool.pooledCString("Subject"), subject);

    // A buffer holding the same text gives the pooled pointer, not the buffer.
    char onStack[] = "Subject";
    EXPECT_EQ(pool.pooledCString(onStack), subject);
    // Overwriting the source after the call proves that the pool keeps bytes of its own.
    onStack[0] = 'X';
    EXPECT_STREQ(subject, "Subject");

    // Texts differing in case are separate entries, so this call adds the second one. The null
    // below adds nothing, which leaves the count at 2.
    EXPECT_NE(pool.pooledCString("subject"), subject);
    EXPECT_EQ(pool.pooledCString(nullptr), nullptr);
    EXPECT_EQ(pool.count(), 2u);
}

TEST(ZCStringPool, NoCopyAdoptsNewTextAndFreesKnownText)
{
    ZCStringPool pool;
    auto buffer = heapCopy("us-ascii");
    // The address has to be read before the move, which leaves buffer empty.
    const char *raw = buffer.get();
    const char *adopted = pool.pooledCStringNoCopy(std::move(buffer));
    EXPECT_EQ(adopted, raw);

    // The pool holds the text already: the second buffer is freed (the
    // sanitizers would see a leak or a double free otherwise).
    EXPECT_EQ(pool.pooledCStringNoCopy(heapCopy("us-ascii")), adopted);
    EXPECT_EQ(pool.pooledCString("us-ascii"), adopted);
    EXPECT_EQ(pool.pooledCStringNoCopy(nullptr), nullptr);
    EXPECT_EQ(pool.count(), 1u);
}

TEST(ZCStringPool, LimitStopsNewTextsButFindsKnownOnes)
{
    ZCStringPool pool;
    const char *from = pool.pooledCStringWithLimit("From", 2);
    ASSERT_NE(from, nullptr);
    EXPECT_NE(pool.pooledCStringWithLimit("To", 2), nullptr);
    // Full: a known text is still found, a new one is refused and not added.
    EXPECT_EQ(pool.pooledCStringWithLimit("From", 2), from);
    EXPECT_EQ(pool.pooledCStringWithLimit("Cc", 2), nullptr);
    EXPECT_EQ(pool.pooledCStringWithLimit(nullptr, 2), nullptr);
    EXPECT_EQ(pool.count(), 2u);
    // The unbounded call still adds.
    EXPECT_STREQ(pool.pooledCString("Cc"), "Cc");
    EXPECT_EQ(pool.count(), 3u);
}

TEST(ZCStringPool, ResetEmptiesThePool)
{
    ZCStringPool pool(16);
    pool.pooledCString("From");
    pool.pooledCString("To");
    // These bytes are not valid UTF-8. They count as an entry, but allCStrings() leaves them out:
    // three entries, two texts.
    pool.pooledCString("\xff\xfe");
    EXPECT_EQ(pool.count(), 3u);
    QStringList texts = pool.allCStrings();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"From", "To"}));

    pool.reset();
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_TRUE(pool.allCStrings().isEmpty());
    EXPECT_STREQ(pool.pooledCString("From"), "From");
    EXPECT_EQ(pool.count(), 1u);
}

TEST(ZCStringPool, ThreadsInterningAtOnceGetOnePointerPerText)
{
    constexpr int threadCount = 8, names = 300;
    ZCStringPool pool;
    std::vector<std::vector<const char *>> results(threadCount);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < names; ++i) {
                // A buffer of the thread's own, so equal texts never share storage.
                const std::string name = "X-Header-" + std::to_string(i);
                // Odd threads have their text copied and even ones give a buffer away, so both
                // paths race for the same names. Each thread appends only to its own vector, so
                // the results need no lock.
                results[size_t(t)].push_back(t % 2 ? pool.pooledCString(name.c_str())
                                                   : pool.pooledCStringNoCopy(
                                                         heapCopy(name.c_str())));
            }
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    // The 8 threads make 2400 calls, yet only 300 entries may remain. The results are read only
    // after the joins.
    EXPECT_EQ(pool.count(), quint64(names));
    for (int i = 0; i < names; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(results[0][size_t(i)]), "X-Header-" + std::to_string(i));
        for (int t = 1; t < threadCount; ++t)
            EXPECT_EQ(results[size_t(t)][size_t(i)], results[0][size_t(i)]);
    }
}

TEST(ZCStringPool, DefaultPoolIsOneForTheProcess)
{
    ZCStringPool &pool = ZCStringPool::defaultCStringPool();
    EXPECT_EQ(&ZCStringPool::defaultCStringPool(), &pool);
    const char *name = ZCStringPool::defaultPooledCString("Content-Transfer-Encoding");
    EXPECT_EQ(pool.pooledCString("Content-Transfer-Encoding"), name);
    EXPECT_EQ(ZCStringPool::defaultPooledCStringNoCopy(heapCopy("Content-Transfer-Encoding")),
              name);
    EXPECT_TRUE(pool.description().contains(QLatin1String("ZCStringPool")));
}
