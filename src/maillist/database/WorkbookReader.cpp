// Readers of the zipped XML workbooks: Excel 2007 and later (.xlsx,
// .xlsm) and OpenDocument spreadsheets (.ods, and flat .fods). The zip
// container is liborcus's; the XML parts are read here with
// QXmlStreamReader, so that each cell's cached value meets its number
// format and shows as the spreadsheet shows it.

#include "LegacyReader.h"
#include "NumberFormat.h"
#include "OleCompoundFile.h"
#include "SheetTable.h"
#include "ValueText.h"

#include "base/Exceptions.h"

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QXmlStreamReader>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {

// Limits a hostile file cannot push past: the largest sheet the writing
// programs make, and the cells a repeated OpenDocument row may expand to.
constexpr quint32 kMaxRows = 1048576;
// parseReference counts XFD as 16384 and refuses "XFE1", which counts 16385.
constexpr quint32 kMaxColumns = 16384;
// TOdsBook::scan sums this over one sheet as stored cells times row repeat: a row of 1,000 filled
// cells repeated 60,000 times counts 60,000,000 and fails the read.
constexpr qint64 kMaxRepeatedCells = 50'000'000;

// What a number shows as: the typed value when its text is the one the
// value reads as anyway (so filters compare numbers as numbers), the text
// otherwise.
QVariant shown(QVariant value, const QString &text) {
    // Compares by ValueText's rendering: 3 with the text "3" stays the number 3, while 0.5 shown
    // as "50%" becomes the text "50%", because 0.5 renders as "0.5".
    if (ValueText::format(value, TValueKind::Variant) == text)
        return value;
    return text;
}

// The sheet parts of a zip archive, read whole into memory on demand.
class TZip {
public:
    // The archive works over the caller's bytes, which must stay alive and unchanged while this
    // object lives; load() runs here, so a damaged archive fails while the book is being built.
    TZip(const uchar *data, qint64 size)
        : m_data(data), m_size(size_t(size)),
          m_stream(reinterpret_cast<const uint8_t *>(data), size_t(size)), m_archive(&m_stream) {
        m_archive.load();
    }
    // Checks the declared sizes of each directory entry with this name before the library reads
    // it. Returns false when the archive has no such entry, and throws EDatabaseError when the
    // sizes are implausible or inflating fails.
    bool read(const QString &name, std::vector<unsigned char> &out) const {
        out.clear();
        const QByteArray utf8 = name.toUtf8();
        if (!sizesPlausible(utf8))
            throw EDatabaseError(QStringLiteral("The workbook cannot be read: its part %1 is "
                                                "damaged (it claims more data than it holds).")
                                     .arg(name));
        try {
            if (!m_archive.read_file_entry(std::string_view(utf8.constData(), size_t(utf8.size())),
                                           out))
                return false;
        } catch (const std::exception &e) {
            // A part that cannot be inflated: damage found only when read.
            throw EDatabaseError(QStringLiteral("The workbook cannot be read: its part %1 is "
                                                "damaged (%2).")
                                     .arg(name, QString::fromUtf8(e.what())));
        }
        // The archive ends each entry with a NUL of its own.
        if (!out.empty() && out.back() == 0)
            out.pop_back();
        return true;
    }

private:
    // Reads past the end give 0, so a truncated header never matches a signature and nothing
    // outside the bytes is read.
    quint32 le32(size_t at) const {
        return at + 4 > m_size ? 0
                               : quint32(m_data[at]) | quint32(m_data[at + 1]) << 8 |
                                     quint32(m_data[at + 2]) << 16 | quint32(m_data[at + 3]) << 24;
    }
    quint16 le16(size_t at) const {
        return at + 2 > m_size ? 0 : quint16(m_data[at] | m_data[at + 1] << 8);
    }
    // The archive library allocates an entry's declared size before it
    // inflates it. Its packed data lies inside the file, and deflate packs
    // at most 1032 bytes into one: a part that claims more than that (in
    // its central directory entry or its local header) is damaged, and is
    // refused before a hostile size costs any memory.
    bool plausible(quint32 packed, quint32 unpacked) const {
        // Example: 1,000 packed bytes allow up to 1,000 × 1032 + 4096 = 1,036,096 unpacked bytes;
        // the extra 4096 lets small parts through whatever their ratio.
        return packed <= m_size && quint64(unpacked) <= quint64(packed) * 1032 + 4096;
    }
    // Each offset where a 46-byte central directory entry fits is tried, so every entry carrying
    // this name is checked. Offsets 20, 24, 28, 42 and 46 hold the entry's packed size, unpacked
    // size, name length, local header offset and name; 18 and 22 hold the local header's two
    // sizes.
    bool sizesPlausible(const QByteArray &name) const {
        for (size_t at = 0; at + 46 <= m_size; ++at) {
            if (m_data[at] != 'P' || le32(at) != 0x02014b50u)
                continue;
            const size_t nameLength = le16(at + 28);
            if (nameLength != size_t(name.size()) || at + 46 + nameLength > m_size ||
                std::memcmp(m_data + at + 46, name.constData(), nameLength) != 0)
                continue;
            if (!plausible(le32(at + 20), le32(at + 24)))
                return false;
            // The local header is checked only when its offset lies inside the file and its
            // signature is there; otherwise only the directory's sizes count.
            const size_t local = le32(at + 42);
            if (local + 30 <= m_size && le32(local) == 0x04034b50u &&
                !plausible(le32(local + 18), le32(local + 22)))
                return false;
        }
        return true;
    }

    const uchar *m_data;
    size_t m_size;
    orcus::zip_archive_stream_blob m_stream;
    orcus::zip_archive m_archive;
};

// Wraps the vector's bytes without copying, so the vector must stay untouched while the array, or
// an XML reader over it, is in use.
QByteArray bytes(const std::vector<unsigned char> &v) {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// "_xHHHH_" escapes of OOXML strings (a carriage return is "_x000D_").
QString unescapeOoxml(QString text) {
    // The quick test returns most strings with no copy. Example: "a_x000D_b" becomes a, carriage
    // return, b; "_xZZZZ_" fails the hex parse and stays as written.
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Column and row of an "AB12" reference, from 0; false when it is none.
bool parseReference(QStringView ref, quint32 &row, quint32 &col) {
    // Example: "AB12" counts A as 1 and AB as 1×26+2 = 28, giving column 27 and row 11. Only ASCII
    // letters count, folded to lower case by |0x20. No letters, no digits, another character after
    // the digits, or row 0 gives false and leaves row and col as they were, which TXlsxBook::scan
    // relies on for its defaults.
    qsizetype i = 0;
    quint64 c = 0, r = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + quint64((ref[i].unicode() | 0x20) - u'a' + 1);
        if (c > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (ref[i] < u'0' || ref[i] > u'9')
            return false;
        r = r * 10 + quint64(ref[i].unicode() - u'0');
        if (r > kMaxRows)
            return false;
    }
    if (r == 0)
        return false;
    row = quint32(r - 1);
    col = quint32(c - 1);
    return true;
}

// A workbook held in memory: sheets() gives the sheet names by index, and scan(index, ...) hands
// that sheet's cells the way EmitTable's scan callback expects, once for emptiness and once for
// values.
class TBook {
public:
    virtual ~TBook() = default;
    virtual QStringList sheets() const = 0;
    virtual void scan(int sheet, const Sheet::TCellVisitor &visit, bool values) = 0;
};

// ---- Excel 2007 and later -------------------------------------------

class TXlsxBook final : public TBook {
public:
    // The archive reads from `data` while the book lives.
    TXlsxBook(const QString &fileName, const QByteArray &data)
        : m_fileName(fileName), m_data(data),
          m_zip(reinterpret_cast<const uchar *>(m_data.constData()), m_data.size()) {
        // Order matters: readWorkbook finds the styles and shared-strings parts that the next two
        // calls read. m_data is declared before m_zip, so it holds the bytes before the archive is
        // built over them, and it keeps them alive for later scans.
        readWorkbook();
        readStyles();
        readSharedStrings();
    }

    QStringList sheets() const override {
        QStringList names;
        for (const auto &s : m_sheets)
            names << s.name;
        return names;
    }

    void scan(int sheet, const Sheet::TCellVisitor &visit, bool values) override;

    // Static so that WorkbookReader can give the same message before any book exists.
    [[noreturn]] static void fail(const QString &fileName, const QString &why) {
        throw EDatabaseError(QStringLiteral("The Excel workbook %1 cannot be read: %2.")
                                 .arg(QDir::toNativeSeparators(fileName), why));
    }

private:
    struct SheetPart {
        QString name;
        QString part;
    };

    [[noreturn]] void fail(const QString &why) const { fail(m_fileName, why); }
    // Any XML error, including a part cut short, becomes an EDatabaseError naming the part.
    void checkXml(const QXmlStreamReader &xml, const QString &part) const {
        if (xml.hasError())
            fail(QStringLiteral("its part %1 is damaged (%2)").arg(part, xml.errorString()));
    }
    std::map<QString, QString> relationships(const QString &relsPart, const QString &base,
                                             std::map<QString, QString> *types = nullptr) const;
    void readWorkbook();
    void readStyles();
    void readSharedStrings();
    QVariant cellValue(QStringView type, int xf, const QString &v, const QString &inlineText) const;

    QString m_fileName;
    QByteArray m_data;
    TZip m_zip;
    std::vector<SheetPart> m_sheets;
    QString m_stylesPart, m_stringsPart;
    bool m_1904 = false;
    std::vector<QString> m_xfFormat; // by cell format index; empty: General
    std::vector<QString> m_strings;
    // One buffer serves each part in turn; after a scan it holds that sheet's XML until the next
    // read.
    std::vector<unsigned char> m_buffer;
};

// A part's full name from a relationship target.
QString resolvePart(const QString &base, const QString &target) {
    // Examples: "/xl/workbook.xml" gives "xl/workbook.xml"; base "xl" with "worksheets/sheet1.xml"
    // gives "xl/worksheets/sheet1.xml", and with "../media/a.png" cleanPath gives "media/a.png".
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QDir::cleanPath(base.isEmpty() ? target : base + u'/' + target);
}

// Maps each relationship Id to its resolved part, and fills *types with each Id's type when asked.
// A missing .rels part gives an empty map rather than an error, and a repeated Id keeps its last
// target.
std::map<QString, QString> TXlsxBook::relationships(const QString &relsPart, const QString &base,
                                                    std::map<QString, QString> *types) const {
    std::map<QString, QString> out;
    std::vector<unsigned char> buf;
    if (!m_zip.read(relsPart, buf))
        return out;
    QXmlStreamReader xml(bytes(buf));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Relationship") {
            const auto a = xml.attributes();
            const QString id = a.value(QLatin1String("Id")).toString();
            out[id] = resolvePart(base, a.value(QLatin1String("Target")).toString());
            if (types)
                (*types)[id] = a.value(QLatin1String("Type")).toString();
        }
    }
    checkXml(xml, relsPart);
    return out;
}

// Starts from the usual workbook path, and takes instead the root relationship whose type ends in
// /officeDocument when there is one. The workbook's own .rels, such as
// "xl/_rels/workbook.xml.rels", names the styles part, the shared-strings part and the parts
// behind the sheets' ids.
void TXlsxBook::readWorkbook() {
    QString workbook = QStringLiteral("xl/workbook.xml");
    std::map<QString, QString> rootTypes;
    for (const auto &[id, target] : relationships(QStringLiteral("_rels/.rels"), {}, &rootTypes))
        if (rootTypes[id].endsWith(QLatin1String("/officeDocument")))
            workbook = target;
    if (!m_zip.read(workbook, m_buffer))
        fail(QStringLiteral("it holds no workbook part (a zip file, but not an Excel workbook)"));
    const qsizetype slash = workbook.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QString() : workbook.left(slash);
    const QString file = slash < 0 ? workbook : workbook.mid(slash + 1);

    std::map<QString, QString> types;
    const auto rels = relationships(
        dir + QStringLiteral("/_rels/") + file + QStringLiteral(".rels"), dir, &types);
    for (const auto &[id, target] : rels) {
        if (types[id].endsWith(QLatin1String("/styles")))
            m_stylesPart = target;
        else if (types[id].endsWith(QLatin1String("/sharedStrings")))
            m_stringsPart = target;
    }

    QXmlStreamReader xml(bytes(m_buffer));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"workbookPr") {
            const auto v = xml.attributes().value(QLatin1String("date1904"));
            // Either spelling of true switches every serial in the book to the 1904 system.
            m_1904 = v == u"1" || v == u"true";
        } else if (xml.name() == u"sheet") {
            QString name, id;
            // Attributes are compared by local name, so "r:id" matches "id".
            for (const auto &a : xml.attributes()) {
                if (a.name() == u"name")
                    name = a.value().toString();
                else if (a.name() == u"id")
                    id = a.value().toString();
            }
            const auto it = rels.find(id);
            // Chart sheets hold no cells: only worksheets are tables.
            if (it != rels.end() && types[id].endsWith(QLatin1String("/worksheet")))
                m_sheets.push_back({name, it->second});
        }
    }
    checkXml(xml, workbook);
    m_buffer.clear();
}

