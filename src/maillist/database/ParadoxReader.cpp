// Paradox tables (.db, with their .mb blob files) through pxlib.
#include "CodePage.h"
#include "Readers.h"

#include "base/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QtEndian>

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

namespace {

const QStringList kParadoxExtensions{QStringLiteral("db")};

[[noreturn]] void fail(const QString &file, const QString &what) {
    throw EDatabaseError(QStringLiteral("'%1': %2").arg(QFileInfo(file).fileName(), what));
}

// pxlib reports through a callback; the last message becomes the error.
void onPxError(pxdoc_t *, int, const char *message, void *data) {
    *static_cast<QString *>(data) = QString::fromUtf8(message).trimmed();
}

// The header is checked before pxlib sees the file: pxlib believes the
// sizes it finds there.
void checkHeader(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot open the table file"));
    const qint64 size = file.size();
    const QByteArray head = file.read(0x78);
    if (head.size() < 0x78)
        fail(path, QStringLiteral("not a Paradox table (the file is too short)"));
    const int recordSize = qFromLittleEndian<quint16>(head.constData());
    const int headerSize = qFromLittleEndian<quint16>(head.constData() + 2);
    const int fileType = uchar(head[4]);
    const int blockKb = uchar(head[5]);
    const int fields = qFromLittleEndian<quint16>(head.constData() + 0x21);
    if ((fileType != 0 && fileType != 2) || recordSize <= 0 || headerSize < 0x78 ||
        headerSize > size || blockKb < 1 || blockKb > 32 || fields <= 0 ||
        fields * 2 + 0x58 > headerSize || recordSize > blockKb * 1024)
        fail(path, QStringLiteral("not a Paradox table, or its header is damaged"));
}

class PxDoc {
public:
    explicit PxDoc(const QString &path) : m_path(path) {
        checkHeader(path);
        m_doc = PX_new3(onPxError, nullptr, nullptr, nullptr, &m_error);
        if (!m_doc)
            fail(path, QStringLiteral("the Paradox library could not start"));
        if (PX_open_file(m_doc, QFile::encodeName(path).constData()) < 0) {
            PX_delete(m_doc);
            m_doc = nullptr;
            fail(path, m_error.isEmpty() ? QStringLiteral("not a Paradox table") : m_error);
        }
        // pxlib's own blob reader overruns its stack on real .mb files:
        // blobs are read here.
        const QString blob = TableFiles::sibling(path, {QStringLiteral("mb")});
        if (!blob.isEmpty()) {
            m_blob.setFileName(blob);
            m_hasBlob = m_blob.open(QIODevice::ReadOnly);
        }
        const char *cp = TCodePage::forWindowsNumber(m_doc->px_head->px_doscodepage);
        m_codePage = std::make_unique<TCodePage>(cp ? cp : "CP1252");
    }
    ~PxDoc() {
        if (m_doc) {
            PX_close(m_doc);
            PX_delete(m_doc);
        }
    }
    PxDoc(const PxDoc &) = delete;
    PxDoc &operator=(const PxDoc &) = delete;

    void read(const QString &table, TTableSink &sink) {
        const int count = PX_get_num_fields(m_doc);
        pxfield_t *fields = PX_get_fields(m_doc);
        if (count <= 0 || !fields)
            fail(m_path, QStringLiteral("the table has no fields"));
        std::vector<TColumn> columns;
        int recordSize = 0;
        for (int i = 0; i < count; ++i) {
            columns.push_back(
                {m_codePage->decode(fields[i].px_fname, qsizetype(strlen(fields[i].px_fname))),
                 kindOf(fields[i].px_ftype)});
            recordSize += fields[i].px_flen;
        }
        if (recordSize > PX_get_recordsize(m_doc))
            fail(m_path, QStringLiteral("the fields do not fit in the record"));
        sink.beginTable(table, columns);
        std::vector<char> record(size_t(PX_get_recordsize(m_doc)) + 8);
        std::vector<QVariant> values(static_cast<size_t>(count));
        const int records = PX_get_num_records(m_doc);
        for (int r = 0; r < records; ++r) {
            int deleted = 0;
            if (!PX_get_record2(m_doc, r, record.data(), &deleted, nullptr))
                fail(m_path,
                     QStringLiteral("record %1 cannot be read%2")
                         .arg(r + 1)
                         .arg(m_error.isEmpty() ? QString() : QStringLiteral(": ") + m_error));
            if (deleted)
                continue;
            char *p = record.data();
            for (int i = 0; i < count; ++i) {
                values[size_t(i)] = value(fields[i], p);
                p += fields[i].px_flen;
            }
            sink.addRow(values);
        }
        sink.endTable();
    }

private:
    static TValueKind kindOf(char type) {
        switch (type) {
        case pxfShort:
        case pxfLong:
        case pxfAutoInc:
            return TValueKind::Integer;
        case pxfNumber:
        case pxfBCD:
            return TValueKind::Real;
        case pxfCurrency:
            return TValueKind::Currency;
        case pxfDate:
            return TValueKind::Date;
        case pxfTime:
            return TValueKind::Time;
        case pxfTimestamp:
            return TValueKind::DateTime;
        case pxfLogical:
            return TValueKind::Logical;
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb:
        case pxfBLOb:
        case pxfOLE:
        case pxfGraphic:
            return TValueKind::Memo;
        default:
            return TValueKind::Text;
        }
    }

    static QDate dateOfSdn(long sdn) {
        int y = 0, m = 0, d = 0;
        PX_SdnToGregorian(sdn + 1721425, &y, &m, &d);
        return QDate(y, m, d);
    }

