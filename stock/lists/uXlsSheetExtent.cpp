/*
 * Reads an .xls compound file held in memory and walks its workbook stream once. TCompoundFile
 * maps the file's sectors and chains and finds the workbook stream, which Scan copies into one
 * contiguous buffer before reading its BIFF records. For each sheet substream, the scan compares
 * the area its DIMENSIONS record declares with the cells it actually holds. Where the declared
 * area is larger, the scan writes the smaller bounds into a copy of the file, returned as Trimmed.
 * For the first sheet, it records each cell's kind, number and format index in TXlsValueCells.
 * Text cells are kept only as offsets into the stream and are read later by Text(), with
 * TSstCursor reading shared strings across SST and CONTINUE bodies.
 */
#include "stock/lists/uXlsSheetExtent.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Ansi.h"
#include "stock/lists/uCellText.h"
#include "stock/lists/uStockFileError.h"
#include "stock/lists/uStockListReader.h"

namespace stock {

namespace {

// Chain stops only at exactly this value; the DIFAT walk stops at it or any larger value.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
// A 512-byte sector holds 4 directory entries and a 4096-byte sector holds 32, which is how
// DirEntryOffset splits an entry number.
constexpr int kDirEntrySize = 128;
// Open compares the file's first 8 bytes with this.
const QByteArray kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Record types of a BIFF5/BIFF8 workbook stream.
enum : quint16 {
    rtBof = 0x0809,
    rtEof = 0x000A,
    rtDimensions = 0x0200,
    rtMulRk = 0x00BD,
    rtMulBlank = 0x00BE,
    rtLabelSst = 0x00FD,
    rtLabel = 0x0204,
    rtRString = 0x00D6,
    rtString = 0x0207,
    rtSst = 0x00FC,
    rtContinue = 0x003C,
    rtFormula = 0x0006,
    rtDateMode = 0x0022,
    rtBoundSheet = 0x0085,
    rtXf = 0x00E0,
    rtNumber = 0x0203,
    rtBoolErr = 0x0205,
    rtRk = 0x027E,
    rtFormat = 0x041E,
};
// Records of one cell, its row and column first.
constexpr quint16 kCellRecords[] = {0x00FD, 0x0203, 0x027E, 0x0204, 0x0201, 0x0205, 0x0006, 0x0406, 0x00D6};

// Little-endian reads, 0 beyond the end (callers check sizes first where it matters).
quint32 Le(const QByteArray& b, qint64 at, int bytes) {
    // Reads outside the buffer give 0, so a truncated field reads as zero instead of reading past
    // the data.
    if (at < 0 || at + bytes > b.size())
        return 0;
    quint32 v = 0;
    // Bytes are joined from the highest down, so the byte at `at` ends up lowest: bytes 0x34 0x12
    // give 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// Where each of a stream's bytes lies in the file.
struct TStreamMap {
    // Example with Unit 512: stream position 1300 lies at Units[2] + 276 in the file.
    std::vector<qint64> Units;  // file offset of each sector (or mini sector)
    qint64 Unit = 0;
    qint64 Size = 0;
    // Precondition: pos is below Units.size() * Unit, which Entry guarantees for every pos below
    // Size.
    qint64 FileOffset(qint64 pos) const { return Units[std::size_t(pos / Unit)] + pos % Unit; }
};

// Keeps a reference to the file bytes, so they must outlive it. Open must run before FindWorkbook,
// because Open fills the FAT, mini FAT and directory that FindWorkbook reads.
class TCompoundFile {
public:
    explicit TCompoundFile(const QByteArray& file) : F(file) {}

    // Every chain is bounded by the sectors the file holds: a sector table
    // that names more sectors, or a chain that comes back on itself, is
    // refused instead of followed.
    void Open() {
        // 512 bytes is the header that the fixed offsets below read from.
        if (F.size() < 512 || !F.startsWith(kSignature))
            Broken(QStringLiteral("no compound file signature"));
        // Shift 9 gives 512-byte sectors and 12 gives 4096-byte sectors; mini sectors must be 64
        // bytes, and every other combination is refused.
        FShift = int(Le(F, 30, 2));
        FMiniShift = int(Le(F, 32, 2));
        if ((FShift != 9 && FShift != 12) || FMiniShift != 6)
            Broken(QStringLiteral("sector sizes %1/%2").arg(FShift).arg(FMiniShift));
        // A stream whose size is below this cutoff lies in the mini stream (see FindWorkbook).
        FCutoff = Le(F, 56, 4);
        // The FAT's sectors: 109 in the header, the rest in DIFAT sectors.
        const quint32 fatCount = Le(F, 44, 4);
        // Checking the count against the file's sectors first keeps a forged count from growing
        // the list beyond what the file can hold.
        if (fatCount > quint64(SectorsInFile()))
            Broken(QStringLiteral("%1 sector table sectors in %2").arg(fatCount).arg(SectorsInFile()));
        std::vector<quint32> fatSectors;
        // The header carries up to 109 sector table sector numbers, starting at byte 76.
        for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Le(F, 76 + 4 * i, 4));
        // Each DIFAT sector holds its sector's words minus one, and its last word links to the
        // next DIFAT sector: 127 entries in a 512-byte sector.
        const qint64 perDifat = SectorSize() / 4 - 1;
        quint32 difat = Le(F, 68, 4);
        // `seen` caps the walk at the file's sector count, so a DIFAT chain that loops ends in
        // Broken instead of running forever.
        for (qint64 seen = 0; fatSectors.size() < fatCount && difat < kEndOfChain; ++seen) {
            if (seen >= SectorsInFile() || !InFile(difat))
                Broken(QStringLiteral("the sector table's index chain"));
            for (qint64 i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(Le(F, SectorOffset(difat) + 4 * i, 4));
            difat = Le(F, SectorOffset(difat) + 4 * perDifat, 4);
        }
        if (fatSectors.size() < fatCount)
            Broken(QStringLiteral("the sector table's index ends early"));
        // Each sector table sector adds SectorSize()/4 entries, so FFat may name sectors beyond
        // the file; Chain checks both bounds.
        for (quint32 s : fatSectors) {
            if (!InFile(s))
                Broken(QStringLiteral("a sector table sector outside the file"));
            AppendWords(s, FFat);
        }
        // The mini sector table's own sectors are found through the FAT and then read as words,
        // like the FAT itself.
        std::vector<quint32> chain;
        Chain(Le(F, 60, 4), FFat, SectorsInFile(), chain, "mini sector table");
        for (quint32 s : chain)
            AppendWords(s, FMiniFat);
        // The directory is kept as a list of sector numbers; DirEntryOffset indexes into it.
        Chain(Le(F, 48, 4), FFat, SectorsInFile(), FDirectory, "directory");
        if (FDirectory.empty())
            Broken(QStringLiteral("no directory"));
    }

    // The workbook stream ("Workbook" in BIFF8, "Book" in BIFF5).
    bool FindWorkbook(TStreamMap& map) const {
        // Directory entry 0 maps the container of the mini stream, which Entry needs to place a
        // small stream's mini sectors in the file.
        TStreamMap root;
        Entry(0, root, false);
        // Example: 2 directory sectors of 512 bytes give 8 entries, and entry 0 is skipped because
        // it is the root.
        const qint64 entries = qint64(FDirectory.size()) * SectorSize() / kDirEntrySize;
        for (qint64 e = 1; e < entries; ++e) {
            const qint64 at = DirEntryOffset(e);
            // The name length counts bytes including the terminator; only entries with type byte 2
            // and a length from 2 to 64 are considered, and the terminator is dropped when the
            // name is read.
            const int nameBytes = int(Le(F, at + 64, 2));
            if (Le(F, at + 66, 1) != 2 || nameBytes < 2 || nameBytes > 64)
                continue;
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(F.constData() + at),
                                                    nameBytes / 2 - 1);
            if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("Book"), Qt::CaseInsensitive) != 0)
                continue;
            // Example: with a cutoff of 4096, a 3000-byte workbook stream is mapped through
            // 64-byte mini sectors.
            const bool mini = Le(F, at + 120, 4) < FCutoff;
            // The first matching entry wins; any later "Workbook" or "Book" entry is never looked
            // at.
            Entry(e, map, mini, &root);
            return true;
        }
        return false;
    }

private:
    qint64 SectorSize() const { return qint64(1) << FShift; }
    // Sectors after the header.
    qint64 SectorsInFile() const { return F.size() / SectorSize() - 1; }
    // The header takes the first sector-sized slot, so with shift 9 sector 0 starts at byte 512
    // and sector 3 at byte 2048.
    qint64 SectorOffset(quint32 s) const { return (qint64(s) + 1) << FShift; }
    bool InFile(quint32 s) const { return qint64(s) < SectorsInFile(); }
    // A sector read as 32-bit words (FAT and mini FAT entries).
    void AppendWords(quint32 s, std::vector<quint32>& words) const {
        // Adds one word per 4 bytes: 128 words for a 512-byte sector.
        for (qint64 i = 0; i < SectorSize() / 4; ++i)
            words.push_back(Le(F, SectorOffset(s) + 4 * i, 4));
    }
    qint64 DirEntryOffset(qint64 e) const {
        // The entry number picks the directory sector by division and the slot within it by
        // remainder: entry 5 with 4 entries per sector is slot 1 of the second directory sector.
        const qint64 perSector = SectorSize() / kDirEntrySize;
        return SectorOffset(FDirectory[std::size_t(e / perSector)]) + (e % perSector) * kDirEntrySize;
    }