// Custom formats (numFmt) are collected into the map, which is full by the time the xf entries are
// met. Each xf inside cellXfs is appended in order, so a cell's s attribute indexes m_xfFormat,
// while xf elements outside cellXfs are passed over. An id with no custom code takes
// NumberFormat::builtIn's code, and General becomes empty, meaning the raw number.
void TXlsxBook::readStyles() {
    if (m_stylesPart.isEmpty() || !m_zip.read(m_stylesPart, m_buffer))
        return;
    std::map<int, QString> formats;
    QXmlStreamReader xml(bytes(m_buffer));
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"cellXfs")
            inCellXfs = false;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"numFmt") {
            const auto a = xml.attributes();
            formats[a.value(QLatin1String("numFmtId")).toInt()] =
                a.value(QLatin1String("formatCode")).toString();
        } else if (xml.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (inCellXfs && xml.name() == u"xf") {
            const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
            const auto it = formats.find(id);
            QString code = it != formats.end() ? it->second : NumberFormat::builtIn(id);
            if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                code.clear();
            m_xfFormat.push_back(code);
            // Caps the vector's growth: a part with more cell formats than this fails.
            if (m_xfFormat.size() > 1'000'000)
                fail(QStringLiteral("its styles are damaged (too many cell formats)"));
        }
    }
    checkXml(xml, m_stylesPart);
    m_buffer.clear();
}

