/*
 * Presents a TStrGrid read from a delimited text file as a dataset of string fields. InternalOpen
 * loads the file, takes the header row as field names, sizes each field to its longest value plus
 * 5 and numbers the rows with ids 1..n, which serve as 4-byte little-endian bookmarks. The cursor
 * m_currentIndex counts visible records; rowIndex turns it into a grid row through m_filterRows
 * while a filter is active. InternalPost and InternalDelete edit the grid and keep m_filterRows in
 * step, and InternalClose writes the file back when a name is set and data changed, before it
 * releases anything.
 */
#include "TextTable.h"

#include <QtEndian>

#include <algorithm>

// Row id as a 4-byte little-endian bookmark; id 1 gives bytes 01 00 00 00, which BookmarkRowId
// turns back into 1.
QByteArray RowIdBookmark(int id) {
    QByteArray bookmark(4, '\0');
    qToLittleEndian<qint32>(id, bookmark.data());
    return bookmark;
}

int BookmarkRowId(const QByteArray &bookmark) {
    // Any other size reads as id 0, which neither InternalOpen nor InternalPost assigns.
    if (bookmark.size() != 4)
        return 0;
    return qFromLittleEndian<qint32>(bookmark.constData());
}

namespace {

// At most `size` bytes, not cutting a UTF-8 sequence in two.
QByteArray cutToSize(const QByteArray &value, int size) {
    if (value.size() <= size)
        return value;
    // The byte at the limit is the first one dropped; stepping back over continuation bytes
    // (10xxxxxx) keeps a sequence whole. Example: "aé" (61 C3 A9) cut to 2: value[2] is A9, a
    // continuation byte, so n falls to 1 and the result is "a".
    qsizetype n = size;
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
        --n;
    return value.left(n);
}

} // namespace

TTextTable::TTextTable(QObject *parent) : TDataSet(parent) {}

TTextTable::~TTextTable() {
    CloseOnDestruction();
}

void TTextTable::SetFileName(const QString &fileName) {
    if (Active())
        throw ETxtTblError(QStringLiteral("Can't change this property while table is active "));
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    // A non-empty name makes the next open read the file instead of reusing the data in memory; an
    // empty name leaves m_keepData as it is.
    if (!fileName.isEmpty())
        m_keepData = false;
}

int TTextTable::rowIndex(int visible) const {
    if (!m_filterRows)
        return visible;
    // One past the last visible record is the end of the grid: where an
    // appended record goes.
    if (visible >= int(m_filterRows->size()))
        return m_grid.RowCount();
    // Otherwise the visible index is a position in m_filterRows, which holds grid rows in
    // ascending order.
    return (*m_filterRows)[size_t(visible)];
}

int TTextTable::GetRecordCount() const {
    // Without fields there are no records, even when the grid holds rows.
    if (m_fldNames.empty())
        return 0;
    return m_filterRows ? int(m_filterRows->size()) : m_grid.RowCount();
}

void TTextTable::InternalOpen() {
    m_dataModified = false;
    // With m_keepData the grid and field names are reused; only sizes, ids and the filter are set
    // up again.
    if (!m_keepData) {
        m_fldNames.clear();
        m_grid.LoadFromFile(m_fileName);
        if (m_grid.RowCount() > 0) {
            for (int c = 0; c < m_grid.ColCount(); ++c)
                m_fldNames.emplace_back(m_grid.GetCell(c, 0), 0);
            // The header leaves the grid, so grid row 0 is the first record.
            m_grid.DeleteRow(0);
        }
    }
    if (m_fldNames.empty())
        return;
    const int rows = m_grid.RowCount();
    // Only the cells rows hold: the rest are empty, and visiting them would
    // cost rows x header width for a wide header over short rows.
    std::vector<int> longest(m_fldNames.size());
    for (size_t c = 0; c < m_fldNames.size(); ++c)
        longest[c] = int(m_fldNames[c].first.size());
    for (int r = 0; r < rows; ++r) {
        const int held = std::min(m_grid.RowCellCount(r), int(longest.size()));
        for (int c = 0; c < held; ++c)
            longest[size_t(c)] = std::max(longest[size_t(c)], m_grid.CellLength(c, r));
    }
    // Field size is the longest of header and cells in bytes plus 5: header "Name" (4) and a
    // longest cell of 12 give 17.
    for (size_t c = 0; c < m_fldNames.size(); ++c)
        m_fldNames[c].second = longest[c] + 5;
    InternalInitFieldDefs();
    CreateFields();
    // Ids are numbered anew on each open; m_nextRowId = rows makes the first posted record rows +
    // 1.
    for (int r = 0; r < rows; ++r)
        m_grid.SetRowId(r, r + 1);
    m_nextRowId = rows;
    m_currentIndex = -1;
    if (Filtered())
        buildFilter();
}

void TTextTable::InternalInitFieldDefs() {
    std::vector<TFieldDef> &defs = FieldDefsRef();
    defs.clear();
    for (size_t i = 0; i < m_fldNames.size(); ++i) {
        TFieldDef def;
        def.Name = TextFromBytes(m_fldNames[i].first);
        def.DataType = TFieldType::ftString;
        def.Size = m_fldNames[i].second;
        def.Required = false;
        // FieldNo counts from 1; GetFieldData and SetFieldData subtract 1 to index the buffer
        // values.
        def.FieldNo = int(i) + 1;
        defs.push_back(def);
    }
}

