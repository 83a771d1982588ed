#pragma once
// The cells of an .xls sheet as the reader program (KoxXlsReader) hands them
// to Kox through a pipe. The .xls library runs in that program, bounded in
// memory and time, so that a fault of it ends the program, never Kox.
//
// One frame per cell that holds a value, in row order, then one end frame:
//   u32 row, u16 column, u8 type (an FREEXL_CELL_ value), then by type
//   INT: i32; DOUBLE: f64; the text types: u32 length and UTF-8 bytes.
//   End: row kXlsEndRow, column 0, type 0.
// Numbers in the byte order of the machine (both sides run on it).
#include <cstdint>

namespace stock {

inline constexpr char XlsReaderProgramName[] = "KoxXlsReader";
inline constexpr std::uint32_t kXlsEndRow = 0xFFFFFFFFu;
// The columns of a stock list; the reader sends no cell right of them.
inline constexpr int kXlsCellColumns = 11;
// The rows of a BIFF sheet: a cell below them is refused.
inline constexpr std::uint32_t kXlsMaxRows = 65536;
// A cell's text as sent: what a spreadsheet cell holds (32,767 UTF-16 units)
// at three UTF-8 bytes each, longer texts cut where a character starts.
inline constexpr std::uint32_t kXlsMaxTextBytes = 3u * 32767u;
// The reader's own bounds. The library sets a slot aside for every cell of
// the sheet's area: a 5 MiB list of 11 columns needs a few tens of MiB.
inline constexpr std::uint64_t kXlsReaderMemoryBytes = 192ull << 20;
inline constexpr unsigned kXlsReaderCpuSeconds = 20;
// Kox waits this long for the cells, then ends the reader.
inline constexpr int kXlsReaderDeadlineMs = 25000;

}  // namespace stock
