/*
 * Packs table records into character blocks of at least 1 MiB. A record is built value by value at
 * the end of the last block, each value written as a variable-length byte count followed by its
 * bytes, and commitRecord or commitReplace turns the built range into a reference with an id and a
 * key. Blocks are neither freed nor moved until clear(), so every reference keeps pointing at its
 * bytes. A record that outgrows its block is copied whole into a fresh one, and beginRecord must
 * come before the values of each record.
 */
#include "RowStore.h"

#include <cstring>

namespace {
// Records are packed into blocks of this size; a record too large for one gets a block sized for
// it.
constexpr size_t kBlockSize = 1 << 20;
// A 64-bit length needs at most ten 7-bit groups.
constexpr size_t kMaxLengthBytes = 10;
} // namespace

// Also restarts the ids, so the first record after clear() gets id 1 again; dropping the blocks
// frees all record bytes at once.
void TRowStore::clear() {
    m_blocks.clear();
    m_refs.clear();
    m_refs.shrink_to_fit();
    m_block = nullptr;
    m_blockSize = m_recordStart = m_used = 0;
    m_nextId = 0;
}

// Committed references point into earlier blocks, so those are kept as they are; only the open
// record's bytes are copied into the new block.
char *TRowStore::room(size_t n) {
    if (m_used + n > m_blockSize) {
        // A new block; the part of the record already built moves along.
        const size_t partial = m_used - m_recordStart;
        // Example: a 3 MiB value with 100 bytes of the record already built gets a block of 100 +
        // 10 + 3 MiB bytes plus 256 KiB of room.
        const size_t size = std::max(kBlockSize, partial + n + kBlockSize / 4);
        std::unique_ptr<char[]> block(new char[size]);
        if (partial > 0)
            std::memcpy(block.get(), m_block + m_recordStart, partial);
        m_blocks.push_back(std::move(block));
        m_block = m_blocks.back().get();
        m_blockSize = size;
        m_recordStart = 0;
        m_used = partial;
    }
    return m_block + m_used;
}

// Example: length 300 is written as 0xAC 0x02, the low seven bits first with the high bit marking
// that more follow; lengths below 128 take a single byte.
void TRowStore::addValue(const char *data, qsizetype size) {
    // The length as a variable-length integer: one byte for most values.
    char *out = room(kMaxLengthBytes + size_t(size));
    quint64 n = quint64(size);
    while (n >= 0x80) {
        *out++ = char(0x80 | (n & 0x7F));
        n >>= 7;
    }
    *out++ = char(n);
    if (size > 0)
        std::memcpy(out, data, size_t(size));
    // room() may have moved the record to a new block, so m_used is derived from out within the
    // current block.
    m_used = size_t(out - m_block) + size_t(size);
}

void TRowStore::addText(QStringView text) {
    // Encoded into a buffer that is kept, so a value costs no allocation.
    const qsizetype n = text.size();
    // Three bytes per UTF-16 unit is the worst case: a surrogate pair takes two units and four
    // bytes.
    m_scratch.resize(n * 3);
    char *out = m_scratch.data();
    const char16_t *in = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = in[i];
        if (c < 0x80) {
            *out++ = char(c);
            continue;
        }
        // A valid pair combines into one code point, e.g. D83D DE00 into 1F600, which is written
        // in four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone surrogate
        if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = char(0x80 | (c & 0x3F));
    }
    addValue(m_scratch.constData(), out - m_scratch.constData());
}

// index is clamped to 0..size(), so -1 inserts first and anything past the end appends; the next
// record starts where this one ended.
int TRowStore::commitRecord(int index, qint64 key) {
    const Ref ref{m_block + m_recordStart, quint32(m_used - m_recordStart), ++m_nextId, key};
    m_recordStart = m_used;
    m_refs.insert(m_refs.begin() + std::min<size_t>(size_t(std::max(index, 0)), m_refs.size()),
                  ref);
    return ref.id;
}

void TRowStore::commitReplace(int index, qint64 key) {
    Ref &ref = m_refs[size_t(index)];
    // The replaced bytes stay in their block until clear(); only the reference changes.
    ref = Ref{m_block + m_recordStart, quint32(m_used - m_recordStart), ref.id, key};
    m_recordStart = m_used;
}

void TRowStore::read(int index, std::vector<QByteArray> &values) const {
    const Ref &ref = m_refs[size_t(index)];
    const char *p = ref.data;
    const char *end = p + ref.size;
    size_t i = 0;
    // Each value is read as its 7-bit group length and then that many bytes.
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
        // A length past the record's end is cut to the bytes left, so a read never leaves the
        // record.
        n = std::min<quint64>(n, quint64(end - p));
        if (i >= values.size())
            values.emplace_back();
        // The buffer's own arrays are reused when nothing else holds them.
        QByteArray &v = values[i++];
        // The existing array is reused only when no other QByteArray shares it and it has room;
        // otherwise a fresh copy is made.
        if (n > 0 && v.isDetached() && v.capacity() >= qsizetype(n)) {
            v.resize(qsizetype(n));
            std::memcpy(v.data(), p, n);
        } else {
            v = QByteArray(p, qsizetype(n));
        }
        p += n;
    }
    // Drops values left over from a longer record read earlier into the same vector.
    values.resize(i);
}

int TRowStore::findId(int id) const {
    // Without inserts and deletes, ids are positions from 1.
    if (id >= 1 && size_t(id) <= m_refs.size() && m_refs[size_t(id - 1)].id == id)
        return id - 1;
    // Once inserts and deletes have moved ids away from their positions, a linear search finds
    // them; -1 when the id is gone.
    for (size_t i = 0; i < m_refs.size(); ++i)
        if (m_refs[i].id == id)
            return int(i);
    return -1;
}
