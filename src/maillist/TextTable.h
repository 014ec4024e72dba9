#pragma once

#include "DataSet.h"
#include "FilterExpr.h"
#include "StrGrid.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Errors of the text table's own properties.
POSMERAN_DECLARE_EXCEPTION(ETxtTblError);

// A dataset over a delimited text file (see TStrGrid for the format). The
// whole file is read when the table opens; the first line names the
// fields, each later line is a record. Every field is a string whose size
// is the longest of its name and values plus 5. Records carry ids from 1
// in file order (new records get the next unused id); a bookmark is the
// record's id, so it survives inserts and deletes of other records.
//
// The file is written back only when the table closes and only when a
// record was posted, inserted or deleted: header first, CR LF line ends,
// through a temporary file renamed over the list. A failed write throws a
// file error and leaves the table open with its data.
//
// While Filtered is true only the records for which Filter holds are
// visible (see FilterExpr.h). Records posted while a filter is active stay
// visible and deleted ones leave the visible list; the filter is not
// re-evaluated until it is switched or changed.
//
// Post refuses (ETxtTblError) a record that the file format cannot hold, so
// that the write-back never produces a line that reads back differently.
class TTextTable : public TDataSet {
    Q_OBJECT
public:
    explicit TTextTable(QObject *parent = nullptr);
    // Closes the table (writing it back if changed); a failure is swallowed
    // here, so owners that want to see it call Close() first.
    ~TTextTable() override;

    const QString &FileName() const { return m_fileName; }
    // Throws ETxtTblError while the table is active. A new non-empty name
    // sets KeepData to false.
    void SetFileName(const QString &fileName);
    bool KeepData() const { return m_keepData; }
    void SetKeepData(bool value) { m_keepData = value; }

    char DivChar() const { return m_grid.DivChar; }
    void SetDivChar(char c) { m_grid.DivChar = c; }
    char SepChar() const { return m_grid.SepChar; }
    void SetSepChar(char c) { m_grid.SepChar = c; }
    bool WinText() const { return m_grid.WinText; }
    void SetWinText(bool value) { m_grid.WinText = value; }
    bool CodePage1252() const { return m_grid.CodePage1252; }
    void SetCodePage1252(bool value) { m_grid.CodePage1252 = value; }

    // Why the last read of the file (at an open) did not take all of it
    // (TStrGrid::LoadWarnings); empty when it did.
    const std::vector<LoadWarning> &LoadWarnings() const { return m_grid.LoadWarnings(); }
    // The same, one line for a person each (LoadWarning::message).
    QStringList LoadWarningMessages() const;

    // Rows were posted, added or deleted since the table opened.
    bool DataModified() const { return m_dataModified; }
    const TStrGrid &Grid() const { return m_grid; }

    bool Locate(const QString &keyFields, const QVariant &keyValues,
                TLocateOptions options) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const QString &text) override;
    bool GetRecordAt(int index, TRecordBuffer &buffer) override;
    bool GetFieldData(const TField *field, QByteArray *dest) const override;
    void SetFieldData(TField *field, const QByteArray &value) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return !m_fldNames.empty(); }
    void InternalInitFieldDefs() override;
    TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode, bool doCheck) override;
    void InternalFirst() override { m_currentIndex = -1; }
    void InternalLast() override { m_currentIndex = GetRecordCount(); }
    void InternalPost() override;
    void InternalDelete() override;
    void InternalGotoBookmark(const QByteArray &bookmark) override;
    void InternalSetToRecord(const TRecordBuffer &buffer) override;
    int GetRecordCount() const override;
    int GetRecNo() override;
    void InternalSetRecNo(int value) override;

private:
    int rowIndex(int visible) const;
    void fillBuffer(int row, TRecordBuffer &buffer) const;
    void buildFilter();
    std::vector<int> filterRows(const TFakeExprParser &parser) const;
    void dropFilter();

    TStrGrid m_grid;
    std::vector<std::pair<QByteArray, int>> m_fldNames; // name, field size
    QString m_fileName;
    bool m_keepData = false;
    int m_currentIndex = -1;
    int m_nextRowId = 0;
    bool m_dataModified = false;
    std::unique_ptr<TFakeExprParser> m_filterParser;
    std::optional<std::vector<int>> m_filterRows; // grid rows, when a filter is active
};

// Bookmarks of the text table: the row id as 4 bytes.
QByteArray RowIdBookmark(int id);
int BookmarkRowId(const QByteArray &bookmark);
