/*
 * Reads one named stream out of an OLE2 compound file held in memory, and lets a reader walk it.
 * open checks the header, collects the allocation-table sectors from the header and the DIFAT
 * chain, builds the table, then reads the directory and looks for a stream entry matching one of
 * the given names. A small stream is copied from the mini stream into m_owned. A regular one
 * becomes runs of position, pointer and length that point into the caller's buffer, which must
 * therefore stay alive as long as the stream. TOleStreamReader finds runs by binary search and
 * hands out direct pointers, or a copy in m_scratch when a read spans runs.
 */
#include "OleCompoundFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Links above MaxRegular are markers, and EndOfChain ends a chain.
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 MaxRegular = 0xFFFFFFFA;

// Header and table fields are little-endian.
quint16 u16(const uchar *p) {
    return quint16(p[0] | (p[1] << 8));
}
quint32 u32(const uchar *p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

const uchar Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct Compound {
    const uchar *data = nullptr;
    qint64 size = 0;
    // shift is the base-2 logarithm of sectorSize.
    int shift = 9;
    qint64 sectorSize = 512;
    qint64 sectorCount = 0; // sectors that start inside the file
    std::vector<quint32> fat;
    QString error;

    const uchar *sector(quint32 n, qint64 *avail) const {
        // Sector n starts at (n + 1) << shift because the header fills the first slot: with shift
        // 9, sector 0 sits at offset 512. avail is shorter than a sector only for a final sector
        // cut off by the end of the file.
        const qint64 off = (qint64(n) + 1) << shift;
        if (n >= sectorCount || off >= size)
            return nullptr;
        *avail = std::min(sectorSize, size - off);
        return data + off;
    }

    // A chain through a table of next links; empty with error on a loop or
    // a link outside the table.
    bool chain(const std::vector<quint32> &table, quint32 start, std::vector<quint32> &out,
               const char *what) {
        out.clear();
        quint32 n = start;
        // A sector seen twice means a loop. A link above MaxRegular or past the table also ends
        // the walk with an error.
        std::vector<bool> seen(table.size(), false);
        while (n != EndOfChain) {
            if (n > MaxRegular || n >= table.size() || seen[n]) {
                error = QStringLiteral("the %1 chain is broken").arg(QLatin1String(what));
                return false;
            }
            seen[n] = true;
            out.push_back(n);
            n = table[n];
        }
        return true;
    }
};

} // namespace

bool TOleStream::isCompoundFile(const uchar *data, qint64 size) {
    // 512 bytes cover every fixed header field read below; the last header table entry ends at
    // 0x4C + 4 * 109 = 512.
    return size >= 512 && std::memcmp(data, Signature, 8) == 0;
}

void TOleStream::openRaw(const uchar *data, qint64 size) {
    // Uses the whole buffer as one stream without parsing it.
    m_runs.clear();
    m_owned.clear();
    m_runs.push_back({0, data, size});
    m_size = size;
}

