#include "RowStore.h"

#include <cstring>

namespace {
constexpr size_t kBlockSize = 1 << 20;

// Value lengths as variable-length integers: one byte for most values.
void putLength(QByteArray &out, quint64 n) {
    while (n >= 0x80) {
        out.append(char(0x80 | (n & 0x7F)));
        n >>= 7;
    }
    out.append(char(n));
}
} // namespace

void TRowStore::clear() {
    m_blocks.clear();
    m_refs.clear();
    m_refs.shrink_to_fit();
    m_blockUsed = m_blockSize = 0;
    m_pending.clear();
    m_nextId = 0;
}

void TRowStore::addValue(const char *data, qsizetype size) {
    putLength(m_pending, quint64(size));
    m_pending.append(data, size);
}

const char *TRowStore::store() {
    const size_t n = size_t(m_pending.size());
    if (m_blocks.empty() || m_blockUsed + n > m_blockSize) {
        const size_t size = std::max(kBlockSize, n);
        m_blocks.push_back(std::make_unique<char[]>(size));
        m_blockSize = size;
        m_blockUsed = 0;
    }
    char *at = m_blocks.back().get() + m_blockUsed;
    if (n > 0)
        std::memcpy(at, m_pending.constData(), n);
    m_blockUsed += n;
    return at;
}

int TRowStore::commitRecord(int index, qint64 key) {
    const Ref ref{store(), quint32(m_pending.size()), ++m_nextId, key};
    m_refs.insert(m_refs.begin() + std::min<size_t>(size_t(std::max(index, 0)), m_refs.size()),
                  ref);
    return ref.id;
}

void TRowStore::commitReplace(int index, qint64 key) {
    Ref &ref = m_refs[size_t(index)];
    const qint32 id = ref.id;
    ref = Ref{store(), quint32(m_pending.size()), id, key};
}

void TRowStore::read(int index, std::vector<QByteArray> &values) const {
    const Ref &ref = m_refs[size_t(index)];
    const char *p = ref.data;
    const char *end = p + ref.size;
    size_t i = 0;
    while (p < end) {
        quint64 n = 0;
        int shift = 0;
        while (p < end) {
            const uchar b = uchar(*p++);
            n |= quint64(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80))
                break;
        }
        n = std::min<quint64>(n, quint64(end - p));
        if (i >= values.size())
            values.emplace_back();
        values[i++] = QByteArray(p, qsizetype(n));
        p += n;
    }
    values.resize(i);
}

int TRowStore::findId(int id) const {
    // Without inserts and deletes, ids are positions from 1.
    if (id >= 1 && size_t(id) <= m_refs.size() && m_refs[size_t(id - 1)].id == id)
        return id - 1;
    for (size_t i = 0; i < m_refs.size(); ++i)
        if (m_refs[i].id == id)
            return int(i);
    return -1;
}