// The text of an <si> or <is>: its own <t> and its runs' <t>, without the
// phonetic guide (<rPh>).
QString readRichText(QXmlStreamReader &xml) {
    // depth counts the open elements, starting at 1 for the <si> or <is> the caller has already
    // read. readElementText consumes a <t> through its end tag, so depth drops again at once, and
    // the loop ends after the matching end tag.
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr") {
                xml.skipCurrentElement();
                continue;
            }
            ++depth;
            if (xml.name() == u"t")
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements), --depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return unescapeOoxml(text);
}

// Each <si> appends one string, so a cell's "s" value is the position of its <si>; the reserve
// trusts uniqueCount only up to 1,000,000.
void TXlsxBook::readSharedStrings() {
    if (m_stringsPart.isEmpty() || !m_zip.read(m_stringsPart, m_buffer))
        return;
    QXmlStreamReader xml(bytes(m_buffer));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"si")
                m_strings.push_back(readRichText(xml));
            else if (xml.name() == u"sst")
                m_strings.reserve(size_t(std::min(
                    xml.attributes().value(QLatin1String("uniqueCount")).toLongLong(), 1000000LL)));
        }
    }
    checkXml(xml, m_stringsPart);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

// Follows the cell's t attribute. A shared index reads from m_strings, and one out of range or not
// a number gives null, so the cell is dropped. Inline text comes as read; formula text and errors
// come as written; booleans become TRUE or FALSE; ISO dates keep their text with 'T' turned into a
// space. Any other cell is a number: a double with no format, otherwise the typed date or number,
// or the formatted text, chosen by shown().
QVariant TXlsxBook::cellValue(QStringView type, int xf, const QString &v,
                              const QString &inlineText) const {
    if (type == u"s") {
        bool ok = false;
        const qulonglong i = v.toULongLong(&ok);
        return ok && i < m_strings.size() ? QVariant(m_strings[size_t(i)]) : QVariant();
    }
    if (type == u"inlineStr")
        return inlineText;
    if (type == u"str" || type == u"e")
        return unescapeOoxml(v);
    if (type == u"b")
        return v.isEmpty() ? QVariant()
                           : QVariant(v.trimmed() == u"0" ? QStringLiteral("FALSE")
                                                          : QStringLiteral("TRUE"));
    if (type == u"d") {
        QString text = v.trimmed();
        text.replace(u'T', u' ');
        return text;
    }
    if (v.isEmpty())
        return {};
    bool ok = false;
    const double number = v.toDouble(&ok);
    if (!ok)
        return v;
    // An index beyond the styles, or a cell without s in a book without styles, reads as General.
    const QString &code =
        xf >= 0 && size_t(xf) < m_xfFormat.size() ? m_xfFormat[size_t(xf)] : QString();
    if (code.isEmpty())
        return number;
    const QString text = NumberFormat::apply(number, code, m_1904);
    if (Sheet::IsDateFormat(code))
        return shown(Sheet::DateFromSerial(number, m_1904), text);
    return shown(number, text);
}

