#pragma once

#include <QByteArray>
#include <QStringView>

#include <algorithm>
#include <memory>
#include <vector>

// The records of an open database table as their value texts, packed into
// large blocks: one small reference per record instead of an object per
// value, so a table of 100,000 records costs little more than its text.
// Each record keeps an id (its bookmark, stable across inserts and
// deletes of other records) and a key (the engine's row id, for edits).
class TRowStore {
public:
    void clear();
    int size() const { return int(m_refs.size()); }
    // Room for `more` records beyond those held.
    void reserve(qsizetype more) {
        m_refs.reserve(m_refs.size() + size_t(std::max<qsizetype>(more, 0)));
    }

    // Builds the next record value by value, then stores it.
    void beginRecord() { m_recordStart = m_used; }
    void addValue(const char *data, qsizetype size);
    void addValue(const QByteArray &value) { addValue(value.constData(), value.size()); }
    // A text, stored as UTF-8.
    void addText(QStringView text);
    // Stores the record built at `index` (size() to append) and returns
    // its id.
    int commitRecord(int index, qint64 key);
    // Replaces the values of a record by the record built, keeping its id.
    void commitReplace(int index, qint64 key);

    void read(int index, std::vector<QByteArray> &values) const;
    int id(int index) const { return m_refs[size_t(index)].id; }
    qint64 key(int index) const { return m_refs[size_t(index)].key; }
    // The index of the record with an id; -1 when there is none.
    int findId(int id) const;
    void erase(int index) { m_refs.erase(m_refs.begin() + index); }

private:
    struct Ref {
        const char *data;
        quint32 size;
        qint32 id;
        qint64 key;
    };
    // Room for `n` more bytes of the record being built, which stays in
    // one piece.
    char *room(size_t n);

    // The record being built lies in the last block from m_recordStart to
    // m_used.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_block = nullptr;
    size_t m_blockSize = 0;
    size_t m_recordStart = 0;
    size_t m_used = 0;
    std::vector<Ref> m_refs;
    QByteArray m_scratch;
    int m_nextId = 0;
};
