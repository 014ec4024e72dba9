#pragma once

#include "base/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// The dataset layer: a cursor over records with fields, states and events,
// shared by every mailing-list source (the text table, the database table).
//
// Contract between TDataSet and its descendants
// ---------------------------------------------
// TDataSet keeps one active record buffer (the current record, or the
// record being edited or inserted) and the state. Descendants keep their own
// cursor and implement the record-level operations below; TDataSet calls
// them as follows:
//  - Open: InternalOpen must read the data, fill FieldDefs (see
//    InternalInitFieldDefs) and call CreateFields(), which makes one TField
//    per definition and raises "Field name missing" / "Duplicate field name
//    '%s'" (names compared without letter case). If InternalOpen throws, the
//    open fails: InternalClose is called and the dataset stays inactive.
//    Then TDataSet calls InternalFirst and GetRecord(next) to fetch the
//    first record.
//  - Close: InternalClose releases the data; if it throws (for instance a
//    write-back that failed), the dataset stays open and unchanged.
//  - Moving: before a relative move TDataSet puts the cursor on the active
//    record (InternalSetToRecord with the active buffer), then calls
//    GetRecord(next/prior). First = InternalFirst + GetRecord(next),
//    Last = InternalLast + GetRecord(prior).
//  - GetRecord(buffer, mode, check) moves the cursor (next/prior) or stays
//    (current), fills the buffer (values, bookmark, bookmark flag bfCurrent)
//    and returns grOK, grBOF, grEOF or grError; with `check` set, grError
//    raises "No Records".
//  - Post / Delete: before InternalPost and InternalDelete the cursor is
//    placed from the active buffer's bookmark flag: bfCurrent and bfInserted
//    -> InternalSetToRecord (an inserted record carries the bookmark of the
//    record that was current when the insert began), bfBOF -> InternalFirst,
//    bfEOF -> InternalLast. Afterwards TDataSet re-reads the record at the
//    cursor (GetRecord(current)), which becomes the active record.
//  - SetRecNo, GotoBookmark and a successful Locate move the descendant's
//    cursor; TDataSet then resynchronises: GetRecord(current) becomes the
//    active record.
//  - GetRecordAt(index, buffer) reads the index-th visible record (from 0)
//    without moving the cursor. Views use it to show any row on demand, so
//    no row is copied ahead of time.
//  - Field values are byte strings (UTF-8 text). TField reads them through
//    GetFieldData (false: no value, the field is null) and writes them
//    through SetFieldData, which must call DataEvent(field) after storing.
//
// Events: the published events (BeforeOpen ... OnNewRecord) are callbacks
// that may throw to abort the operation (the Before* ones). For observers
// (views, navigators) the dataset also emits Qt signals: stateChanged(),
// scrolled() (the active record moved), dataSetChanged() (records were
// added, removed, re-read or filtered: re-read everything) and
// fieldChanged(field) (a value of the active record changed).
//
// Dataset errors are EDatabaseError.

class TDataSet;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftBoolean, ftDateTime, ftMemo };
enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;
enum TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = int;

// One record: a value per field, the bookmark and its flag.
struct TRecordBuffer {
    std::vector<QByteArray> values;
    QByteArray bookmark;
    TBookmarkFlag flag = TBookmarkFlag::bfCurrent;
};

struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;
    bool Required = false;
    int FieldNo = 0; // position from 1
};

class TField {
public:
    TField(TDataSet *dataSet, const TFieldDef &def);

    const QString &FieldName() const { return m_name; }
    QString DisplayName() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    int Size() const { return m_size; }
    int FieldNo() const { return m_fieldNo; }
    int Index() const { return m_fieldNo - 1; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return TFieldKind::fkData; }
    bool Required() const { return m_required; }
    TDataSet *DataSet() const { return m_dataSet; }

    // The active record's value; empty when null.
    QByteArray AsBytes() const;
    QString AsString() const;
    bool IsNull() const;
    // Stores a value into the active record; the dataset must be in edit
    // or insert state ("Dataset not in edit or insert mode" otherwise).
    void SetAsBytes(const QByteArray &value);
    void SetAsString(const QString &value);
    void Clear() { SetAsBytes({}); }

private:
    TDataSet *m_dataSet;
    QString m_name;
    QString m_displayLabel;
    int m_size;
    int m_fieldNo;
    TFieldType m_dataType;
    bool m_required;
};