// Rows carry a 1-based r; a row without one follows the previous row, and the first row is row 0
// when it has none. A cell without a usable r follows the previous cell of its row, or takes
// column 0 when it is the row's first. Formulas and other children of <c> are skipped, so only <v>
// and <is> feed the value.
void TXlsxBook::scan(int sheet, const Sheet::TCellVisitor &visit, bool values) {
    const SheetPart &part = m_sheets[size_t(sheet)];
    if (!m_zip.read(part.part, m_buffer))
        fail(QStringLiteral("its sheet \"%1\" is missing (%2)").arg(part.name, part.part));
    QXmlStreamReader xml(bytes(m_buffer));
    quint32 row = 0, col = 0;
    bool anyRow = false, anyCell = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"row") {
            const auto r = xml.attributes().value(QLatin1String("r"));
            bool ok = false;
            const uint n = r.toUInt(&ok);
            // Example: r="5" gives row 4, and a following row without r gives row 5.
            row = ok && n >= 1 ? n - 1 : (anyRow ? row + 1 : 0);
            if (row >= kMaxRows)
                fail(QStringLiteral("its sheet \"%1\" has more rows than a sheet can hold")
                         .arg(part.name));
            anyRow = true;
            anyCell = false;
        } else if (name == u"c") {
            const auto a = xml.attributes();
            quint32 r = row, c = anyCell ? col + 1 : 0;
            parseReference(a.value(QLatin1String("r")), r, c);
            if (c >= kMaxColumns)
                fail(QStringLiteral("its sheet \"%1\" has more columns than a sheet can hold")
                         .arg(part.name));
            row = r;
            col = c;
            anyCell = true;
            const QString type = a.value(QLatin1String("t")).toString();
            const int xf =
                a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
            QString v, inlineText;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == u"c")
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == u"v")
                    v = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.name() == u"is")
                    inlineText = readRichText(xml);
                else
                    xml.skipCurrentElement();
            }
            // The emptiness pass only tests for a <v> or for inline text and hands true instead of
            // a value, which saves parsing and formatting each cell.
            if (!values) {
                if (!v.isEmpty() || !inlineText.isEmpty())
                    visit(row, col, QVariant(true));
                continue;
            }
            // Cells whose value is null, such as those with no <v>, are never visited.
            QVariant value = cellValue(type, xf, v, inlineText);
            if (!value.isNull())
                visit(row, col, std::move(value));
        }
    }
    checkXml(xml, part.part);
}

