#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The in-memory store of a delimited text list: a table of ColCount()
// columns of byte-string cells, row after row; every row carries one
// integer id, which TTextTable uses for bookmarks.
//
// Storage: the file is read into one buffer and each cell is an 8-byte
// reference (offset, length) into it, or into a second buffer that holds
// converted lines and edited values. A row holds only the cells its line
// gave (a short row under a wide header costs what it holds); the cells
// after them read as empty. So a list costs little more than its file
// size, and reaching a cell is index arithmetic only.
//
// File format (what LoadFromFile reads):
//  - A line ends at CR, CR LF or LF. (LF alone is accepted too, so that lists
//    written on Linux and macOS do not read as one header line.)
//  - A quoted field may run over line ends (RFC 4180 section 2.6): when a
//    line ends inside a quoted field, the line break (its bytes as in the
//    file) is part of the value and the field goes on in the next line.
//    This holds while SepChar is a quote of its own (not byte 0 and not
//    DivChar); a record is then as many lines as its quoted fields need.
//  - Ctrl-Z (byte 26) or the physical end ends the file.
//  - Only the first 4096 bytes of a line are read; a byte 0 ends its text.
//  - A UTF-8 byte-order mark at the start of the file is not data; it is
//    remembered (HasBom) and written back by SaveToFile. A file in UTF-16
//    with its byte-order mark is read as UTF-8 and written back in UTF-16
//    (Utf16Bom).
//  - With WinText false each line is converted from the OEM code page
//    (IBM850) to the system code page (UTF-8) before it is split; SaveToFile
//    converts back, so the file keeps its code page. CodePage1252 does the
//    same for a list in Windows-1252.
//  - The first line is the header; its field count fixes ColCount. Each
//    later line is one row of exactly ColCount fields. The first empty line
//    ends the table.
//  - Fields: quoted when they start with SepChar (byte 0 switches quoting
//    off), see parseLine in StrGrid.cpp. A quoted field without its closing
//    SepChar (at the end of the file, or of the line where fields cannot
//    run over lines) makes the record malformed: loading stops before it.
// Reading throws nothing: the rows read before a failure stay, and every
// reason the load ended early or cut a line is kept in LoadWarnings(), so
// that the user can be told that the list is not whole.
//
// Writing: a value is written as it is when that reads back unchanged (the
// common case); otherwise it is enclosed in SepChar (and, with the double
// quote, its quotes doubled) when that reads back unchanged. A record that
// no form of the line can hold (Ctrl-Z or byte 0 in a value, a line break
// where fields cannot run over lines, a line over 4096 bytes, some runs of
// quote characters) is refused rather than written so that it would read
// back shifted or cut. Where fields may run over lines a value with a line
// break is written quoted, and reads back whole.

// Why the last load did not read the whole file as it stands.
struct LoadWarning {
    enum class Cause {
        Unreadable, // the file could not be opened or read
        OpenQuote,  // a quoted field still open at the end of the file
        Malformed,  // a quoted field without its closing quote in its line
        EmptyLine,  // an empty line with more lines after it
        LineCut,    // a line longer than 4096 characters
    };
    Cause cause = Cause::Unreadable;
    int line = 0;         // where it happened, counted from 1 (0: no line)
    int linesNotRead = 0; // lines from there on (after the empty line) not read
    int count = 1;        // LineCut: how many lines were cut
    QString detail;       // Unreadable: the system's reason

    // "line N: ..." in the user's words, with how many lines were lost.
    QString message() const;
};

class TStrGrid {
public:
    TStrGrid() = default;

    char DivChar = '\t';
    char SepChar = '"';
    bool WinText = true;
    // With WinText true: the file is in Windows-1252 rather than UTF-8.
    // Each line is converted to UTF-8 when read, and back when written.
    bool CodePage1252 = false;
    // A UTF-8 byte-order mark was read at the start of the file (and is
    // written again by SaveToFile).
    bool HasBom = false;
    // The file was UTF-16 with a byte-order mark (little or big endian): it
    // is read as UTF-8 and written back as it was.
    enum class Utf16 { None, LittleEndian, BigEndian };
    Utf16 Utf16Bom = Utf16::None;

    int ColCount() const { return m_colCount; }
    int RowCount() const { return int(m_rows.size()); }

    void Clear();
    // Replaces the grid by the file's header (row 0) and records. Throws
    // nothing; see LoadWarnings() for what was not read.
    void LoadFromFile(const QString &fileName);
    // Same rules, from bytes in memory (LoadFromFile reads the file into
    // memory and calls this).
    void LoadFromBytes(QByteArray data);
    // Writes `header` (when given) and every row, cells joined by DivChar,
    // lines ended by CR LF, nothing quoted. The old file is replaced only
    // once the new one is complete: the text goes to a temporary file in
    // the same directory which is then renamed over it. Throws
    // EFCreateError / EFileError on failure; the old file is then intact.
    void SaveToFile(const QString &fileName, const std::vector<QByteArray> *header = nullptr) const;

