/*
 * Provides field access and a cursor-based dataset whose state runs inactive, browse, edit and
 * insert, with the storage work left to the virtual Internal* hooks and GetRecord that descendants
 * supply. A TField reads and writes its value through its dataset's active record buffer, where a
 * value is a byte array and an empty one counts as null. Navigation calls CheckBrowseMode first,
 * which posts a modified edit or cancels an unmodified one, then fires the Before/After handlers
 * and emits signals. Edit, Insert and Append keep the replaced record in m_saved for Cancel. Post
 * and Delete place the descendant's cursor with placeCursorForWrite and then reread the current
 * record with Resync.
 */
#include "DataSet.h"

#include "StrGrid.h"

// ---- TField ---------------------------------------------------------------

TField::TField(TDataSet *dataSet, const TFieldDef &def)
    : m_dataSet(dataSet), m_name(def.Name), m_size(def.Size), m_fieldNo(def.FieldNo),
      m_dataType(def.DataType), m_required(def.Required) {}

// GetFieldData reports false for an empty value too, so both a null and an empty field give an
// empty array here.
QByteArray TField::AsBytes() const {
    QByteArray value;
    if (!m_dataSet->GetFieldData(this, &value))
        return {};
    return value;
}

QString TField::AsString() const {
    return TextFromBytes(AsBytes());
}

// Also true when there is no record outside insert state or the field's index lies outside the
// buffer.
bool TField::IsNull() const {
    QByteArray value;
    return !m_dataSet->GetFieldData(this, &value);
}

// The dataset is not put into edit state here: callers must call Edit, Insert or Append first.
void TField::SetAsBytes(const QByteArray &value) {
    const TDataSetState state = m_dataSet->State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    m_dataSet->SetFieldData(this, value);
}

void TField::SetAsString(const QString &value) {
    SetAsBytes(value.toUtf8());
}

// ---- TDataSet -------------------------------------------------------------