bool TOleStream::open(const uchar *data, qint64 size, const std::vector<QString> &names,
                      QString *error) {
    error->clear();
    m_runs.clear();
    m_owned.clear();
    m_size = 0;
    if (!isCompoundFile(data, size)) {
        *error = QStringLiteral("it is not an OLE2 compound file");
        return false;
    }
    Compound cf;
    cf.data = data;
    cf.size = size;
    // Only 512-byte (shift 9) and 4096-byte (shift 12) sectors are accepted, and mini sectors must
    // be 64 bytes.
    cf.shift = u16(data + 0x1E);
    if (cf.shift != 9 && cf.shift != 12) {
        *error = QStringLiteral("its sector size is invalid");
        return false;
    }
    const int miniShift = u16(data + 0x20);
    if (miniShift != 6) {
        *error = QStringLiteral("its mini sector size is invalid");
        return false;
    }
    cf.sectorSize = qint64(1) << cf.shift;
    // For a 1536-byte file with 512-byte sectors this gives (1535) / 512 = 2 sectors, numbered 0
    // and 1.
    cf.sectorCount = (size - 1) / cf.sectorSize; // sectors after the header
    const qint64 perSector = cf.sectorSize / 4;

    // The sectors of the allocation table: 109 in the header, the rest in
    // a chain of DIFAT sectors.
    std::vector<quint32> fatSectors;
    const quint32 fatCount = u32(data + 0x2C);
    // A declared count above the sectors present is rejected before anything is read or reserved.
    if (qint64(fatCount) > cf.sectorCount) {
        *error = QStringLiteral("it declares more table sectors than it holds");
        return false;
    }
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(u32(data + 0x4C + 4 * i));
    quint32 difat = u32(data + 0x44);
    qint64 guard = 0;
    // Each DIFAT sector holds perSector - 1 table sector numbers, and its last entry links to the
    // next DIFAT sector. guard stops a looping chain after sectorCount steps, and a DIFAT sector
    // must be whole.
    while (fatSectors.size() < fatCount && difat <= MaxRegular) {
        qint64 avail = 0;
        const uchar *s = cf.sector(difat, &avail);
        if (!s || avail < cf.sectorSize || ++guard > cf.sectorCount) {
            *error = QStringLiteral("its sector index is damaged");
            return false;
        }
        for (qint64 i = 0; i < perSector - 1 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32(s + 4 * i));
        difat = u32(s + 4 * (perSector - 1));
    }
    cf.fat.reserve(fatSectors.size() * size_t(perSector));
    for (quint32 fs : fatSectors) {
        qint64 avail = 0;
        const uchar *s = cf.sector(fs, &avail);
        if (!s) {
            *error = QStringLiteral("its allocation table lies outside the file");
            return false;
        }
        // A short final table sector adds only its complete four-byte entries.
        for (qint64 i = 0; i + 4 <= avail; i += 4)
            cf.fat.push_back(u32(s + i));
    }

    // The directory: 128-byte entries along its chain.
    std::vector<quint32> dirChain;
    if (!cf.chain(cf.fat, u32(data + 0x30), dirChain, "directory")) {
        *error = cf.error;
        return false;
    }
    struct Entry {
        QString name;
        int type;
        quint32 start;
        qint64 size;
    };
    std::vector<Entry> entries;
    for (quint32 n : dirChain) {
        qint64 avail = 0;
        const uchar *s = cf.sector(n, &avail);
        if (!s)
            break;
        for (qint64 off = 0; off + 128 <= avail; off += 128) {
            const uchar *e = s + off;
            // The name length is in bytes and includes the terminator. It is capped at 64 bytes,
            // which is 32 UTF-16 units.
            const int nameBytes = std::min<int>(u16(e + 0x40), 64);
            QString name;
            for (int i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t c = u16(e + i);
                if (c == 0)
                    break;
                name.append(QChar(c));
            }
            // The high 32 bits of the size are used only with 4096-byte sectors, and their top bit
            // is masked off.
            entries.push_back(
                {name, e[0x42], u32(e + 0x74),
                 qint64(u32(e + 0x78)) |
                     (cf.shift == 12 ? qint64(u32(e + 0x7C) & 0x7FFFFFFF) << 32 : 0)});
        }
    }
    // The first entry must be the root (type 5), because its start sector holds the mini stream.
    if (entries.empty() || entries[0].type != 5) {
        *error = QStringLiteral("its directory is damaged");
        return false;
    }
    const Entry *found = nullptr;
    // Names are tried in the given order, and the first name with any matching stream entry (type
    // 2, compared case-insensitively) wins.
    for (const QString &wanted : names) {
        for (const Entry &e : entries)
            if (e.type == 2 && e.name.compare(wanted, Qt::CaseInsensitive) == 0) {
                found = &e;
                break;
            }
        if (found)
            break;
    }
    // A missing stream returns false with the error left empty, which tells it apart from a
    // damaged file.
    if (!found)
        return false;
    m_name = found->name;

    const quint32 cutoff = u32(data + 0x38);
    // Streams smaller than the header's cutoff live in the mini stream.
    if (found->size < qint64(cutoff)) {
        // A small stream lives in 64-byte sectors inside the root entry's
        // stream; gather it.
        std::vector<quint32> rootChain, miniFatChain, chain;
        if (!cf.chain(cf.fat, entries[0].start, rootChain, "mini stream") ||
            !cf.chain(cf.fat, u32(data + 0x3C), miniFatChain, "mini table")) {
            *error = cf.error;
            return false;
        }
        std::vector<quint32> miniFat;
        for (quint32 n : miniFatChain) {
            qint64 avail = 0;
            const uchar *s = cf.sector(n, &avail);
            if (!s)
                break;
            for (qint64 i = 0; i + 4 <= avail; i += 4)
                miniFat.push_back(u32(s + i));
        }
        if (!cf.chain(miniFat, found->start, chain, "stream")) {
            *error = cf.error;
            return false;
        }
        // A regular sector holds perBig mini sectors: 8 for 512 bytes, 64 for 4096. Mini sector 10
        // with 512-byte sectors lies in root chain entry 1 at offset 128.
        const qint64 perBig = cf.sectorSize / 64;
        m_owned.reserve(qsizetype(std::min<qint64>(found->size, qint64(chain.size()) * 64)));
        for (quint32 m : chain) {
            const qint64 big = qint64(m) / perBig;
            qint64 avail = 0;
            const uchar *s = big < qint64(rootChain.size())
                                 ? cf.sector(rootChain[size_t(big)], &avail)
                                 : nullptr;
            const qint64 off = (qint64(m) % perBig) * 64;
            if (!s || off >= avail) {
                *error = QStringLiteral("a stream lies outside the file");
                return false;
            }
            m_owned.append(reinterpret_cast<const char *>(s + off),
                           qsizetype(std::min<qint64>(64, avail - off)));
            if (m_owned.size() >= found->size)
                break;
        }
        // The last mini sector may be only partly used, so the data is cut to the declared size.
        // The run points into m_owned, which must not change afterwards.
        m_owned.truncate(qsizetype(std::min<qint64>(m_owned.size(), found->size)));
        m_runs.push_back({0, reinterpret_cast<const uchar *>(m_owned.constData()), m_owned.size()});
        m_size = m_owned.size();
        return true;
    }

    std::vector<quint32> chain;
    if (!cf.chain(cf.fat, found->start, chain, "stream")) {
        *error = cf.error;
        return false;
    }
    qint64 pos = 0;
    for (quint32 n : chain) {
        if (pos >= found->size)
            break;
        qint64 avail = 0;
        const uchar *s = cf.sector(n, &avail);
        if (!s)
            break; // a file cut short: the stream ends where its bytes end
        // Each sector adds at most the bytes still owed to the declared size.
        const qint64 len = std::min(avail, found->size - pos);
        if (!m_runs.empty() && m_runs.back().data + m_runs.back().size == s)
            m_runs.back().size += len; // neighbouring sectors form one run
        else
            m_runs.push_back({pos, s, len});
        pos += len;
        // A short sector can only be the end of the file, so nothing can follow it.
        if (avail < cf.sectorSize)
            break;
    }
    // The size can end up below the declared size when the file is cut short.
    m_size = pos;
    return true;
}