    // The line (without its line end, in the file's code page) that reads
    // back as exactly `values`; nullopt when the format cannot hold them,
    // with the index of the first value that does not fit in *badField.
    // `header`: the line is a header line, whose field count must match.
    std::optional<QByteArray> EncodeLine(const std::vector<QByteArray> &values, bool header,
                                         int *badField = nullptr) const;

    QByteArray GetCell(int col, int row) const;
    // Length of a cell without copying it.
    int CellLength(int col, int row) const;
    void PutCell(int col, int row, const QByteArray &text);
    // Cells the row holds; the cells from this column on are empty.
    int RowCellCount(int row) const { return m_rows[size_t(row)].count; }
    int GetRowId(int row) const { return m_rows[size_t(row)].id; }
    void SetRowId(int row, int id) { m_rows[size_t(row)].id = id; }
    // Inserts a row of empty cells with the given id before `row`;
    // row == RowCount() appends.
    void InsertRow(int row, int id);
    void DeleteRow(int row);
    // The row whose id equals `id`, searching from the first row; -1 if none.
    int FindRowById(int id) const;
    // Fixes the column count of an empty grid (used when a table is made in
    // memory rather than read).
    void SetColCount(int cols);

    // What the last LoadFromFile / LoadFromBytes could not read (empty
    // when the file was read whole); Clear() forgets them.
    const std::vector<LoadWarning> &LoadWarnings() const { return m_warnings; }
    // Fields may run over line ends: SepChar is a quote of its own.
    bool MultiLineFields() const { return SepChar != 0 && SepChar != DivChar; }

    // Bytes held for the cells, for memory figures.
    size_t MemoryUsed() const;

private:
    using Cell = std::uint64_t;
    static constexpr int kLengthBits = 25;
    static constexpr Cell kExtraFlag = Cell(1) << 63;
    static constexpr Cell kLengthMask = (Cell(1) << kLengthBits) - 1;

    static Cell makeCell(bool extra, size_t offset, size_t length) {
        return (extra ? kExtraFlag : 0) | (Cell(offset) << kLengthBits) | Cell(length);
    }
    const char *cellData(Cell c) const;
    static size_t cellLength(Cell c) { return size_t(c & kLengthMask); }

    // The file's code page to UTF-8 and back, where one is converted.
    bool converts() const { return !WinText || CodePage1252; }
    QByteArray toUtf8(const char *data, size_t length) const;
    QByteArray fromUtf8(const QByteArray &utf8) const;
    bool readsBack(const QByteArray &line, const std::vector<QByteArray> &expected,
                   bool header) const;
    bool plainSafe(const char *data, size_t length) const;
    std::optional<QByteArray> encodeField(const QByteArray &value, bool last, bool single,
                                          bool header) const;
    void parseLine(char *base, bool extra, size_t begin, size_t end, int maxFields,
                   std::vector<Cell> &out, bool &malformed) const;
    struct QuoteScan {
        bool inQuoted = false;
        int fields = 0;
    };
    void scanQuotes(const char *base, size_t p, size_t end, int maxFields, QuoteScan &st) const;

    struct Row {
        size_t start = 0; // first cell in m_cells
        int count = 0;    // cells held, at most ColCount
        int id = 0;
    };
    // Gives the row all ColCount cells, moving them to the end of m_cells
    // unless they already are there.
    void widenRow(Row &row);

    QByteArray m_file;  // the bytes as read (quoted fields unquoted in place)
    QByteArray m_extra; // converted lines and edited values
    std::vector<Cell> m_cells;
    std::vector<Row> m_rows;
    int m_colCount = 0;
    std::vector<LoadWarning> m_warnings;
};

// IBM850 <-> UTF-8, the OEM code page conversion of WinText false.
QByteArray OemToUtf8(const char *data, size_t length);
QByteArray Utf8ToOem(const QByteArray &utf8);

// Windows-1252 <-> UTF-8, the conversion of CodePage1252.
QByteArray Cp1252ToUtf8(const char *data, size_t length);
QByteArray Utf8ToCp1252(const QByteArray &utf8);

// Text of a cell for display: UTF-8 when it is valid UTF-8, otherwise the
// bytes as Latin-1 (a list saved in a Windows code page shows its letters
// rather than replacement characters).
QString TextFromBytes(const QByteArray &bytes);