// ---- OpenDocument ---------------------------------------------------

class TOdsBook final : public TBook {
public:
    // A zipped file, starting with "PK", has its manifest checked for encryption and then yields
    // content.xml; any other bytes are taken as the flat XML itself. The content is kept whole,
    // because each scan parses it again from the top. The loop below then lists the names of the
    // tables inside office:spreadsheet, skipping their bodies.
    TOdsBook(const QString &fileName, const uchar *data, qint64 size) : m_fileName(fileName) {
        if (size >= 4 && data[0] == 'P' && data[1] == 'K') {
            TZip zip(data, size);
            std::vector<unsigned char> manifest;
            if (zip.read(QStringLiteral("META-INF/manifest.xml"), manifest) &&
                bytes(manifest).indexOf("encryption-data") >= 0)
                fail(QStringLiteral("it is encrypted (saved with a password)"));
            if (!zip.read(QStringLiteral("content.xml"), m_content))
                fail(QStringLiteral(
                    "it holds no content part (a zip file, but not an OpenDocument spreadsheet)"));
        } else {
            // A flat OpenDocument file is the XML itself.
            m_content.assign(data, data + size);
        }
        QXmlStreamReader xml(bytes(m_content));
        bool spreadsheet = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            // name() is the local name, so office:spreadsheet matches; tables before it are not
            // counted as sheets.
            if (xml.name() == u"spreadsheet") {
                spreadsheet = true;
            } else if (spreadsheet && xml.name() == u"table") {
                m_sheets << xml.attributes().value(QLatin1String("table:name")).toString();
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError())
            fail(QStringLiteral("its content is damaged (%1)").arg(xml.errorString()));
        // Well-formed XML without a spreadsheet body, such as a text document, fails here.
        if (!spreadsheet)
            fail(QStringLiteral("it is not a spreadsheet (no office:spreadsheet in its content)"));
    }

    QStringList sheets() const override { return m_sheets; }
    void scan(int sheet, const Sheet::TCellVisitor &visit, bool values) override;

