#pragma once

#include "maillist/StrGrid.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::string>>;

// Every row of a grid (the header is row 0 after a load), as plain strings.
inline Rows gridRows(const TStrGrid &grid) {
    Rows rows;
    for (int r = 0; r < grid.RowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < grid.ColCount(); ++c)
            row.push_back(grid.GetCell(c, r).toStdString());
        rows.push_back(row);
    }
    return rows;
}

inline Rows loadRows(const QByteArray &bytes, char div = ',', char sep = '"', bool winText = true) {
    TStrGrid grid;
    grid.DivChar = div;
    grid.SepChar = sep;
    grid.WinText = winText;
    grid.LoadFromBytes(bytes);
    return gridRows(grid);
}
