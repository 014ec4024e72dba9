// The delimited list reader with its options, and the writer's promise: a
// record EncodeLine accepts reads back as exactly its values.
// Input: byte 0 picks the divider, byte 1 the quote character (0: none),
// bit 0 of byte 2 the OEM code page, bit 1 Windows-1252; the rest is the file.
#include "FuzzSupport.h"
#include "maillist/StrGrid.h"

#include <algorithm>

namespace {

constexpr char kDividers[] = {',', '\t', ';', '|', '"', ' '};
constexpr char kQuotes[] = {'"', ',', '\'', '\0', '\t'};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    TStrGrid grid;
    grid.DivChar = kDividers[data[0] % sizeof(kDividers)];
    grid.SepChar = kQuotes[data[1] % sizeof(kQuotes)];
    grid.WinText = (data[2] & 1) == 0;
    grid.CodePage1252 = (data[2] & 2) != 0;
    grid.LoadFromBytes(QByteArray(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3)));

    // Every held cell is read; cells after a short row's end are empty.
    for (int r = 0; r < grid.RowCount(); ++r) {
        const int held = grid.RowCellCount(r);
        if (held > grid.ColCount())
            __builtin_trap();
        for (int c = 0; c < held; ++c)
            if (grid.GetCell(c, r).size() != grid.CellLength(c, r))
                __builtin_trap();
        if (held < grid.ColCount() && !grid.GetCell(grid.ColCount() - 1, r).isEmpty())
            __builtin_trap();
    }

    // Round trip of the first rows through the writer's encoding.
    const int rows = std::min(grid.RowCount(), 16);
    for (int r = 1; r < rows; ++r) {
        std::vector<QByteArray> values;
        for (int c = 0; c < grid.ColCount(); ++c)
            values.push_back(grid.GetCell(c, r));
        const std::optional<QByteArray> line = grid.EncodeLine(values, false);
        if (!line)
            continue;
        TStrGrid back;
        back.DivChar = grid.DivChar;
        back.SepChar = grid.SepChar;
        back.WinText = grid.WinText;
        back.CodePage1252 = grid.CodePage1252;
        QByteArray header;
        for (int c = 1; c < grid.ColCount(); ++c)
            header += grid.DivChar;
        if (header.isEmpty() || !grid.EncodeLine(std::vector<QByteArray>(values.size()), true))
            continue; // no header line of that width reads back; skip
        header = *grid.EncodeLine(std::vector<QByteArray>(values.size()), true);
        back.LoadFromBytes(header + "\r\n" + *line + "\r\n");
        if (back.RowCount() != 2 || back.ColCount() != grid.ColCount())
            __builtin_trap();
        for (int c = 0; c < grid.ColCount(); ++c)
            if (back.GetCell(c, 1) != values[size_t(c)])
                __builtin_trap();
    }
    return 0;
}