    [[noreturn]] static void fail(const QString &fileName, const QString &why) {
        throw EDatabaseError(QStringLiteral("The OpenDocument spreadsheet %1 cannot be read: %2.")
                                 .arg(QDir::toNativeSeparators(fileName), why));
    }

private:
    [[noreturn]] void fail(const QString &why) const { fail(m_fileName, why); }

    QString m_fileName;
    std::vector<unsigned char> m_content;
    QStringList m_sheets;
};

// The text of a paragraph: spaces (text:s), tabs and line breaks as
// written, spans and links whole, notes left out.
void readParagraph(QXmlStreamReader &xml, QString &out) {
    // depth starts at 1 for the caller's <text:p> or <text:h>; other elements such as spans raise
    // it, so their characters are gathered too. Example: <text:s text:c="3"/> adds three spaces
    // and a bare <text:s/> adds one, the count being held to 0..65535.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            out += xml.text();
        } else if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"s") {
                const auto c = xml.attributes().value(QLatin1String("text:c"));
                const int n = c.isEmpty() ? 1 : std::clamp(c.toInt(), 0, 65535);
                out += QString(n, u' ');
                xml.skipCurrentElement();
            } else if (name == u"tab") {
                out += u'\t';
                xml.skipCurrentElement();
            } else if (name == u"line-break") {
                out += u'\n';
                xml.skipCurrentElement();
            } else if (name == u"note" || name == u"annotation" || name == u"ruby-text") {
                xml.skipCurrentElement();
            } else {
                ++depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
}