class TDataSet : public QObject {
    Q_OBJECT
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet *)>;

    explicit TDataSet(QObject *parent = nullptr);
    ~TDataSet() override;

    using TDataSetErrorEvent = std::function<void(TDataSet *, const Exception &)>;

    // Published events (see the header comment). OnCalcFields is never
    // raised: no dataset here has calculated fields.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
        BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
        AfterDelete, BeforeScroll, AfterScroll, OnCalcFields, OnNewRecord;
    // Told of a failed post, delete or edit before the error is raised.
    TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;

    // Open and close.
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    // Posts a pending edit first (a change is never dropped silently), then
    // closes. If the descendant fails to close, the dataset stays open.
    void Close() { SetActive(false); }
    TDataSetState State() const { return m_state; }

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by up to `distance` records, stopping at the first and the last;
    // returns the number of records moved (signed).
    int MoveBy(int distance);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const;
    int RecordCount() const;
    // Current record number from 1 (0 when there is none).
    int RecNo();
    void SetRecNo(int value);
    // Re-reads the current record (after the data changed underneath).
    void Refresh();

    // Bookmarks: an opaque value that finds the record again while it exists.
    QByteArray GetBookmark() const;
    void GotoBookmark(const QByteArray &bookmark);

    // Editing.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending edit when something was changed, cancels it otherwise.
    void CheckBrowseMode();
    // A field of the active record was changed since Edit / Insert.
    bool Modified() const { return m_modified; }

    // Searching: moves to the first record whose field `keyFields` matches
    // `keyValues`; false (cursor unchanged) when there is none.
    virtual bool Locate(const QString &keyFields, const QVariant &keyValues,
                        TLocateOptions options);

    // Fields.
    const std::vector<TFieldDef> &FieldDefs() const { return m_fieldDefs; }
    int FieldCount() const { return int(m_fields.size()); }
    TField *Field(int index) const { return m_fields[size_t(index)].get(); }
    // Case-insensitive; FieldByName throws "Field '%s' not found".
    TField *FindField(const QString &name) const;
    TField *FieldByName(const QString &name) const;

    // Filter.
    const QString &Filter() const { return m_filterText; }
    void SetFilter(const QString &text) { SetFilterText(text); }
    bool Filtered() const { return m_filtered; }
    virtual void SetFiltered(bool value) { m_filtered = value; }
    virtual void SetFilterText(const QString &text) { m_filterText = text; }
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    virtual void SetFilterOptions(TFilterOptions options) { m_filterOptions = options; }

    // Position of the active record among the rows a view shows, from 0:
    // in insert state the row of the record being inserted (a view shows
    // RecordCount() + 1 rows then); -1 when there is no record.
    int ActiveRow() const;
    const TRecordBuffer &ActiveBuffer() const { return m_active; }

    // Reads the index-th visible record (from 0) without moving the cursor.
    virtual bool GetRecordAt(int index, TRecordBuffer &buffer) = 0;

    // Record-level access to field values (see the header comment).
    virtual bool GetFieldData(const TField *field, QByteArray *dest) const;
    virtual void SetFieldData(TField *field, const QByteArray &value);

Q_SIGNALS:
    void stateChanged();
    void scrolled();
    void dataSetChanged();
    void fieldChanged(TField *field);

protected:
    // For a descendant's destructor (the base cannot reach the descendant's
    // cursor once its own part is gone): posts a pending record and closes;
    // a record that cannot be posted is dropped so that the table still
    // closes and what was posted before it is kept. Never throws.
    void CloseOnDestruction() noexcept;

    // Record-level operations of the descendants.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalInitRecord(TRecordBuffer &buffer);
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalPost() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalGotoBookmark(const QByteArray &bookmark) = 0;
    virtual void InternalSetToRecord(const TRecordBuffer &buffer);
    virtual void InternalRefresh() {}
    virtual int GetRecordCount() const = 0;
    virtual int GetRecNo() = 0;
    virtual void InternalSetRecNo(int value) = 0;

    // Helpers for descendants.
    std::vector<TFieldDef> &FieldDefsRef() { return m_fieldDefs; }
    // Makes the field objects from FieldDefs; raises "Field name missing"
    // and "Duplicate field name '%s'".
    void CreateFields();
    void DestroyFields();
    TRecordBuffer &ActiveBufferRef() { return m_active; }
    // A field's value in the active buffer changed: marks the record
    // modified and tells observers.
    void DataEvent(TField *field);
    // Puts the descendant's cursor on the active record.
    void UpdateCursorPos();
    // Re-reads the record at the cursor into the active buffer.
    void Resync();
    // GetRecord's stepping for descendants whose cursor is an index over
    // `count` visible records: next and prior move it, stopping with grEOF
    // and grBOF at the ends; current gives grError for an index outside the
    // records, which `doCheck` raises as "No Records"; no records is grEOF.
    static TGetResult StepIndexCursor(int &current, int count, TGetMode mode, bool doCheck);
    // The standard move wrapper for descendants' own positioning (Locate):
    // runs BeforeScroll, `move`, resynchronises when it returns true, then
    // AfterScroll.
    bool MoveCursor(const std::function<bool()> &move);
    static void DatabaseError(const QString &message);

private:
    void setState(TDataSetState state);
    void fire(const TDataSetNotifyEvent &event);
    void openCursor();
    void closeCursor();
    void fetchFirst();
    void placeCursorForWrite();
    // The shared steps of Insert and Append: before the new record is
    // placed, and after.
    TRecordBuffer beginNewRecord();
    void enterInsertState(TRecordBuffer &&buffer);
    void checkActive() const;
    void noteActiveRow();

    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<TFieldDef> m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_fields;
    TRecordBuffer m_active;
    TRecordBuffer m_saved; // the record as it was before Edit / Insert
    bool m_savedHasRecord = false;
    bool m_hasRecord = false;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    int m_insertRow = -1;
    int m_activeRow = -1;
    QString m_filterText;
    bool m_filtered = false;
    TFilterOptions m_filterOptions = 0;
};
