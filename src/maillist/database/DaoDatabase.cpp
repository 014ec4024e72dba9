// Placeholder until the database component is built: every open fails.
#include "DaoDatabase.h"

struct TDAODataSet::Cursor {};

namespace {
[[noreturn]] void notYet() {
    throw EDatabaseError(QStringLiteral("Database lists cannot be opened yet"));
}
} // namespace

TDAODatabase::TDAODatabase(QObject *parent) : QObject(parent) {}
TDAODatabase::~TDAODatabase() = default;
void TDAODatabase::SetDatabaseName(const QString &name) {
    m_databaseName = name;
}
void TDAODatabase::SetDatabaseConnect(const QString &connect) {
    m_connect = connect;
}
void TDAODatabase::Open() {
    notYet();
}
void TDAODatabase::Close() {
    m_connected = false;
}
QStringList TDAODatabase::TableDefs() const {
    return m_tables;
}
QStringList TDAODatabase::QueryDefs() const {
    return m_queries;
}

TDAODataSet::TDAODataSet(QObject *parent) : TDataSet(parent) {}
TDAODataSet::~TDAODataSet() = default;
void TDAODataSet::SetDatabaseName(const QString &name) {
    m_databaseName = name;
}
void TDAODataSet::SetDatabaseConnect(const QString &connect) {
    m_connect = connect;
}
void TDAODataSet::SetTableName(const QString &name) {
    m_tableName = name;
}
QString TDAODataSet::SelectText() const {
    return {};
}
bool TDAODataSet::ReadOnly() const {
    return true;
}
bool TDAODataSet::GetRecordAt(int, TRecordBuffer &) {
    return false;
}
bool TDAODataSet::GetFieldData(const TField *, QByteArray *) const {
    return false;
}
void TDAODataSet::SetFieldData(TField *, const QByteArray &) {}
void TDAODataSet::InternalOpen() {
    if (m_tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing TableName property"));
    notYet();
}
void TDAODataSet::InternalClose() {}
bool TDAODataSet::IsCursorOpen() const {
    return false;
}
void TDAODataSet::InternalInitFieldDefs() {}
TGetResult TDAODataSet::GetRecord(TRecordBuffer &, TGetMode, bool) {
    return TGetResult::grEOF;
}
void TDAODataSet::InternalFirst() {}
void TDAODataSet::InternalLast() {}
void TDAODataSet::InternalPost() {
    notYet();
}
void TDAODataSet::InternalDelete() {
    notYet();
}
void TDAODataSet::InternalGotoBookmark(const QByteArray &) {}
void TDAODataSet::InternalSetToRecord(const TRecordBuffer &) {}
int TDAODataSet::GetRecordCount() const {
    return 0;
}
int TDAODataSet::GetRecNo() {
    return 0;
}
void TDAODataSet::InternalSetRecNo(int) {}