TDataSet::TDataSet(QObject *parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

void TDataSet::DatabaseError(const QString &message) {
    throw EDatabaseError(message);
}

void TDataSet::checkActive() const {
    if (!Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// An unset handler is skipped.
void TDataSet::fire(const TDataSetNotifyEvent &event) {
    if (event)
        event(this);
}

// stateChanged is emitted only on a real change.
void TDataSet::setState(TDataSetState state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

// GetRecNo is one-based and the row is zero-based: record 3 gives row 2, and no record gives -1.
void TDataSet::noteActiveRow() {
    m_activeRow = m_hasRecord ? GetRecNo() - 1 : -1;
}

// Closing first runs CheckBrowseMode, so a failing Post throws here and the dataset stays open.
void TDataSet::SetActive(bool value) {
    if (value == Active())
        return;
    if (value) {
        fire(BeforeOpen);
        openCursor();
        fire(AfterOpen);
        fire(AfterScroll);
        Q_EMIT dataSetChanged();
        Q_EMIT scrolled();
    } else {
        CheckBrowseMode();
        fire(BeforeClose);
        closeCursor();
        fire(AfterClose);
        Q_EMIT dataSetChanged();
    }
}

// If Close throws, for example because a pending Post fails in CheckBrowseMode, Cancel drops the
// edit and Close is tried once more. A second failure is swallowed to keep the noexcept promise.
void TDataSet::CloseOnDestruction() noexcept {
    try {
        Close();
    } catch (...) {
        try {
            Cancel();
            Close();
        } catch (...) {
        }
    }
}

// When InternalOpen throws, setState is never reached, so the state stays inactive after the
// partial setup is undone.
void TDataSet::openCursor() {
    try {
        InternalOpen();
    } catch (...) {
        // The open failed: release whatever the descendant set up.
        try {
            InternalClose();
        } catch (...) {
        }
        DestroyFields();
        throw;
    }
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    fetchFirst();
}

void TDataSet::closeCursor() {
    InternalClose(); // may throw: the dataset then stays open
    DestroyFields();
    m_hasRecord = false;
    m_active = TRecordBuffer();
    m_saved = TRecordBuffer();
    m_bof = m_eof = true;
    m_activeRow = -1;
    setState(TDataSetState::dsInactive);
}

// The first record is read with gmNext after InternalFirst. BOF is set even when a record is
// found, and EOF is set only when the read fails.
void TDataSet::fetchFirst() {
    InternalFirst();
    m_hasRecord = GetRecord(m_active, TGetMode::gmNext, false) == TGetResult::grOK;
    m_bof = true;
    m_eof = !m_hasRecord;
    noteActiveRow();
}

void TDataSet::First() {
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    fetchFirst();
    fire(AfterScroll);
    Q_EMIT scrolled();
}

void TDataSet::Last() {
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    InternalLast();
    // This mirrors fetchFirst: gmPrior after InternalLast reads the last record.
    m_hasRecord = GetRecord(m_active, TGetMode::gmPrior, false) == TGetResult::grOK;
    m_eof = true;
    m_bof = !m_hasRecord;
    noteActiveRow();
    fire(AfterScroll);
    Q_EMIT scrolled();
}

// Returns the signed number of records actually moved. For example, at record 3 of 5, MoveBy(5)
// reads 4 and 5, the third read fails, EOF is set and 2 is returned. m_active changes only on a
// successful read, so it stays on record 5.
int TDataSet::MoveBy(int distance) {
    checkActive();
    CheckBrowseMode();
    if (distance == 0)
        return 0;
    fire(BeforeScroll);
    int moved = 0;
    m_bof = m_eof = false;
    // An empty dataset sets both flags and moves nothing.
    if (!m_hasRecord) {
        m_bof = m_eof = true;
    } else {
        // The descendant's cursor is put back on the active record before stepping from it.
        UpdateCursorPos();
        const TGetMode mode = distance > 0 ? TGetMode::gmNext : TGetMode::gmPrior;
        TRecordBuffer next;
        while (moved != distance) {
            const TGetResult result = GetRecord(next, mode, false);
            if (result != TGetResult::grOK) {
                (distance > 0 ? m_eof : m_bof) = true;
                break;
            }
            std::swap(m_active, next);
            moved += distance > 0 ? 1 : -1;
        }
        // The cursor sits on the last record read: the active one.
    }
    noteActiveRow();
    fire(AfterScroll);
    Q_EMIT scrolled();
    return moved;
}

// A record being inserted into an empty dataset makes it non-empty.
bool TDataSet::IsEmpty() const {
    return !m_hasRecord && m_state != TDataSetState::dsInsert;
}

int TDataSet::RecordCount() const {
    return Active() ? GetRecordCount() : 0;
}

int TDataSet::RecNo() {
    if (!Active())
        return 0;
    // During insert the position is the one recorded by Insert or Append, not the descendant's.
    if (m_state == TDataSetState::dsInsert)
        return m_insertRow + 1;
    UpdateCursorPos();
    return GetRecNo();
}

void TDataSet::SetRecNo(int value) {
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    UpdateCursorPos();
    InternalSetRecNo(value);
    Resync();
    fire(AfterScroll);
    Q_EMIT scrolled();
}

void TDataSet::Refresh() {
    checkActive();
    CheckBrowseMode();
    UpdateCursorPos();
    InternalRefresh();
    Resync();
    Q_EMIT dataSetChanged();
    Q_EMIT scrolled();
}

// During insert the active buffer carries the bookmark copied from the record it was inserted at,
// so nothing is returned then.
QByteArray TDataSet::GetBookmark() const {
    if (!m_hasRecord || m_state == TDataSetState::dsInsert)
        return {};
    return m_active.bookmark;
}

void TDataSet::GotoBookmark(const QByteArray &bookmark) {
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    InternalGotoBookmark(bookmark);
    Resync();
    fire(AfterScroll);
    Q_EMIT scrolled();
}

void TDataSet::UpdateCursorPos() {
    if (m_hasRecord)
        InternalSetToRecord(m_active);
}

// If the current record can no longer be read, the cursor falls back to the first record, which
// also sets BOF.
void TDataSet::Resync() {
    TRecordBuffer buffer;
    if (GetRecord(buffer, TGetMode::gmCurrent, false) == TGetResult::grOK) {
        m_active = std::move(buffer);
        m_hasRecord = true;
        m_bof = m_eof = false;
        noteActiveRow();
    } else {
        fetchFirst();
    }
}

// The move callback reports whether it moved. The record is reread only then, but the scroll
// handlers and signal fire either way.
bool TDataSet::MoveCursor(const std::function<bool()> &move) {
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    const bool moved = move();
    if (moved)
        Resync();
    fire(AfterScroll);
    Q_EMIT scrolled();
    return moved;
}

void TDataSet::Edit() {
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    // With no record to edit, a new record is inserted instead.
    if (!m_hasRecord) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    // On failure OnEditError sees the exception, which is rethrown, and the state stays browse.
    try {
        // The record may have changed or gone since it was read.
        UpdateCursorPos();
    } catch (const Exception &e) {
        if (OnEditError)
            OnEditError(this, e);
        throw;
    }
    // The copy lets Cancel restore the record as it was read.
    m_saved = m_active;
    m_savedHasRecord = true;
    m_modified = false;
    setState(TDataSetState::dsEdit);
    fire(AfterEdit);
}

// CheckBrowseMode first settles any pending edit. The new buffer has one empty, that is null,
// value per field before InternalInitRecord fills it.
TRecordBuffer TDataSet::beginNewRecord() {
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    TRecordBuffer buffer;
    buffer.values.resize(size_t(FieldCount()));
    InternalInitRecord(buffer);
    return buffer;
}

// The new record becomes the active one; the record it replaces is kept
// for Cancel.
void TDataSet::enterInsertState(TRecordBuffer &&buffer) {
    m_saved = std::move(m_active);
    m_savedHasRecord = m_hasRecord;
    m_active = std::move(buffer);
    m_modified = false;
    setState(TDataSetState::dsInsert);
    fire(OnNewRecord);
    fire(AfterInsert);
    fire(AfterScroll);
    Q_EMIT scrolled();
}

void TDataSet::Insert() {
    TRecordBuffer buffer = beginNewRecord();
    // RecNo still reads the descendant's position here because the state is not yet insert. The
    // bfInserted flag with the active bookmark lets placeCursorForWrite find the spot before
    // InternalPost.
    if (m_hasRecord) {
        m_insertRow = RecNo() - 1;
        buffer.flag = TBookmarkFlag::bfInserted;
        buffer.bookmark = m_active.bookmark;
    } else {
        m_insertRow = 0;
        buffer.flag = TBookmarkFlag::bfBOF;
    }
    enterInsertState(std::move(buffer));
}

void TDataSet::Append() {
    TRecordBuffer buffer = beginNewRecord();
    // bfEOF makes placeCursorForWrite call InternalLast. The row is RecordCount: with 4 records
    // the new one is row 4.
    buffer.flag = TBookmarkFlag::bfEOF;
    m_insertRow = RecordCount();
    enterInsertState(std::move(buffer));
}

void TDataSet::placeCursorForWrite() {
    switch (m_active.flag) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
        InternalSetToRecord(m_active);
        break;
    case TBookmarkFlag::bfBOF:
        InternalFirst();
        break;
    case TBookmarkFlag::bfEOF:
        InternalLast();
        break;
    }
}

// Outside edit or insert this does nothing. On failure OnPostError sees the exception, it is
// rethrown, and the record keeps its state and values.
void TDataSet::Post() {
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    fire(BeforePost);
    try {
        placeCursorForWrite();
        InternalPost(); // on failure the record stays in edit or insert state
    } catch (const Exception &e) {
        if (OnPostError)
            OnPostError(this, e);
        throw;
    }
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    // The stored record is reread so the buffer holds what the descendant wrote.
    Resync();
    fire(AfterPost);
    Q_EMIT dataSetChanged();
    Q_EMIT scrolled();
}

void TDataSet::Cancel() {
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    fire(BeforeCancel);
    const bool wasInsert = m_state == TDataSetState::dsInsert;
    m_active = std::move(m_saved);
    m_saved = TRecordBuffer();
    m_hasRecord = m_savedHasRecord;
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    // After an insert, the descendant's cursor returns to the restored record and rereads it.
    // After an edit, the saved buffer is used as it is.
    if (wasInsert && m_hasRecord) {
        UpdateCursorPos();
        Resync();
    }
    noteActiveRow();
    fire(AfterCancel);
    Q_EMIT dataSetChanged();
    Q_EMIT scrolled();
}

// Deleting an insert only cancels it, and deleting an edited record discards its changes first.
// After the delete, Resync moves to the current record, or to the first one when it cannot be
// read.
void TDataSet::Delete() {
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (m_state == TDataSetState::dsEdit) {
        // The record goes away: its unposted changes with it.
        m_active = std::move(m_saved);
        m_saved = TRecordBuffer();
        m_modified = false;
        setState(TDataSetState::dsBrowse);
    }
    if (!m_hasRecord)
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    fire(BeforeDelete);
    fire(BeforeScroll);
    try {
        placeCursorForWrite();
        InternalDelete();
    } catch (const Exception &e) {
        if (OnDeleteError)
            OnDeleteError(this, e);
        throw;
    }
    Resync();
    fire(AfterDelete);
    fire(AfterScroll);
    Q_EMIT dataSetChanged();
    Q_EMIT scrolled();
}

// m_modified is set by every SetFieldData that stores a value, through DataEvent. A failing Post
// throws and leaves the edit in place.
void TDataSet::CheckBrowseMode() {
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

bool TDataSet::Locate(const QString &, const QVariant &, TLocateOptions) {
    return false;
}

int TDataSet::ActiveRow() const {
    if (!Active())
        return -1;
    if (m_state == TDataSetState::dsInsert)
        return m_insertRow;
    return m_activeRow;
}

// The match is case-insensitive and the first match wins.
TField *TDataSet::FindField(const QString &name) const {
    for (const auto &field : m_fields)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const {
    TField *field = FindField(name);
    if (!field)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return field;
}

void TDataSet::CreateFields() {
    DestroyFields();
    for (const TFieldDef &def : m_fieldDefs) {
        if (def.Name.isEmpty())
            DatabaseError(QStringLiteral("Field name missing"));
        // Because FindField ignores case, "Id" and "ID" count as duplicates.
        if (FindField(def.Name))
            DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(def.Name));
        m_fields.push_back(std::make_unique<TField>(this, def));
    }
}

void TDataSet::DestroyFields() {
    m_fields.clear();
}

void TDataSet::DataEvent(TField *field) {
    m_modified = true;
    Q_EMIT fieldChanged(field);
}

void TDataSet::InternalInitRecord(TRecordBuffer &buffer) {
    buffer.values.assign(size_t(FieldCount()), QByteArray());
}

void TDataSet::InternalSetToRecord(const TRecordBuffer &buffer) {
    InternalGotoBookmark(buffer.bookmark);
}

// dest is optional. When given, it receives the stored value even when that value is empty and
// false is returned.
bool TDataSet::GetFieldData(const TField *field, QByteArray *dest) const {
    if (!m_hasRecord && m_state != TDataSetState::dsInsert)
        return false;
    const int index = field->Index();
    if (index < 0 || size_t(index) >= m_active.values.size())
        return false;
    const QByteArray &value = m_active.values[size_t(index)];
    if (dest)
        *dest = value;
    return !value.isEmpty();
}

// An index outside the buffer is ignored: nothing is stored, nothing is marked modified and no
// signal is emitted.
void TDataSet::SetFieldData(TField *field, const QByteArray &value) {
    const int index = field->Index();
    if (index < 0 || size_t(index) >= m_active.values.size())
        return;
    m_active.values[size_t(index)] = value;
    DataEvent(field);
}

// Steps a zero-based index cursor within 0..count-1. An empty list gives grEOF for every mode. At
// the end the index stays put: with count 3 and current 2, gmNext returns grEOF and leaves 2,
// while current -1 with gmNext becomes 0. Only grError throws, and only when doCheck is set.
TGetResult TDataSet::StepIndexCursor(int &current, int count, TGetMode mode, bool doCheck) {
    if (count == 0)
        return TGetResult::grEOF;
    TGetResult result = TGetResult::grOK;
    switch (mode) {
    case TGetMode::gmCurrent:
        if (current < 0 || current >= count)
            result = TGetResult::grError;
        break;
    case TGetMode::gmNext:
        if (current < count - 1)
            ++current;
        else
            result = TGetResult::grEOF;
        break;
    case TGetMode::gmPrior:
        if (current > 0)
            --current;
        else
            result = TGetResult::grBOF;
        break;
    }
    if (result == TGetResult::grError && doCheck)
        DatabaseError(QStringLiteral("No Records"));
    return result;
}