    // Every malformed structure ends the scan through this throw; nothing is partly returned.
    [[noreturn]] static void Broken(const QString& what) {
        throw EStockListError(QStringLiteral("the .xls container cannot be read (%1)").arg(what));
    }

    // A chain of units (sectors, or mini sectors) to its end. Each lies
    // below `units`, what the file (or the mini stream) holds, and no chain
    // is longer than that: a longer one has come back on itself.
    void Chain(quint32 start, const std::vector<quint32>& fat, qint64 units, std::vector<quint32>& out,
               const char* what) const {
        // `out` is reset first, so a chain that is refused leaves no stale units behind from a
        // previous call.
        out.clear();
        for (quint32 s = start; s != kEndOfChain;) {
            // A unit must have an entry in the table and lie within the file or mini stream; a
            // link beyond either is refused before it is followed.
            if (s >= fat.size() || qint64(s) >= units)
                Broken(QStringLiteral("the %1 chain leaves the file").arg(QLatin1String(what)));
            // No valid chain is longer than the units available, so reaching that length means the
            // links loop.
            if (qint64(out.size()) >= units)
                Broken(QStringLiteral("the %1 chain loops").arg(QLatin1String(what)));
            out.push_back(s);
            s = fat[s];
        }
    }

    void Entry(qint64 e, TStreamMap& map, bool mini, const TStreamMap* root = nullptr) const {
        const qint64 at = DirEntryOffset(e);
        // The size is read before the chain so that it can be checked against the chain's length
        // at the end.
        map.Size = Le(F, at + 120, 4);
        std::vector<quint32> chain;
        map.Units.clear();
        if (!mini) {
            Chain(Le(F, at + 116, 4), FFat, SectorsInFile(), chain, "stream");
            map.Unit = SectorSize();
            for (quint32 s : chain)
                map.Units.push_back(SectorOffset(s));
        } else {
            map.Unit = qint64(1) << FMiniShift;
            // Example: a root stream of 3 sectors of 512 bytes holds 24 mini sectors. Without a
            // root, the count is 0, so any mini chain is refused.
            const qint64 miniUnits = root ? qint64(root->Units.size()) * root->Unit / map.Unit : 0;
            Chain(Le(F, at + 116, 4), FMiniFat, miniUnits, chain, "mini stream");
            for (quint32 m : chain)
                map.Units.push_back(root->FileOffset(qint64(m) << FMiniShift));
        }
        // A chain that covers the declared size keeps every later FileOffset call for a position
        // below Size within Units.
        if (qint64(map.Units.size()) * map.Unit < map.Size)
            Broken(QStringLiteral("a stream longer than its chain"));
    }