// "PT10H30M05S" as "10:30:05"; the text as written when it is no duration.
QString odfTime(QStringView text) {
    // Digits and points collect into a number that the next letter assigns: "PT10H30M05S" gives
    // 10, 30 and 5, that is 37,805 seconds, shown as "10:30:05". Hours are not wrapped at 24, so
    // "PT25H" gives "25:00:00", and "PT1.5H" gives "01:30:00" after rounding to whole seconds.
    if (!text.startsWith(u"PT"))
        return text.toString();
    double h = 0, m = 0, s = 0, n = 0;
    QString number;
    for (const QChar c : text.mid(2)) {
        if (c.isDigit() || c == u'.') {
            number += c;
            continue;
        }
        n = number.toDouble();
        number.clear();
        if (c == u'H')
            h = n;
        else if (c == u'M')
            m = n;
        else if (c == u'S')
            s = n;
    }
    const qint64 seconds = std::llround(h * 3600 + m * 60 + s);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Floats, percentages and currency that have a displayed paragraph go through shown(); without
// one, a percentage becomes its text, 0.25 as "25%". Dates become a QDate when there is no time or
// the time is midnight, a UTC QDateTime otherwise, and stay text when they do not parse. For other
// types the displayed text wins, and only without it are the time, boolean and string attributes
// used; a cell with neither gives null.
QVariant odfValue(const QXmlStreamAttributes &a, bool hasText, const QString &text) {
    const auto type = a.value(QLatin1String("office:value-type"));
    if (type == u"float" || type == u"percentage" || type == u"currency") {
        bool ok = false;
        const double v = a.value(QLatin1String("office:value")).toDouble(&ok);
        // A missing or malformed office:value falls back to the displayed text, which is empty
        // when there was none.
        if (!ok)
            return text;
        if (hasText)
            return shown(v, text);
        if (type == u"percentage")
            return QString(ValueText::number(v * 100) + u'%');
        return v;
    }
    if (type == u"date") {
        // A date keeps its type when its text is the one it reads as.
        const QString iso = a.value(QLatin1String("office:date-value")).toString();
        QVariant value = iso;
        if (const QDate d = QDate::fromString(iso.left(10), Qt::ISODate); d.isValid()) {
            const QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
            if (iso.size() <= 10 || (dt.isValid() && dt.time() == QTime(0, 0)))
                value = d;
            else if (dt.isValid())
                value = QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
        return hasText ? shown(value, text) : value;
    }
    if (hasText)
        return text;
    if (type == u"time")
        return odfTime(a.value(QLatin1String("office:time-value")));
    if (type == u"boolean") {
        const auto b = a.value(QLatin1String("office:boolean-value"));
        return b == u"true" || b == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    if (type == u"string")
        return a.value(QLatin1String("office:string-value")).toString();
    return {};
}

// The whole content is parsed again for each scan; tables other than the wanted index are skipped
// by counting them. A missing repeat attribute reads as 0 and is clamped up to 1, and every repeat
// is held to the sheet limits, so a long run of empty trailing cells or rows only moves the column
// or row number and stores nothing.
void TOdsBook::scan(int sheet, const Sheet::TCellVisitor &visit, bool values) {
    Q_UNUSED(values); // the text decides emptiness, so it is read either way
    QXmlStreamReader xml(bytes(m_content));
    int table = -1;
    bool spreadsheet = false;
    quint32 row = 0;
    qint64 repeatedCells = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"spreadsheet") {
            spreadsheet = true;
            continue;
        }
        if (!spreadsheet)
            continue;
        if (name == u"table") {
            // ++table counts every table in order, so the index matches the list the constructor
            // built.
            if (++table != sheet)
                xml.skipCurrentElement();
            continue;
        }
        if (table != sheet || name != u"table-row")
            continue;
        const quint32 rowRepeat =
            std::clamp(xml.attributes().value(QLatin1String("table:number-rows-repeated")).toUInt(),
                       1u, kMaxRows);
        // The row's cells, each with its column repeat.
        std::vector<std::pair<quint32, QVariant>> cells;
        // A covered cell of a merged area advances the column like any other cell.
        quint32 col = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == u"table-row")
                break;
            if (!xml.isStartElement())
                continue;
            if (xml.name() != u"table-cell" && xml.name() != u"covered-table-cell") {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            const quint32 colRepeat = std::clamp(
                a.value(QLatin1String("table:number-columns-repeated")).toUInt(), 1u, kMaxColumns);
            QString text;
            bool hasText = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() &&
                    (xml.name() == u"table-cell" || xml.name() == u"covered-table-cell"))
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == u"p" || xml.name() == u"h") {
                    if (hasText)
                        text += u'\n';
                    hasText = true;
                    readParagraph(xml, text);
                } else {
                    xml.skipCurrentElement(); // annotations and drawings
                }
            }
            // Null values and empty texts are not stored, but they still move col by their repeat.
            QVariant value = odfValue(a, hasText, text);
            if (!value.isNull() &&
                !(value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
                // Example: a cell "x" repeated 3 times at column 2 stores columns 2, 3 and 4.
                for (quint32 i = 0; i < colRepeat && col + i < kMaxColumns; ++i)
                    cells.emplace_back(col + i, value);
            }
            col = std::min(col + colRepeat, kMaxColumns);
        }
        if (!cells.empty()) {
            // The limit counts what the visitor will be handed, cells times row repeat, summed
            // over the sheet.
            repeatedCells += qint64(cells.size()) * rowRepeat;
            if (repeatedCells > kMaxRepeatedCells)
                fail(QStringLiteral("its sheet \"%1\" repeats more cells than a list can hold")
                         .arg(m_sheets.value(sheet)));
            // Each repeated row hands over its own copy of each value, because the visitor takes
            // it by rvalue.
            for (quint32 r = 0; r < rowRepeat && row + r < kMaxRows; ++r)
                for (const auto &[c, v] : cells)
                    visit(row + r, c, QVariant(v));
        }
        // Rows advance by their repeat even when empty; at the row limit the rest of the content
        // is not read.
        row = std::min(row + rowRepeat, kMaxRows);
        if (row >= kMaxRows)
            break;
    }
    if (xml.hasError())
        fail(QStringLiteral("its content is damaged (%1)").arg(xml.errorString()));
}

// ---- the reader -------------------------------------------------------

class WorkbookReader final : public TLegacyReader {
public:
    // ods selects OpenDocument books and messages; otherwise the books and messages are those of
    // Excel 2007 and later.
    explicit WorkbookReader(bool ods) : m_ods(ods) {}

    // Goes through open(), which reuses the book while the file is unchanged.
    QStringList tableNames(const QString &databaseName) override {
        return open(databaseName).sheets();
    }

