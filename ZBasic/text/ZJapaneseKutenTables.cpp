// The three ku-ten tables are generated at compile time from the runs of
// defined cells below; the runs are the reviewable source, the 11,495-byte
// arrays are the product.
#include "ZBasic/text/ZJapaneseKutenTables.h"

#include <cstddef>

namespace zb {
namespace {

// Rows firstRow..lastRow, cells firstCell..lastCell get value. Later runs
// overwrite earlier ones.
struct CellRun {
    int firstRow, lastRow, firstCell, lastCell, value;
};

template <std::size_t N> constexpr ZBKutenTable build(const CellRun (&runs)[N])
{
    ZBKutenTable table{};
    for (const CellRun &run : runs)
        for (int row = run.firstRow; row <= run.lastRow; ++row)
            for (int cell = run.firstCell; cell <= run.lastCell; ++cell)
                table[std::size_t(row * ZBKutenCells + cell)] = quint8(run.value);
    return table;
}

// JIS X 0208 as every Shift JIS variant has it, plus the user-defined area
// (rows 95-120, leads 0xF0-0xFC).
#define Z_JIS_X0208_RUNS                                                                           \
    {1, 1, 1, 94, 1}, {2, 2, 1, 14, 1}, {2, 2, 26, 33, 1}, {2, 2, 42, 48, 1}, {2, 2, 60, 74, 1},   \
        {2, 2, 82, 89, 1}, {2, 2, 94, 94, 1}, {3, 3, 16, 25, 1}, {3, 3, 33, 58, 1},                \
        {3, 3, 65, 90, 1}, {4, 4, 1, 83, 1}, {5, 5, 1, 86, 1}, {6, 6, 1, 24, 1},                   \
        {6, 6, 33, 56, 1}, {7, 7, 1, 33, 1}, {7, 7, 49, 81, 1}, {8, 8, 1, 32, 1},                  \
        {15, 15, 1, 3, 1}, {15, 15, 21, 22, 1}, {15, 15, 41, 41, 1}, {15, 15, 43, 46, 1},          \
        {16, 46, 1, 94, 1}, {47, 47, 1, 51, 1}, {48, 83, 1, 94, 1}, {84, 84, 1, 6, 1},             \
        {95, 118, 1, 94, 1}

constexpr CellRun kShiftJISRuns[] = {Z_JIS_X0208_RUNS, {119, 120, 1, 94, 1}};

constexpr CellRun kMacJapaneseRuns[] = {
    Z_JIS_X0208_RUNS,
    {119, 120, 1, 94, 1},
    // Apple's additions in rows 9-14, 85, 88 and 89.
    {9, 9, 1, 20, 1}, {9, 9, 31, 50, 1}, {9, 9, 61, 69, 1}, {9, 9, 81, 90, 1},
    {10, 10, 1, 15, 1}, {10, 10, 21, 35, 1}, {10, 10, 61, 86, 1},
    {11, 11, 1, 30, 1}, {11, 11, 91, 94, 1},
    {12, 12, 1, 8, 1}, {12, 12, 21, 23, 1}, {12, 12, 41, 56, 1},
    {13, 13, 1, 25, 1}, {13, 13, 81, 94, 1},
    {14, 14, 1, 23, 1}, {14, 14, 31, 35, 1}, {14, 14, 71, 74, 1}, {14, 14, 92, 94, 1},
    {85, 85, 2, 3, 1}, {85, 85, 17, 18, 1}, {85, 85, 28, 30, 1}, {85, 85, 33, 37, 1},
    {85, 85, 42, 59, 1}, {85, 85, 65, 65, 1},
    // Vertical forms and other vendor characters the other two-byte decoders
    // must not be handed.
    {9, 9, 81, 81, 2},
    {10, 10, 13, 15, 2}, {10, 10, 33, 35, 2},
    {11, 11, 6, 6, 2}, {11, 11, 12, 12, 2}, {11, 11, 30, 30, 2}, {11, 11, 94, 94, 2},
    {12, 12, 48, 48, 2}, {12, 12, 53, 56, 2},
    {13, 13, 81, 82, 2}, {13, 13, 93, 93, 2},
    {14, 14, 93, 94, 2},
    {85, 85, 2, 3, 2}, {85, 85, 17, 17, 2}, {85, 85, 28, 28, 2}, {85, 85, 30, 30, 2},
    {85, 85, 33, 36, 2}, {85, 85, 46, 47, 2}, {85, 85, 65, 65, 2},
    {88, 89, 1, 1, 2}, {88, 89, 3, 3, 2}, {88, 89, 5, 5, 2}, {88, 89, 7, 7, 2},
    {88, 89, 9, 9, 2}, {88, 89, 35, 35, 2}, {88, 89, 67, 67, 2}, {88, 89, 69, 69, 2},
    {88, 89, 71, 71, 2}, {88, 89, 78, 78, 2}, {89, 89, 85, 86, 2},
};

constexpr CellRun kDOSJapaneseRuns[] = {
    Z_JIS_X0208_RUNS,
    {119, 119, 1, 12, 1},
    // NEC special characters (rows 9-14), NEC-selected IBM extensions (rows
    // 89-92) and the rest of the code page's additions in row 85.
    {9, 9, 1, 20, 1}, {9, 9, 31, 50, 1}, {9, 9, 61, 69, 1}, {9, 9, 82, 90, 1},
    {10, 10, 1, 12, 1}, {10, 10, 21, 32, 1}, {10, 10, 61, 86, 1},
    {11, 11, 1, 5, 1}, {11, 11, 7, 11, 1}, {11, 11, 13, 29, 1}, {11, 11, 91, 93, 1},
    {12, 12, 1, 8, 1}, {12, 12, 21, 23, 1}, {12, 12, 41, 47, 1}, {12, 12, 49, 52, 1},
    {13, 13, 1, 30, 1}, {13, 13, 32, 54, 1}, {13, 13, 63, 92, 1}, {13, 13, 94, 94, 1},
    {14, 14, 1, 23, 1}, {14, 14, 31, 35, 1}, {14, 14, 71, 74, 1}, {14, 14, 92, 92, 1},
    {85, 85, 18, 18, 1}, {85, 85, 29, 29, 1}, {85, 85, 37, 37, 1}, {85, 85, 42, 45, 1},
    {85, 85, 48, 59, 1},
    {89, 91, 1, 94, 1}, {92, 92, 1, 78, 1}, {92, 92, 81, 94, 1},
};

#undef Z_JIS_X0208_RUNS

constexpr ZBKutenTable kShiftJISTable = build(kShiftJISRuns);
constexpr ZBKutenTable kMacJapaneseTable = build(kMacJapaneseRuns);
constexpr ZBKutenTable kDOSJapaneseTable = build(kDOSJapaneseRuns);

} // namespace

const ZBKutenTable shift_jis_kuten = kShiftJISTable;
const ZBKutenTable mac_japanese_kuten = kMacJapaneseTable;
const ZBKutenTable dos_japanese_kuten = kDOSJapaneseTable;

} // namespace zb