    const QByteArray& F;
    int FShift = 0;
    int FMiniShift = 0;
    quint32 FCutoff = 0;
    std::vector<quint32> FFat;
    std::vector<quint32> FMiniFat;
    std::vector<quint32> FDirectory;
};

// One sheet's declared area and the cells seen in it so far.
struct TSheetScan {
    // -1 until the sheet's DIMENSIONS record is seen; if it stays -1 at EOF, the sheet is left
    // unpatched.
    qint64 DimAt = -1;  // the DIMENSIONS record's body in the stream
    // With 14-byte DIMENSIONS records, rows are 32-bit; with 10-byte records, they are 16-bit.
    bool Wide = true;   // BIFF8: 32-bit rows
    quint32 FirstRow = 0, DeclaredRows = 0, FirstColumn = 0, DeclaredColumns = 0;
    // Both stay 0 for a sheet without cells; EOF then uses at least the first declared row and
    // column.
    quint32 Rows = 0, Columns = 0;  // last row and column holding a cell, + 1

    // Only grows: cells may come in any order within the sheet, so the largest row and column seen
    // win.
    void See(quint32 row, quint32 lastColumn) {
        Rows = std::max(Rows, row + 1);
        Columns = std::max(Columns, lastColumn + 1);
    }
};

}  // namespace

