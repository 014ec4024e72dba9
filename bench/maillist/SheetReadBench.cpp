// Reads a generated workbook of 100,000 records (BIFF8 in an OLE2 file, in
// two sheets as a BIFF8 sheet ends at row 65,536; six columns: four texts from the shared-string
// table, a date and a number) through the Excel reader, and in the same run through Python's xlrd
// reading the same file and visiting every cell. Prints both times, the
// speed ratio and the reader's peak memory against the file size. The
// reader runs in a child process of its own so that its peak is not that
// of making the file; its sink only looks at each value, as the database
// component stores rows one by one.
//
//   bench_sheet_read [ROWS]
#include "ProcessStatus.h"
#include "maillist/database/LegacyReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Little-endian: put16(b, 0x0600) appends 0x00 then 0x06; bits above the low 16 are dropped.
void put16(QByteArray &b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
// Low half first, so the 32-bit value is little-endian as well.
void put32(QByteArray &b, quint32 v) {
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}
// Copies the double's eight bytes in host byte order.
void putF64(QByteArray &b, double v) {
    char raw[8];
    std::memcpy(raw, &v, 8);
    b.append(raw, 8);
}
// Every record is a 16-bit id, a 16-bit body length and the body, so a body must stay under 65,536
// bytes; the bodies built here stay far below that.
void record(QByteArray &out, int id, const QByteArray &body) {
    put16(out, id);
    put16(out, int(body.size()));
    out.append(body);
}

// The workbook stream: globals (code page, a date format, two cell
// styles, the shared strings in CONTINUE records of at most 8224 bytes,
// the sheet), then the sheet.
QByteArray workbookStream(int rows) {
    static const char *const first[] = {"Ann",    "Bob",    "Carla",   "Dmitri", "Eve",
                                        "Farouk", "Gudrun", "Hiroshi", "Ines",   "Jakob"};
    static const char *const city[] = {"Lisbon", "Oslo", "Cork", "Bergen", "Graz", "Lyon"};
    // Indices 0-5 are the header names, 6-15 the first names and 16-21 the cities; the cell
    // writers below rely on this order.
    std::vector<QByteArray> strings = {"EMAILID", "NAME", "CITY", "SINCE", "AMOUNT", "NOTE"};
    for (const char *s : first)
        strings.emplace_back(s);
    for (const char *s : city)
        strings.emplace_back(s);
    // Each row then adds two unique strings: row r's address at 22 + 2r and its note at 22 + 2r +
    // 1.
    const quint32 firstUnique = quint32(strings.size());
    for (int r = 0; r < rows; ++r) {
        strings.push_back("user" + QByteArray::number(r) + "@example.org");
        strings.push_back("Customer since the spring fair, order " + QByteArray::number(r * 7));
    }

    QByteArray globals;
    QByteArray bof;
    put16(bof, 0x0600);
    put16(bof, 0x0005);
    put32(bof, 0);
    put32(bof, 0);
    put32(bof, 0x0600);
    // The body is kept in bof, and each sheet later starts from a copy of it.
    record(globals, 0x0809, bof);
    QByteArray cp;
    put16(cp, 1200);
    record(globals, 0x0042, cp);
    QByteArray font;
    put16(font, 200);
    font.append(QByteArray(12, '\0'));
    font.append("\x05\x00"
                "Arial",
                7);
    // Five identical font records.
    for (int i = 0; i < 5; ++i)
        record(globals, 0x0031, font);
    QByteArray fmt;
    // Format number 164, a 10-character pattern, a 0 flag byte and the characters.
    put16(fmt, 164);
    put16(fmt, 10);
    fmt.append('\0');
    fmt.append("yyyy-mm-dd");
    record(globals, 0x041E, fmt);
    // Seventeen style records: the first 15 get 0xFFF5 in their third field, the last two 0x0001,
    // and only index 16 points at format 164. Cells use index 15 for text and plain numbers and 16
    // for the date column.
    for (int i = 0; i < 17; ++i) {
        QByteArray xf;
        put16(xf, 0);
        put16(xf, i == 16 ? 164 : 0);
        put16(xf, i < 15 ? 0xFFF5 : 0x0001);
        xf.append(QByteArray(14, '\0'));
        record(globals, 0x00E0, xf);
    }
    // Shared strings; a string never splits across records.
    QByteArray sst;
    // Both counts are written as the list's size.
    put32(sst, quint32(strings.size()));
    put32(sst, quint32(strings.size()));
    bool firstPiece = true;
    for (const QByteArray &s : strings) {
        // Each entry costs 3 bytes of header, a 16-bit length and a 0 flag byte, plus its
        // characters; the piece is flushed before an entry that would take it past 8224 bytes. The
        // first piece also carries the two 32-bit counts.
        if (sst.size() + 3 + s.size() > 8224) {
            // The first flushed piece takes one record id and each later piece the other.
            record(globals, firstPiece ? 0x00FC : 0x003C, sst);
            firstPiece = false;
            sst.clear();
        }
        put16(sst, int(s.size()));
        sst.append('\0');
        sst.append(s);
    }
    // The last piece; when nothing was flushed it holds the whole table under the first id.
    record(globals, firstPiece ? 0x00FC : 0x003C, sst);
    // BIFF8 sheets end at row 65,536: the records fill as many sheets as
    // they need, each with its header row.
    const int perSheet = 65535;
    // Ceiling division with 65,535 records per sheet, plus the header row: 100,000 rows give 2
    // sheets, the second holding records 65,535..99,999.
    const int sheetCount = (rows + perSheet - 1) / perSheet;
    std::vector<qsizetype> boundAt;
    for (int i = 0; i < sheetCount; ++i) {
        // Remembers where each sheet's record starts, so its first 4 body bytes, written as 0, can
        // be patched with the sheet's stream offset once that is known.
        boundAt.push_back(globals.size());
        QByteArray bound;
        put32(bound, 0);
        put16(bound, 0);
        const QByteArray name = "Sheet" + QByteArray::number(i + 1);
        // The name is stored as a length byte, a 0 flag byte and the characters.
        bound.append(char(name.size()));
        bound.append('\0');
        bound.append(name);
        record(globals, 0x0085, bound);
    }
    // Ends the globals; their size must be final before the offsets below are computed.
    record(globals, 0x000A, {});

    QByteArray sheet;
    // A data row costs 4 text cells of 14 bytes and 2 number cells of 18, 92 bytes in all, so 100
    // per row plus 1024 covers the sheets without regrowing.
    sheet.reserve(qsizetype(rows) * 100 + 1024);
    for (int i = 0; i < sheetCount; ++i) {
        // The final stream is globals followed by sheet, so this sheet starts at the globals' size
        // plus what earlier sheets wrote; the memcpy patch overwrites in place and leaves the
        // globals' size unchanged.
        const quint32 sheetAt = quint32(globals.size() + sheet.size());
        // The +4 skips the record's id and length to the first 32-bit body field.
        std::memcpy(globals.data() + boundAt[size_t(i)] + 4, &sheetAt, 4);
        const int from = i * perSheet, to = std::min(rows, from + perSheet);
        QByteArray sbof = bof;
        // Changes the byte at offset 2 of the body, turning the copied 0x0005 into 0x0010; this is
        // the only difference from the globals' opening record.
        sbof[2] = 0x10;
        record(sheet, 0x0809, sbof);
        QByteArray dim;
        put32(dim, 0);
        // The sheet's row count including its header row, 65,536 for a full sheet.
        put32(dim, quint32(to - from + 1));
        put16(dim, 0);
        put16(dim, 6);
        put16(dim, 0);
        record(sheet, 0x0200, dim);
        // Text cells all use style 15 and point into the shared strings by index.
        auto sstCell = [&](int row, int col, quint32 index) {
            QByteArray c;
            put16(c, row);
            put16(c, col);
            put16(c, 15);
            put32(c, index);
            record(sheet, 0x00FD, c);
        };
        auto numberCell = [&](int row, int col, int xf, double v) {
            QByteArray c;
            put16(c, row);
            put16(c, col);
            put16(c, xf);
            putF64(c, v);
            record(sheet, 0x0203, c);
        };
        // The header row reuses strings 0-5.
        for (int col = 0; col < 6; ++col)
            sstCell(0, col, quint32(col));
        for (int r = from; r < to; ++r) {
            // Rows restart at 1 in each sheet: record 65,535 becomes row 1 of the second sheet.
            const int row = 1 + r - from;
            sstCell(row, 0, firstUnique + quint32(2 * r));
            sstCell(row, 1, 6 + quint32(r % 10));
            sstCell(row, 2, 16 + quint32(r % 6));
            // The date column uses style 16, whose format is the yyyy-mm-dd pattern; its values
            // cycle through 40000..42999.
            numberCell(row, 3, 16, 40000 + r % 3000);
            // For example, r = 12345 gives 123.45.
            numberCell(row, 4, 15, (r % 100000) / 100.0);
            sstCell(row, 5, firstUnique + quint32(2 * r + 1));
        }
        record(sheet, 0x000A, {});
    }
    return globals + sheet;
}

// An OLE2 compound file with 512-byte sectors (what xlrd expects): the
// stream, the directory, the allocation table, and the DIFAT sectors that
// list the table's sectors beyond the header's 109.
QByteArray compoundFile(const QByteArray &stream) {
    const qint64 sector = 512;
    const quint32 streamSectors = quint32((stream.size() + sector - 1) / sector);
    // Finds the fewest allocation table sectors that cover every sector: the stream, one directory
    // sector, the table itself and its DIFAT sectors. A table sector holds 128 entries of 4 bytes,
    // the header lists 109 table sectors and each DIFAT sector lists 127 more. Example: 12,700
    // stream sectors need 101, as 100 cover 12,800 entries but 12,801 are needed.
    quint32 fatSectors = 1, difatSectors = 0;
    while (true) {
        difatSectors = fatSectors > 109 ? (fatSectors - 109 + 126) / 127 : 0;
        if (qint64(fatSectors) * 128 >= qint64(streamSectors) + 1 + fatSectors + difatSectors)
            break;
        ++fatSectors;
    }
    // After the header come the stream sectors from 0, then the directory, the table and the
    // DIFAT.
    const quint32 dirSector = streamSectors;
    const quint32 fatStart = dirSector + 1;
    const quint32 difatStart = fatStart + fatSectors;
    QByteArray out(sector, '\0');
    const char sig[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::memcpy(out.data(), sig, 8);
    auto at16 = [&](int off, int v) {
        out[off] = char(v & 0xFF);
        out[off + 1] = char(v >> 8);
    };
    auto at32 = [&](int off, quint32 v) { std::memcpy(out.data() + off, &v, 4); };
    at16(0x18, 0x3E);
    at16(0x1A, 3);
    at16(0x1C, 0xFFFE);
    at16(0x1E, 9);
    at16(0x20, 6);
    // The header records the table's size, the directory's sector and the DIFAT's start and sector
    // count.
    at32(0x2C, fatSectors);
    at32(0x30, dirSector);
    at32(0x38, 4096);
    at32(0x3C, 0xFFFFFFFE);
    at32(0x44, difatSectors ? difatStart : 0xFFFFFFFE);
    at32(0x48, difatSectors);
    // The first 109 table sector numbers go in the header; unused slots are filled with
    // 0xFFFFFFFF.
    for (int i = 0; i < 109; ++i)
        at32(0x4C + 4 * i, quint32(i) < fatSectors ? fatStart + quint32(i) : 0xFFFFFFFF);
    // Padding to whole sectors makes the directory start on a sector boundary.
    out.append(stream);
    out.append(QByteArray(qsizetype(streamSectors) * sector - stream.size(), '\0'));
    // The directory: root and "Workbook".
    QByteArray dir(sector, '\0');
    auto entry = [&](int index, const QString &name, int type, quint32 start, quint32 size,
                     quint32 child) {
        // Four 128-byte entries fill the one 512-byte directory sector.
        char *e = dir.data() + index * 128;
        // Only the low byte of each 16-bit character is written; the high byte stays 0 from the
        // zeroed sector.
        for (int i = 0; i < name.size(); ++i)
            e[2 * i] = char(name.at(i).unicode());
        // The length counts the terminating null: "Workbook" gives 18.
        const quint16 nameBytes = quint16((name.size() + 1) * 2);
        std::memcpy(e + 0x40, &nameBytes, 2);
        e[0x42] = char(type);
        e[0x43] = 1;
        const quint32 none = 0xFFFFFFFF;
        std::memcpy(e + 0x44, &none, 4);
        std::memcpy(e + 0x48, &none, 4);
        std::memcpy(e + 0x4C, &child, 4);
        std::memcpy(e + 0x74, &start, 4);
        std::memcpy(e + 0x78, &size, 4);
    };
    // The root has no data of its own and names entry 1 as its child; entry 1 is the workbook
    // stream, starting at sector 0.
    entry(0, QStringLiteral("Root Entry"), 5, 0xFFFFFFFE, 0, 1);
    entry(1, QStringLiteral("Workbook"), 2, 0, quint32(stream.size()), 0xFFFFFFFF);
    // Entries 2 and 3 stay empty but get the same none value in their three link fields as the
    // used entries.
    for (int i = 2; i < 4; ++i) {
        const quint32 none = 0xFFFFFFFF;
        std::memcpy(dir.data() + i * 128 + 0x44, &none, 4);
        std::memcpy(dir.data() + i * 128 + 0x48, &none, 4);
        std::memcpy(dir.data() + i * 128 + 0x4C, &none, 4);
    }
    out.append(dir);
    // Filled with 0xFF, so every entry not set below reads 0xFFFFFFFF.
    QByteArray fat(qsizetype(fatSectors) * sector, '\xFF');
    auto link = [&](quint32 n, quint32 next) { std::memcpy(fat.data() + 4 * n, &next, 4); };
    // Each stream sector links to the next, and the last to 0xFFFFFFFE.
    for (quint32 n = 0; n < streamSectors; ++n)
        link(n, n + 1 == streamSectors ? 0xFFFFFFFE : n + 1);
    link(dirSector, 0xFFFFFFFE);
    // Table and DIFAT sectors get their own marker values instead of chain links.
    for (quint32 i = 0; i < fatSectors; ++i)
        link(fatStart + i, 0xFFFFFFFD);
    for (quint32 i = 0; i < difatSectors; ++i)
        link(difatStart + i, 0xFFFFFFFC);
    out.append(fat);
    QByteArray difat(qsizetype(difatSectors) * sector, '\xFF');
    // Table sector i from 109 upward goes to DIFAT sector (i - 109) / 127 at slot (i - 109) % 127;
    // for example, i = 236 lands in sector 1, slot 0.
    for (quint32 i = 109; i < fatSectors; ++i) {
        const quint32 k = i - 109, d = k / 127, slot = k % 127;
        const quint32 v = fatStart + i;
        std::memcpy(difat.data() + d * sector + 4 * slot, &v, 4);
    }
    // The last 4 bytes of each DIFAT sector give the next DIFAT sector, or 0xFFFFFFFE on the last
    // one.
    for (quint32 d = 0; d < difatSectors; ++d) {
        const quint32 next = d + 1 < difatSectors ? difatStart + d + 1 : 0xFFFFFFFE;
        std::memcpy(difat.data() + d * sector + 4 * 127, &next, 4);
    }
    out.append(difat);
    return out;
}

// Counts what the reader delivers without keeping any row.
class CountingSink : public TTableSink {
public:
    long rows = 0, cells = 0, chars = 0;
    int fields = 0;
    // fields keeps the column count of the last table begun.
    void beginTable(const QString &, const std::vector<TColumn> &columns) override {
        fields = int(columns.size());
    }
    void addRow(const std::vector<QVariant> &values) override {
        ++rows;
        for (const QVariant &v : values) {
            // Null values are skipped, so cells counts only the filled values.
            if (v.isNull())
                continue;
            ++cells;
            if (v.typeId() == QMetaType::QString)
                chars += v.toString().size();
        }
    }
    void endTable() override {}
};

// The child: read the file once, print "seconds rows fields cells peakKb baseKb".
int readChild(const QString &path) {
    // Resident size before the reader is made, printed as the base that main subtracts from the
    // peak.
    const long baseKb = ProcessStatus::Kb("VmRSS");
    // Processor time: the figures hold on a machine busy with other work.
    const std::clock_t t = std::clock();
    auto reader = MakeExcelReader();
    const QStringList sheets = reader->tableNames(path);
    CountingSink sink;
    // Every sheet is read into the one sink, so rows, cells and chars are totals across all
    // sheets.
    for (const QString &sheet : sheets)
        reader->readTable(path, sheet, sink);
    const double seconds = double(std::clock() - t) / CLOCKS_PER_SEC;
    // Six space-separated numbers; main rejects output with any other count.
    std::printf("%.4f %ld %d %ld %ld %ld\n", seconds, sink.rows, sink.fields, sink.cells,
                ProcessStatus::Kb("VmHWM"), baseKb);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The same executable reads the file as a child when started with --read and the path.
    if (args.size() == 3 && args[1] == QLatin1String("--read"))
        return readChild(args[2]);
    const int rows = args.size() > 1 ? args[1].toInt() : 100000;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xls"));
    {
        // The surrounding scope closes the file before its size is read and before the child opens
        // it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(compoundFile(workbookStream(rows))) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    // File size in millions of bytes, while the peaks below are kilobytes divided by 1024.
    const double fileMb = double(QFile(path).size()) / 1e6;
    std::printf("workbook: %d rows x 6 fields, BIFF8, %.1f MB\n", rows, fileMb);

    QProcess child;
    child.start(app.applicationFilePath(), {QStringLiteral("--read"), path});
    // A timeout of -1 waits with no time limit.
    child.waitForFinished(-1);
    const QList<QByteArray> ours = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || ours.size() != 6) {
        std::fprintf(stderr, "reader failed: %s\n", child.readAllStandardError().constData());
        return 1;
    }
    const double ourSeconds = ours[0].toDouble();
    // Fields 4 and 5 are the child's peak and base, in kilobytes.
    const double peakMb = ours[4].toDouble() / 1024.0, baseMb = ours[5].toDouble() / 1024.0;
    std::printf("our reader: %.3f s CPU, %s records of %s fields, %s cells; peak %.1f MB (%.1f MB "
                "before reading)\n",
                ourSeconds, ours[1].constData(), ours[2].constData(), ours[3].constData(), peakMb,
                baseMb);

    // Measures processor time, as the child does, and counts every non-empty cell, header rows
    // included.
    const char *script = "import sys, time, resource, xlrd\n"
                         "t = time.process_time()\n"
                         "book = xlrd.open_workbook(sys.argv[1])\n"
                         "n = 0\n"
                         "for sh in book.sheets():\n"
                         "    for r in range(sh.nrows):\n"
                         "        for v in sh.row_values(r):\n"
                         "            if v != '': n += 1\n"
                         "print('%.4f %d %d' % (time.process_time() - t, n,\n"
                         "      resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))\n";
    QProcess py;
    py.start(QStringLiteral(POSMERAN_BENCH_PYTHON),
             {QStringLiteral("-c"), QString::fromUtf8(script), path});
    py.waitForFinished(-1);
    const QList<QByteArray> theirs = py.readAllStandardOutput().trimmed().split(' ');
    if (py.exitCode() != 0 || theirs.size() != 3) {
        std::fprintf(stderr, "xlrd failed: %s\n", py.readAllStandardError().constData());
        return 1;
    }
    const double pySeconds = theirs[0].toDouble();
    std::printf("python3 xlrd %s: %.3f s CPU, %s cells, peak %.1f MB\n", "1.2", pySeconds,
                theirs[1].constData(), theirs[2].toDouble() / 1024.0);
    // Example: 10 s for xlrd against 1.6 s gives 6.3x, met.
    const double ratio = pySeconds / ourSeconds;
    std::printf("speed: %.1fx xlrd (target >= 5x): %s\n", ratio, ratio >= 5 ? "met" : "NOT met");
    // Only what reading added counts: a peak of 80 MB, a base of 20 MB and a 25 MB file give 2.4x,
    // met.
    const double memRatio = (peakMb - baseMb) / fileMb;
    std::printf("memory: reading adds %.1f MB = %.2fx the file (target < 3x): %s\n",
                peakMb - baseMb, memRatio, memRatio < 3 ? "met" : "NOT met");
    return 0;
}