void TTextTable::InternalClose() {
    if (m_fldNames.empty())
        return;
    if (!m_fileName.isEmpty() && m_dataModified) {
        // Written before anything is released: if the write fails the table
        // stays open with all its data and the caller sees the error.
        std::vector<QByteArray> header;
        header.reserve(m_fldNames.size());
        for (const auto &name : m_fldNames)
            header.push_back(name.first);
        // SaveToFile throws on failure, so the lines below do not run and the table keeps its
        // data.
        m_grid.SaveToFile(m_fileName, &header);
    }
    dropFilter();
    if (!m_keepData) {
        m_grid.Clear();
        m_fldNames.clear();
    }
    FieldDefsRef().clear();
    m_nextRowId = 0;
    m_currentIndex = -1;
    m_dataModified = false;
}

void TTextTable::fillBuffer(int row, TRecordBuffer &buffer) const {
    const size_t count = m_fldNames.size();
    buffer.values.resize(count);
    for (size_t c = 0; c < count; ++c) {
        QByteArray value = m_grid.GetCell(int(c), row);
        // Each value is cut to its field size, so a buffer holds at most Size bytes per field.
        buffer.values[c] = cutToSize(value, m_fldNames[c].second);
    }
    buffer.bookmark = RowIdBookmark(m_grid.GetRowId(row));
    buffer.flag = TBookmarkFlag::bfCurrent;
}

TGetResult TTextTable::GetRecord(TRecordBuffer &buffer, TGetMode mode, bool doCheck) {
    // StepIndexCursor moves m_currentIndex among visible records; the buffer is filled only on
    // grOK.
    const TGetResult result = StepIndexCursor(m_currentIndex, GetRecordCount(), mode, doCheck);
    if (result == TGetResult::grOK)
        fillBuffer(rowIndex(m_currentIndex), buffer);
    return result;
}

bool TTextTable::GetRecordAt(int index, TRecordBuffer &buffer) {
    if (index < 0 || index >= GetRecordCount())
        return false;
    fillBuffer(rowIndex(index), buffer);
    return true;
}

bool TTextTable::GetFieldData(const TField *field, QByteArray *dest) const {
    // A record being inserted into an empty table has values too.
    if ((GetRecordCount() == 0 && State() != TDataSetState::dsInsert) || field->FieldNo() <= 0 ||
        !dest)
        return false;
    const auto &values = ActiveBuffer().values;
    const size_t index = size_t(field->FieldNo() - 1);
    if (index >= values.size())
        return false;
    *dest = cutToSize(values[index], field->Size());
    // An empty value is reported as no data.
    return !dest->isEmpty();
}

void TTextTable::SetFieldData(TField *field, const QByteArray &value) {
    if (field->FieldNo() <= 0)
        return;
    auto &values = ActiveBufferRef().values;
    const size_t index = size_t(field->FieldNo() - 1);
    if (index >= values.size())
        return;
    values[index] = cutToSize(value, field->Size());
    DataEvent(field);
}

void TTextTable::InternalPost() {
    // A value the file cannot hold would come back shifted or cut at the
    // next open (or end the list there): refuse it while it can be fixed.
    const auto &newValues = ActiveBuffer().values;
    int bad = -1;
    // The whole record is checked before the grid changes; a bad index outside the fields is named
    // by its number from 1.
    if (!m_grid.EncodeLine(newValues, false, &bad)) {
        const QString name =
            bad >= 0 && bad < FieldCount() ? Field(bad)->FieldName() : QString::number(bad + 1);
        throw ETxtTblError(
            QStringLiteral("The value of field '%1' cannot be written to the list file").arg(name));
    }
    m_dataModified = true;
    // Insert or append: a new row with the next id goes before the current record; in an empty
    // table index -1 becomes 0.
    if (State() != TDataSetState::dsEdit) {
        ++m_nextRowId;
        if (m_currentIndex == -1)
            m_currentIndex = 0;
        const int row = rowIndex(m_currentIndex);
        m_grid.InsertRow(row, m_nextRowId);
        if (m_filterRows) {
            // Keep the visible list in step with the grid: rows behind the
            // new one moved down, and the new record is shown where it went.
            for (int &r : *m_filterRows)
                if (r >= row)
                    ++r;
            // Clamped to the list length, so a cursor one past the end appends to the visible
            // list.
            const size_t at = std::min(size_t(m_currentIndex), m_filterRows->size());
            m_filterRows->insert(m_filterRows->begin() + std::ptrdiff_t(at), row);
        }
    }
    // Edit and insert both end by writing every field value into the record's grid row.
    const int row = rowIndex(m_currentIndex);
    const auto &values = ActiveBuffer().values;
    for (size_t c = 0; c < m_fldNames.size() && c < values.size(); ++c)
        m_grid.PutCell(int(c), row, values[c]);
}