// Columns at or beyond kColumns are dropped. Cells are stored row by row, kColumns to a row, so
// the vector grows up to the last cell written.
void TXlsValueCells::Set(quint32 row, quint32 column, TKind kind, double value, quint16 xf) {
    if (column >= quint32(kColumns))
        return;
    const std::size_t at = std::size_t(row) * kColumns + column;
    if (at >= FCells.size())
        FCells.resize(at + 1);  // rows of a BIFF sheet are 16-bit: at most 65,536 x 11 cells
    FCells[at] = {value, xf, kind};
}

namespace {

// A cell's own text (LABEL, RSTRING, a formula's STRING): BIFF8 a 16-bit
// length, flags and characters of 8 or 16 bits; BIFF5 code-page bytes.
QString CellOwnText(const QByteArray& stream, qint64 at, qint64 end, bool biff8) {
    // BIFF5 text is code-page bytes, cut where the record ends.
    const qint64 chars = Le(stream, at, 2);
    if (!biff8)
        return platform::FromAnsi(stream.mid(at + 2, std::min(chars, end - at - 2)));
    // Bit 0 of the flags chooses 16-bit characters. Example: 10 characters declared, wide, with 12
    // bytes after the flags give only 6 characters.
    const bool wide = Le(stream, at + 2, 1) & 0x01;
    const qint64 n = std::min(chars, (end - at - 3) / (wide ? 2 : 1));
    QString text;
    // The loop stops once the text passes MaxCellChars, so at most one character beyond the limit
    // is kept, enough to show that the text was longer.
    for (qint64 i = 0; i < n && text.size() <= MaxCellChars; ++i)
        text.append(QChar(char16_t(Le(stream, at + 3 + (wide ? 2 * i : i), wide ? 2 : 1))));
    return text;
}

// Reads a string of the shared-string table over the bodies of its records.
// Where the characters of a string go on in the next record, that record
// starts with the string's flags again (one byte: 8 or 16 bits a character).
class TSstCursor {
public:
    // upper_bound with (at, INT64_MAX) finds the first part that starts after `at`; the part
    // before it is the one holding `at`.
    TSstCursor(const QByteArray& stream, const std::vector<std::pair<qint64, qint64>>& parts, qint64 at)
        : F(stream), FParts(parts) {
        FPart = std::size_t(std::upper_bound(parts.begin(), parts.end(), std::pair<qint64, qint64>(at, INT64_MAX)) -
                            parts.begin());
        FPart = FPart > 0 ? FPart - 1 : 0;
        FAt = at;
    }
    qint64 At() const { return FAt; }
    // Reads the string at the cursor, its text cut to `keep` characters;
    // false past the table's end. `crossings`: record ends inside its characters.
    bool Read(QString* text, qsizetype keep, int& crossings) {
        // Bit 0x08 of the flags adds a 2-byte count of rich text runs and bit 0x04 a 4-byte
        // extension size; both are skipped after the characters.
        quint32 chars = 0, flags = 0, runs = 0, ext = 0;
        if (!Take(2, chars) || !Take(1, flags))
            return false;
        if ((flags & 0x08) && !Take(2, runs))
            return false;
        if ((flags & 0x04) && !Take(4, ext))
            return false;
        bool wide = flags & 0x01;
        crossings = 0;
        // When a record ends inside the characters, the next record starts with a fresh flag byte,
        // and the character width may change there.
        for (quint32 i = 0; i < chars; ++i) {
            if (!Inside()) {
                if (!Next())
                    return false;
                ++crossings;
                quint32 again = 0;
                if (!Take(1, again))
                    return false;
                wide = again & 0x01;
            }
            quint32 c = 0;
            if (!Take(wide ? 2 : 1, c))
                return false;
            // With a null `text`, the scan only counts the string and measures its crossings, as
            // the pass after the record loop does.
            if (text && text->size() < keep)
                text->append(QChar(char16_t(c)));
        }
        return Skip(qint64(runs) * 4 + ext);
    }

private:
    // Parts are half-open [start, end) ranges in the stream.
    bool Inside() const { return FPart < FParts.size() && FAt < FParts[FPart].second; }
    bool Next() {
        if (FPart + 1 >= FParts.size())
            return false;
        FAt = FParts[++FPart].first;
        return true;
    }
    // Builds the value little-endian byte by byte, so a count or flag split across two records is
    // still read whole.
    bool Take(int bytes, quint32& value) {
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            while (!Inside())
                if (!Next())
                    return false;
            value |= quint32(quint8(F[FAt++])) << (8 * i);
        }
        return true;
    }
    // Returns false if the table ends before all the run and extension bytes have been passed.
    bool Skip(qint64 bytes) {
        while (bytes > 0) {
            while (!Inside())
                if (!Next())
                    return bytes == 0;
            const qint64 n = std::min(bytes, FParts[FPart].second - FAt);
            FAt += n;
            bytes -= n;
        }
        return true;
    }

