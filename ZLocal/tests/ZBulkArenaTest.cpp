#include "ZLocal/index/ZBulkArena.h"

#include <QByteArray>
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
    EXPECT_GE(inBlock, 4);
    EXPECT_LT(inBlock, 16);
    for (qsizetype i = inBlock; i < qsizetype(items.size()); ++i)
        EXPECT_FALSE(arena->owns(items[i].get()));

    arena.reset();
    items.erase(items.begin() + 1, items.end());
    ASSERT_FALSE(watch.expired()); // the first object still holds it
    EXPECT_EQ(items.front()->text, QByteArray("0").repeated(100));
    items.clear();
    EXPECT_TRUE(watch.expired());
}
