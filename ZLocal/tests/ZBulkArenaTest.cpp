/*
 * Checks how shared objects made through the bulk allocator use an arena's block and what happens
 * when it runs out or is trimmed. Items are made with allocate_shared, then owns() tells block
 * memory from heap memory. The texts are read again after the test drops its own arena pointer,
 * which shows that the remaining items keep the block alive.
 */
#include "ZLocal/index/ZBulkArena.h"

#include <QByteArray>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

TEST(ZBulkArenaTest, ObjectsFillTheBlockThenTheHeapAndKeepTheBlockAlive)
{
    struct Item {
        QByteArray text;
        double weight = 0;
    };
    auto arena = std::make_shared<ZBulkArena>(4 * zlocal::bulkFootprint<Item>());
    const std::weak_ptr<ZBulkArena> watch = arena;
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < 16; ++i) {
        items.push_back(std::allocate_shared<Item>(ZBulkAllocator<Item>(arena)));
        items.back()->text = QByteArray::number(i).repeated(100); // heap memory held from the block
    }
    // At least the four asked for in the block, then the heap.
    qsizetype inBlock = 0;
    while (inBlock < qsizetype(items.size()) && arena->owns(items[inBlock].get()))
        ++inBlock;
    // The lower bound lets the block hold more than the four items asked for; the upper bound
    // makes sure the sixteen items really ran past it, so the heap check below has something to
    // test.
    EXPECT_GE(inBlock, 4);
    EXPECT_LT(inBlock, 16);
    for (qsizetype i = inBlock; i < qsizetype(items.size()); ++i)
        EXPECT_FALSE(arena->owns(items[i].get()));

    arena.reset();
    // Leaves only the first item, which lies in the block, as the last owner of the arena.
    items.erase(items.begin() + 1, items.end());
    ASSERT_FALSE(watch.expired()); // the first object still holds it
    EXPECT_EQ(items.front()->text, QByteArray("0").repeated(100));
    items.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(ZBulkArenaTest, UnusedPagesGoBackAndLaterObjectsComeFromTheHeap)
{
    struct Item {
        QByteArray text;
    };
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    auto arena = std::make_shared<ZBulkArena>(64 * page);
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < 8; ++i) {
        items.push_back(std::allocate_shared<Item>(ZBulkAllocator<Item>(arena)));
        items.back()->text = QByteArray::number(i).repeated(100);
    }
    ASSERT_TRUE(arena->owns(items.back().get()));
    arena->releaseUnused();
    EXPECT_EQ(arena->capacity(), page) << "what was made fits in one page";
    for (const auto &item : items)
        EXPECT_TRUE(arena->owns(item.get()));
    items.push_back(std::allocate_shared<Item>(ZBulkAllocator<Item>(arena)));
    EXPECT_FALSE(arena->owns(items.back().get())) << "past the kept pages: the heap";
    arena->releaseUnused(); // nothing more to give back
    EXPECT_EQ(arena->capacity(), page);
    arena.reset();
    // Reads through the items after a second trim and without the test's own arena pointer, so the
    // kept page must still be mapped.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(items[size_t(i)]->text, QByteArray::number(i).repeated(100));
    items.clear();

    // A block nothing was made in goes back whole.
    ZBulkArena unused(16 * page);
    // With no object made, not even one page is kept, and a direct allocate() then answers null.
    unused.releaseUnused();
    EXPECT_EQ(unused.capacity(), 0u);
    EXPECT_EQ(unused.allocate(8, 8), nullptr);
}