void TTextTable::InternalDelete() {
    m_dataModified = true;
    const int row = rowIndex(m_currentIndex);
    m_grid.DeleteRow(row);
    if (m_filterRows) {
        // The visible entry goes, and grid rows after the deleted one each move up by one.
        m_filterRows->erase(m_filterRows->begin() + m_currentIndex);
        for (int &r : *m_filterRows)
            if (r > row)
                --r;
    }
    // Deleting the last record moves the cursor to the new last one, or to -1 when none are left.
    if (m_currentIndex >= GetRecordCount())
        --m_currentIndex;
}

void TTextTable::InternalGotoBookmark(const QByteArray &bookmark) {
    const int row = m_grid.FindRowById(BookmarkRowId(bookmark));
    if (row < 0)
        DatabaseError(QStringLiteral("Bookmark not found"));
    if (m_filterRows) {
        const auto it = std::find(m_filterRows->begin(), m_filterRows->end(), row);
        // A row hidden by the filter leaves the cursor at -1.
        m_currentIndex = it == m_filterRows->end() ? -1 : int(it - m_filterRows->begin());
    } else {
        m_currentIndex = row;
    }
}

void TTextTable::InternalSetToRecord(const TRecordBuffer &buffer) {
    // Most often the cursor is already there: spare the search by id.
    const int id = BookmarkRowId(buffer.bookmark);
    if (m_currentIndex >= 0 && m_currentIndex < GetRecordCount() &&
        m_grid.GetRowId(rowIndex(m_currentIndex)) == id)
        return;
    InternalGotoBookmark(buffer.bookmark);
}

int TTextTable::GetRecNo() {
    if (m_currentIndex == -1 && GetRecordCount() > 0)
        return 1;
    return m_currentIndex + 1;
}

void TTextTable::InternalSetRecNo(int value) {
    // Numbers outside 1..RecordCount leave the cursor where it is.
    if (value >= 1 && value <= GetRecordCount())
        m_currentIndex = value - 1;
}

bool TTextTable::Locate(const QString &keyFields, const QVariant &keyValues,
                        TLocateOptions options) {
    const bool caseInsensitive = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;
    QString key = keyValues.toString();
    // Case-insensitive search lowers both key and cell text; a partial key matches anywhere in the
    // cell, not only at its start, and whole cells are compared, not values cut to field size.
    if (caseInsensitive)
        key = key.toLower();
    const QByteArray keyBytes = key.toUtf8();
    const int column = FieldByName(keyFields)->Index();
    return MoveCursor([&] {
        // Searches the visible records, so that the cursor lands on a
        // record that can be shown also while a filter is active.
        const int count = GetRecordCount();
        for (int i = 0; i < count; ++i) {
            QByteArray cell = m_grid.GetCell(column, rowIndex(i));
            if (caseInsensitive)
                cell = TextFromBytes(cell).toLower().toUtf8();
            if (partial ? cell.contains(keyBytes) : cell == keyBytes) {
                m_currentIndex = i;
                return true;
            }
        }
        return false;
    });
}

std::vector<int> TTextTable::filterRows(const TFakeExprParser &parser) const {
    std::vector<int> rows;
    int row = 0;
    // The lambda takes `row` by reference, so each Evaluate reads the cells of the row being
    // tested.
    const auto cell = [&](int column) { return m_grid.GetCell(column, row); };
    for (row = 0; row < m_grid.RowCount(); ++row)
        if (parser.Evaluate(cell))
            rows.push_back(row);
    return rows;
}

void TTextTable::buildFilter() {
    // The parser is kept and reused until dropFilter; on any failure both parser and rows go, so
    // no half-built filter stays.
    try {
        if (!m_filterParser)
            m_filterParser = std::make_unique<TFakeExprParser>(this, FilterOptions(), Filter());
        m_filterRows = filterRows(*m_filterParser);
    } catch (...) {
        dropFilter();
        throw;
    }
}

void TTextTable::dropFilter() {
    m_filterParser.reset();
    m_filterRows.reset();
}

void TTextTable::SetFiltered(bool value) {
    if (!Active()) {
        // Inactive: only the flag changes; InternalOpen builds the filter when the table opens.
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value != Filtered()) {
        if (value)
            buildFilter(); // on failure Filtered stays false
        else
            dropFilter();
    }
    TDataSet::SetFiltered(value);
    Q_EMIT dataSetChanged();
    First();
}

void TTextTable::SetFilterText(const QString &text) {
    if (Active() && Filtered()) {
        CheckBrowseMode();
        // Parse and evaluate first: on failure the old filter stays.
        auto parser = std::make_unique<TFakeExprParser>(this, FilterOptions(), text);
        std::vector<int> rows = filterRows(*parser);
        m_filterParser = std::move(parser);
        m_filterRows = std::move(rows);
        TDataSet::SetFilterText(text);
        Q_EMIT dataSetChanged();
        First();
        return;
    }
    TDataSet::SetFilterText(text);
}

// One message per warning of the last load, in the order they were recorded.
QStringList TTextTable::LoadWarningMessages() const {
    QStringList lines;
    for (const LoadWarning &w : LoadWarnings())
        lines.append(w.message());
    return lines;
}