    void readTable(const QString &databaseName, const QString &table, TTableSink &sink) override {
        TBook &book = open(databaseName);
        const QStringList names = book.sheets();
        // Lookup order: the exact name, then any letter case, then a name ending in '$' with the
        // '$' removed, e.g. "Sheet1$" finds "Sheet1" by exact match only. The sink gets the
        // sheet's own spelling from names.
        qsizetype at = names.indexOf(table);
        if (at < 0) {
            for (qsizetype i = 0; i < names.size() && at < 0; ++i)
                if (names[i].compare(table, Qt::CaseInsensitive) == 0)
                    at = i;
        }
        // Projects name a sheet as "Name$", as for .xls workbooks.
        if (at < 0 && table.endsWith(u'$'))
            at = names.indexOf(table.chopped(1));
        if (at < 0)
            throw EDatabaseError(QStringLiteral("The %1 %2 has no sheet named \"%3\".")
                                     .arg(m_ods ? QStringLiteral("OpenDocument spreadsheet")
                                                : QStringLiteral("Excel workbook"),
                                          QDir::toNativeSeparators(databaseName), table));
        // EmitTable calls this scan twice, without and then with values, and both calls go to the
        // same cached book.
        Sheet::EmitTable(
            names[at],
            [&](const Sheet::TCellVisitor &visit, bool values) {
                book.scan(int(at), visit, values);
            },
            sink);
    }

private:
    // Both branches throw, so the call never returns.
    [[noreturn]] void fail(const QString &fileName, const QString &why) const {
        if (m_ods)
            TOdsBook::fail(fileName, why);
        TXlsxBook::fail(fileName, why);
    }

    // The book read last is kept while its file stays as it was.
    TBook &open(const QString &fileName) {
        // A file with the same path, size and modification time counts as unchanged, and its book
        // is reused.
        const QFileInfo info(fileName);
        if (m_book && m_path == fileName && m_size == info.size() &&
            m_modified == info.lastModified())
            return *m_book;
        // The old book goes first, so a failed open leaves nothing cached and the next call reads
        // the file again.
        m_book.reset();
        if (info.isDir())
            fail(fileName, QStringLiteral("it is a folder, not a file"));
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            fail(fileName, file.errorString());
        // The whole file is read into memory. TXlsxBook keeps its own QByteArray of these bytes
        // and TOdsBook copies what it needs, so the book outlives this local array.
        const QByteArray data = file.readAll();
        if (data.isEmpty())
            fail(fileName, QStringLiteral("the file is empty"));
        const auto *p = reinterpret_cast<const uchar *>(data.constData());
        // A compound file gets a message saying how to open it instead of a zip error; when it
        // holds the UTF-16 stream name searched for below, it is reported as encrypted.
        if (TOleStream::isCompoundFile(p, data.size())) {
            if (data.contains(QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e", 31)))
                fail(fileName, QStringLiteral("it is encrypted (saved with a password)"));
            fail(fileName, QStringLiteral("it is an Excel 97-2003 workbook (.xls): open it as "
                                          "\"Excel 8.0;\""));
        }
        // Zip files start with PK\3\4; flat OpenDocument XML is let through only when it contains
        // office:document.
        const bool zip = data.startsWith("PK\x03\x04");
        if (!zip && !(m_ods && data.contains("office:document")))
            fail(fileName, m_ods ? QStringLiteral("it is not an OpenDocument spreadsheet")
                                 : QStringLiteral("it is not a zip file, so not an Excel 2007 or "
                                                  "later workbook"));
        // Errors while building the book take one message form that names the file: zip errors, a
        // declared size larger than memory, and other standard exceptions. Errors of the program's
        // Exception type pass through unchanged.
        try {
            if (m_ods)
                m_book = std::make_unique<TOdsBook>(fileName, p, data.size());
            else
                m_book = std::make_unique<TXlsxBook>(fileName, data);
        } catch (const orcus::zip_error &e) {
            fail(fileName,
                 QStringLiteral("the zip file is damaged (%1)").arg(QString::fromUtf8(e.what())));
        } catch (const std::bad_alloc &) {
            fail(fileName, QStringLiteral("it declares more data than memory holds"));
        } catch (const Exception &) {
            throw;
        } catch (const std::exception &e) {
            fail(fileName, QStringLiteral("it is damaged (%1)").arg(QString::fromUtf8(e.what())));
        }
        // The cache key is stored only after the book has been built.
        m_path = fileName;
        m_size = info.size();
        m_modified = info.lastModified();
        return *m_book;
    }

    bool m_ods;
    std::unique_ptr<TBook> m_book;
    QString m_path;
    // -1 never equals a file size, so the first call always reads the file.
    qint64 m_size = -1;
    QDateTime m_modified;
};

} // namespace

// The two factories differ only in the ods flag.
std::unique_ptr<TLegacyReader> MakeXlsxReader() {
    return std::make_unique<WorkbookReader>(false);
}
std::unique_ptr<TLegacyReader> MakeOdsReader() {
    return std::make_unique<WorkbookReader>(true);
}
