#pragma once
// Which JIS row-cell (ku-ten) positions hold a character in the three Shift JIS
// variants: plain Shift JIS, Mac Japanese and the Windows code page 932. Each
// table has 121 rows (0-120) of 95 cells (0-94), indexed row * 95 + cell; row 0
// and cell 0 are always 0. An entry of 0 means no character; 1 a character
// every variant that has the position agrees on; above 1 (Mac Japanese only) a
// vendor character that the EUC-JP and ISO-2022-JP repairs do not accept.
// Constant data, any thread.

#include <QtGlobal>
#include <array>

namespace zb {

inline constexpr int ZBKutenRows = 121;
inline constexpr int ZBKutenCells = 95;
using ZBKutenTable = std::array<quint8, ZBKutenRows * ZBKutenCells>;

extern const ZBKutenTable shift_jis_kuten;
extern const ZBKutenTable mac_japanese_kuten;
extern const ZBKutenTable dos_japanese_kuten;

} // namespace zb