    const QByteArray& F;
    const std::vector<std::pair<qint64, qint64>>& FParts;
    std::size_t FPart = 0;
    qint64 FAt = 0;
};

}  // namespace

// The text's index into FTexts is stored as the cell's Value, so a cell written twice reuses its
// slot instead of adding one.
void TXlsValueCells::SetOwnText(quint32 row, quint32 column, qint64 at, qint64 end, quint16 xf) {
    if (column >= quint32(kColumns))
        return;
    // A cell written again keeps one place for its text.
    const std::size_t cell = std::size_t(row) * kColumns + column;
    std::size_t index = FTexts.size();
    if (cell < FCells.size() && FCells[cell].Kind == kOwnText)
        index = std::size_t(FCells[cell].Value);
    else
        FTexts.emplace_back();
    FTexts[index] = {at, end};
    Set(row, column, kOwnText, double(index), xf);
}

// Bools and errors get fixed texts, own and shared texts are read from the kept stream, and
// numbers are formatted with their XF's code. An XF beyond the table formats with an empty code.
std::optional<QString> TXlsValueCells::Text(quint32 row, quint16 column) const {
    const std::size_t at = std::size_t(row) * kColumns + column;
    if (column >= kColumns || at >= FCells.size() || FCells[at].Kind == kNone)
        return std::nullopt;
    const TCell& cell = FCells[at];
    switch (cell.Kind) {
    case kBool: return BoolCellText(cell.Value != 0);
    case kError: return XlsErrorText(int(cell.Value));
    case kOwnText: {
        const auto& [at, end] = FTexts[std::size_t(cell.Value)];
        return CellOwnText(FStream, at, end, FBiff8);
    }
    case kShared: {
        QString text;
        int crossings = 0;
        const auto index = std::size_t(cell.Value);
        // A LABELSST index beyond the strings found gives an empty text rather than nullopt.
        if (index < FSstAt.size())
            TSstCursor(FStream, FSstParts, FSstAt[index]).Read(&text, MaxCellChars + 1, crossings);
        return text;
    }
    default: break;
    }
    const QString& code = cell.Xf < FXfCodes.size() ? FXfCodes[cell.Xf] : QString();
    return NumberFormatText(cell.Value, code, FDate1904);
}