    QVariant value(const pxfield_t &f, char *p) {
        const int len = f.px_flen;
        switch (f.px_ftype) {
        case pxfAlpha: {
            char *text = nullptr;
            if (PX_get_data_alpha(m_doc, p, len, &text) <= 0 || !text)
                return {};
            QString s = m_codePage->decode(text, qsizetype(strnlen(text, size_t(len))));
            m_doc->free(m_doc, text);
            return s;
        }
        case pxfShort: {
            short v = 0;
            return PX_get_data_short(m_doc, p, len, &v) > 0 ? QVariant(qlonglong(v)) : QVariant();
        }
        case pxfLong:
        case pxfAutoInc: {
            long v = 0;
            return PX_get_data_long(m_doc, p, len, &v) > 0 ? QVariant(qlonglong(v)) : QVariant();
        }
        case pxfNumber:
        case pxfCurrency: {
            double v = 0;
            return PX_get_data_double(m_doc, p, len, &v) > 0 ? QVariant(v) : QVariant();
        }
        case pxfLogical: {
            char v = 0;
            return PX_get_data_byte(m_doc, p, len, &v) > 0 ? QVariant(v != 0) : QVariant();
        }
        case pxfDate: {
            long v = 0;
            if (PX_get_data_long(m_doc, p, len, &v) <= 0)
                return {};
            const QDate date = dateOfSdn(v);
            return date.isValid() ? QVariant(date) : QVariant();
        }
        case pxfTime: {
            long v = 0;
            if (PX_get_data_long(m_doc, p, len, &v) <= 0 || v < 0 || v >= 86400000)
                return {};
            return QTime::fromMSecsSinceStartOfDay(int(v / 1000 * 1000));
        }
        case pxfTimestamp: {
            double v = 0;
            if (PX_get_data_double(m_doc, p, len, &v) <= 0 || v < 0 || v > 1e15)
                return {};
            const qint64 seconds = qint64(v / 1000.0);
            const QDate date = dateOfSdn(long(seconds / 86400));
            if (!date.isValid())
                return {};
            return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(seconds % 86400) * 1000));
        }
        case pxfBCD: {
            char *text = nullptr;
            if (PX_get_data_bcd(m_doc, reinterpret_cast<unsigned char *>(p), f.px_fdc, &text) <=
                    0 ||
                !text)
                return {};
            bool ok = false;
            const double d = QByteArray(text).toDouble(&ok);
            m_doc->free(m_doc, text);
            return ok ? QVariant(d) : QVariant();
        }
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb: {
            if (len < 10)
                return {};
            QByteArray bytes = blobData(p, len);
            qsizetype n = bytes.size();
            while (n > 0 && bytes[n - 1] == '\0')
                --n;
            if (n == 0)
                return {};
            return m_codePage->decode(bytes.constData(), n);
        }
        default:
            return {};
        }
    }

    // A memo field holds the memo's start, then 10 bytes: the place in the
    // .mb file (4), the length (4) and a modification number (2). The .mb
    // file has 4 KB blocks: one blob per block (index 0xFF), or small blobs
    // sharing a block through its table of 5-byte entries.
    QByteArray blobData(const char *p, int len) {
        const int inlineSize = len - 10;
        const quint32 place = qFromLittleEndian<quint32>(p + inlineSize);
        const quint32 size = qFromLittleEndian<quint32>(p + inlineSize + 4);
        if (size == 0)
            return {};
        if (size <= quint32(inlineSize))
            return QByteArray(p, qsizetype(size));
        if (!m_hasBlob)
            return QByteArray(p, inlineSize);
        const qint64 block = place & 0xFFFFFF00u;
        const int index = int(place & 0xFF);
        const qint64 fileSize = m_blob.size();
        if (block <= 0 || block >= fileSize)
            return QByteArray(p, inlineSize);
        if (index == 0xFF) {
            if (!m_blob.seek(block + 9))
                return {};
            return m_blob.read(std::min<qint64>(size, fileSize - block - 9));
        }
        if (!m_blob.seek(block + 12 + index * 5))
            return {};
        const QByteArray entry = m_blob.read(5);
        if (entry.size() < 5 || uchar(entry[1]) == 0)
            return QByteArray(p, inlineSize);
        const qint64 at = block + qint64(uchar(entry[0])) * 16;
        const qint64 n = (qint64(uchar(entry[1])) - 1) * 16 + uchar(entry[4]);
        if (!m_blob.seek(at))
            return {};
        return m_blob.read(std::min<qint64>(std::min<qint64>(n, size), fileSize - at));
    }

    QString m_path;
    QFile m_blob;
    QString m_error;
    pxdoc_t *m_doc = nullptr;
    bool m_hasBlob = false;
    std::unique_ptr<TCodePage> m_codePage;
};

class ParadoxReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &folder) override {
        return TableFiles::baseNames(folder, kParadoxExtensions);
    }
    void readTable(const QString &folder, const QString &table, TTableSink &sink) override {
        TableFiles::requireFolder(folder);
        const QString file = TableFiles::find(folder, table, kParadoxExtensions);
        if (file.isEmpty())
            throw EDatabaseError(
                QStringLiteral("Could not find table '%1' in '%2'").arg(table, folder));
        PxDoc(file).read(table, sink);
    }
};

} // namespace

std::unique_ptr<TLegacyReader> MakeParadoxReader() {
    return std::make_unique<ParadoxReader>();
}