bool TOleStreamReader::seek(qint64 pos) {
    const auto &runs = m_stream.runs();
    // pos may equal the size, which places the reader at the end.
    if (pos < 0 || pos > m_stream.size())
        return false;
    m_pos = pos;
    // upper_bound finds the first run starting after pos, so the run before it holds pos.
    auto it = std::upper_bound(runs.begin(), runs.end(), pos,
                               [](qint64 p, const TOleStream::Run &r) { return p < r.pos; });
    m_run = it == runs.begin() ? 0 : size_t(it - runs.begin() - 1);
    return true;
}

const uchar *TOleStreamReader::take(qint64 n) {
    const auto &runs = m_stream.runs();
    // Returns null when fewer than n bytes remain.
    if (n < 0 || n > m_stream.size() - m_pos)
        return nullptr;
    // After a read that ends exactly at a run's end, m_pos belongs to the next run.
    while (m_run < runs.size() && m_pos >= runs[m_run].pos + runs[m_run].size)
        ++m_run;
    if (n == 0) {
        m_scratch.clear();
        return reinterpret_cast<const uchar *>(m_scratch.constData());
    }
    const TOleStream::Run &r = runs[m_run];
    const qint64 inRun = m_pos - r.pos;
    // When the bytes lie inside one run, the pointer points straight into that run, whether in the
    // caller's buffer or in m_owned.
    if (inRun + n <= r.size) {
        m_pos += n;
        return r.data + inRun;
    }
    // Bytes spanning runs are copied into m_scratch, which the next zero-length or spanning take
    // reuses.
    m_scratch.resize(qsizetype(n));
    qint64 copied = 0;
    while (copied < n) {
        const TOleStream::Run &cur = runs[m_run];
        const qint64 at = m_pos - cur.pos;
        const qint64 len = std::min(n - copied, cur.size - at);
        std::memcpy(m_scratch.data() + copied, cur.data + at, size_t(len));
        copied += len;
        m_pos += len;
        if (m_pos >= cur.pos + cur.size)
            ++m_run;
    }
    return reinterpret_cast<const uchar *>(m_scratch.constData());
}