namespace {

constexpr quint16 kBiff8 = 0x0600;

// With bit 1 set, the upper 30 bits are a signed integer; otherwise they are the high bits of a
// double whose low 32 bits are zero. Bit 0 divides by 100: rk 0x0E gives 3 and 0x0F gives 0.03.
double RkValue(quint32 rk) {
    double value = 0;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

// The low word comes first in the record.
double DoubleAt(const QByteArray& b, qint64 at) {
    const quint64 bits = quint64(Le(b, at, 4)) | quint64(Le(b, at + 4, 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A FORMAT record's code: BIFF8 a 16-bit length and Unicode characters
// (one byte each or two), BIFF5 an 8-bit length and code-page bytes.
QString FormatCode(const QByteArray& stream, qint64 body, qint64 len, bool biff8) {
    // BIFF5: after the 2-byte id come a one-byte length and the bytes, cut at the record's end.
    if (!biff8) {
        const qint64 n = std::min<qint64>(Le(stream, body + 2, 1), len - 3);
        return n > 0 ? platform::FromAnsi(stream.mid(body + 3, n)) : QString();
    }
    // BIFF8: a 2-byte character count at body+2, a flag byte at body+4 and the characters from
    // body+5, at most as many as the record still holds.
    const qint64 chars = Le(stream, body + 2, 2);
    const bool wide = Le(stream, body + 4, 1) & 0x01;
    const qint64 from = body + 5;
    const qint64 n = std::min<qint64>(chars, (body + len - from) / (wide ? 2 : 1));
    if (n <= 0)
        return QString();
    if (!wide)
        return QString::fromLatin1(stream.constData() + from, n);
    QString code(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        code[i] = QChar(char16_t(Le(stream, from + 2 * i, 2)));
    return code;
}

}  // namespace

// One pass over the workbook stream: the sheets' declared areas against
// their cells, and the first sheet's values with their formats.
class TXlsScanner {
public:
    static TXlsScan Scan(const QByteArray& file);
};

// Throws EStockListError on a broken container or when no workbook stream exists; otherwise always
// returns Values and, only if some sheet's area was shrunk, a patched copy.
TXlsScan TXlsScanner::Scan(const QByteArray& file) {
    TCompoundFile compound(file);
    TStreamMap map;
    compound.Open();
    if (!compound.FindWorkbook(map))
        throw EStockListError(QStringLiteral("the .xls file holds no workbook"));
    // The copy runs one unit at a time, and the last unit may be partial. Record offsets below are
    // positions in this contiguous copy.
    QByteArray stream(map.Size, Qt::Uninitialized);
    for (qint64 pos = 0; pos < map.Size; pos += map.Unit) {
        const qint64 n = std::min(map.Unit, map.Size - pos);
        std::copy_n(file.constData() + map.FileOffset(pos), n, stream.data() + pos);
    }

    TXlsScan scan;
    TXlsValueCells& values = scan.Values;
    std::optional<QByteArray>& patched = scan.Trimmed;
    // The first patch copies the whole file. Each byte is written through FileOffset, since
    // consecutive stream bytes may lie in different sectors.
    auto put = [&](qint64 streamPos, quint32 value, int bytes) {
        if (!patched)
            patched = file;
        for (int i = 0; i < bytes; ++i, value >>= 8)
            (*patched)[map.FileOffset(streamPos + i)] = char(value & 0xFF);
    };
    // Stays BIFF8 unless the BOF at stream offset 0 says otherwise.
    bool biff8 = true;
    std::vector<quint16> xfFormats;
    QHash<quint16, QString> formats;
    // The first sheet as the library takes it: the first BOUNDSHEET's, at
    // the offset of its BOF record.
    qint64 firstSheetAt = -1;
    // Tracking depth means records of a chart nested in the first sheet are not taken as the
    // sheet's cells.
    std::size_t firstSheetDepth = 0;  // its depth in `open` while it is read; 0 otherwise
    bool firstSheetDone = false;
    quint16 lastType = 0;
    qint64 formulaText = -1;  // the cell (row * 11 + column) whose formula's text follows, with its format
    quint16 formulaXf = 0;
    std::vector<TSheetScan> open;  // substreams may nest (a chart inside a sheet)
    // Each record is a 2-byte type, a 2-byte length and its body; a record that runs past the
    // stream's end stops the scan.
    for (qint64 pos = 0; pos + 4 <= stream.size();) {
        const qint64 recordAt = pos;
        const quint16 type = quint16(Le(stream, pos, 2));
        const qint64 len = Le(stream, pos + 2, 2);
        const qint64 body = pos + 4;
        if (body + len > stream.size())
            break;
        pos = body + len;
        // lastType stays rtSst through its CONTINUE records, so every CONTINUE in a row after the
        // SST joins the table.
        const quint16 previous = std::exchange(lastType, type == rtContinue && lastType == rtSst ? quint16(rtSst) : type);
        // Only the first SST at the global level is taken; body+8 passes its two 4-byte counts.
        if (type == rtSst && open.size() == 1 && values.FSstParts.empty()) {
            values.FSstParts.push_back({body + 8, body + len});
            continue;
        }
        if (type == rtContinue && previous == rtSst) {
            values.FSstParts.push_back({body, body + len});
            continue;
        }
        if (type == rtBof) {
            if (recordAt == 0)
                biff8 = Le(stream, body, 2) == kBiff8;
            open.emplace_back();
            // The first BOUNDSHEET, read earlier in the globals, gives this BOF's offset;
            // firstSheetDone keeps a second BOF at that offset from counting.
            if (recordAt == firstSheetAt && !firstSheetDone)
                firstSheetDepth = open.size();
            continue;
        }
        // Records outside any BOF/EOF pair have no sheet to belong to.
        if (open.empty())
            continue;
        TSheetScan& sheet = open.back();
        const bool inFirstSheet = firstSheetDepth != 0 && open.size() == firstSheetDepth;
        if (type == rtEof) {
            // Example: a sheet declaring 1000 rows whose last cell is in row 41 gets 42 written
            // over its row end; a sheet without cells keeps one row.
            const quint32 rows = std::max(sheet.Rows, sheet.FirstRow + 1);
            const quint32 columns = std::max(sheet.Columns, sheet.FirstColumn + 1);
            // In the wide layout the row end is a 32-bit field at body+4 and the column end is at
            // body+10; in the narrow layout they are at +2 and +6.
            if (sheet.DimAt >= 0 && rows < sheet.DeclaredRows)
                put(sheet.DimAt + (sheet.Wide ? 4 : 2), rows, sheet.Wide ? 4 : 2);
            if (sheet.DimAt >= 0 && columns < sheet.DeclaredColumns)
                put(sheet.DimAt + (sheet.Wide ? 10 : 6), columns, 2);
            if (inFirstSheet) {
                firstSheetDepth = 0;
                firstSheetDone = true;
            }
            open.pop_back();
        } else if (type == rtDimensions && (len == 14 || len == 10)) {
            sheet.DimAt = body;
            sheet.Wide = len == 14;
            const int w = sheet.Wide ? 4 : 2;
            sheet.FirstRow = Le(stream, body, w);
            sheet.DeclaredRows = Le(stream, body + w, w);
            sheet.FirstColumn = Le(stream, body + 2 * w, 2);
            sheet.DeclaredColumns = Le(stream, body + 2 * w + 2, 2);
        } else if ((type == rtMulRk || type == rtMulBlank) && len >= 6) {
            // MULRK and MULBLANK carry a row and a first column, and their last 2 bytes give the
            // last column.
            const quint32 row = Le(stream, body, 2);
            const quint32 first = Le(stream, body + 2, 2);
            sheet.See(row, Le(stream, body + len - 2, 2));
            // Each entry is 6 bytes, an XF and an RK value: a record of length 24 holds 3 cells.
            if (type == rtMulRk && inFirstSheet)
                for (qint64 i = 0, n = (len - 6) / 6; i < n; ++i)
                    values.Set(row, first + quint32(i), TXlsValueCells::kNumber,
                               RkValue(Le(stream, body + 4 + 6 * i + 2, 4)), quint16(Le(stream, body + 4 + 6 * i, 2)));
        } else if (len >= 4 && std::find(std::begin(kCellRecords), std::end(kCellRecords), type) !=
                                   std::end(kCellRecords)) {
            // Every record of kCellRecords starts with row, column and XF; the XF is read even
            // where a record type does not use it.
            const quint32 row = Le(stream, body, 2);
            const quint32 column = Le(stream, body + 2, 2);
            const quint16 xf = quint16(Le(stream, body + 4, 2));
            sheet.See(row, column);
            // Cells of other sheets only widen their sheet's extent.
            if (!inFirstSheet)
                continue;
            if (type == rtLabelSst && len >= 10) {
                values.Set(row, column, TXlsValueCells::kShared, Le(stream, body + 6, 4), xf);
            } else if ((type == rtLabel || type == rtRString) && len >= 8) {
                values.SetOwnText(row, column, body + 6, body + len, xf);
            } else if (type == rtNumber && len >= 14) {
                values.Set(row, column, TXlsValueCells::kNumber, DoubleAt(stream, body + 6), xf);
            } else if (type == rtRk && len >= 10) {
                values.Set(row, column, TXlsValueCells::kNumber, RkValue(Le(stream, body + 6, 4)), xf);
            } else if (type == rtBoolErr && len >= 8) {
                // A nonzero byte at body+7 makes the byte at body+6 an error code; otherwise it is
                // a bool.
                values.Set(row, column, Le(stream, body + 7, 1) ? TXlsValueCells::kError : TXlsValueCells::kBool,
                           Le(stream, body + 6, 1), xf);
            } else if (type == rtFormula && len >= 14) {
                // The value the formula had when saved; a text result is the library's.
                if (Le(stream, body + 12, 2) != 0xFFFF)
                    values.Set(row, column, TXlsValueCells::kNumber, DoubleAt(stream, body + 6), xf);
                else if (Le(stream, body + 6, 1) == 1)
                    values.Set(row, column, TXlsValueCells::kBool, Le(stream, body + 8, 1), xf);
                else if (Le(stream, body + 6, 1) == 2)
                    values.Set(row, column, TXlsValueCells::kError, Le(stream, body + 8, 1), xf);
                else if (Le(stream, body + 6, 1) == 0 && column < quint32(TXlsValueCells::kColumns))
                    formulaText = qint64(row) * TXlsValueCells::kColumns + column, formulaXf = xf;
            }
        } else if (type == rtString && inFirstSheet && formulaText >= 0 && len >= 3) {
            // The STRING record right after a text formula holds its text; the marker is then
            // cleared so that a later STRING is not taken.
            values.SetOwnText(quint32(formulaText / TXlsValueCells::kColumns),
                              quint32(formulaText % TXlsValueCells::kColumns), body, body + len, formulaXf);
            formulaText = -1;
        } else if (open.size() == 1 && type == rtBoundSheet && len >= 6 && firstSheetAt < 0) {
            // Only the first BOUNDSHEET counts; its first 4 bytes give its sheet's BOF offset in
            // the stream.
            firstSheetAt = Le(stream, body, 4);
        } else if (open.size() == 1 && type == rtXf && len >= 4) {
            // XF records are numbered by their order, and a cell's XF index picks from this list.
            xfFormats.push_back(quint16(Le(stream, body + 2, 2)));
        } else if (open.size() == 1 && type == rtFormat && len >= 3) {
            formats.insert(quint16(Le(stream, body, 2)), FormatCode(stream, body, len, biff8));
        } else if (open.size() == 1 && type == rtDateMode && len >= 2) {
            values.FDate1904 = Le(stream, body, 2) == 1;
        }
    }
    // Where each shared string starts; the library reads none whose
    // characters cross more than one record end.
    if (biff8 && !values.FSstParts.empty()) {
        // Reads the number of strings that the SST record lists, from the 4 bytes just before the
        // strings.
        const quint32 count = Le(stream, values.FSstParts.front().first - 4, 4);
        TSstCursor cursor(stream, values.FSstParts, values.FSstParts.front().first);
        // A string's position is recorded only once it has been read whole, so FSstAt stops at the
        // first string the table cannot finish.
        for (quint32 i = 0; i < count; ++i) {
            const qint64 at = cursor.At();
            int crossings = 0;
            if (!cursor.Read(nullptr, 0, crossings))
                break;
            values.FSstAt.push_back(at);
            // A string crossing more than one record end makes ReadXlsFile read the workbook here
            // instead of starting the reader program.
            values.FReadHere = values.FReadHere || crossings > 1;
        }
    }
    values.FBiff8 = biff8;
    // The stream is kept only when texts are to be read from it later.
    if (!values.FSstAt.empty() || !values.FTexts.empty())
        values.FStream = std::move(stream);
    // A workbook holds at most some thousands of cell formats (each a record).
    values.FXfCodes.reserve(xfFormats.size());
    // One code per XF, in XF order.
    for (const quint16 id : xfFormats)
        values.FXfCodes.push_back(FormatCodeOf(id, formats));
    return scan;
}

TXlsScan ScanXlsWorkbook(const QByteArray& file) { return TXlsScanner::Scan(file); }

// Runs the full scan and keeps only the patched file; the result is empty when no sheet declared
// more than it holds.
std::optional<QByteArray> XlsWithCellExtent(const QByteArray& file) { return ScanXlsWorkbook(file).Trimmed; }

}  // namespace stock
