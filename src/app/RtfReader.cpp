/*
 * Turns RTF bytes into an RtfDocument of paragraphs and formatted runs, and copies such a document
 * into a QTextDocument. One pass of Parser walks the bytes. Braces push and pop a GroupState, and
 * control words change that state or emit text. Plain 8-bit bytes collect in a buffer that is
 * decoded through the current font's or the document's code page just before the formatting, font,
 * group or paragraph changes. Text reaches the current paragraph through text(), which merges it
 * into the last run when bold, italic and underline match. Input that does not start with {\rtf is
 * split into lines instead.
 */
#include "app/RtfReader.h"

#include <QHash>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace {

// Windows-1252 0x80..0x9F, for a Qt without that code page (0 = undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80, and from 0xA0 up, become the code point of the same value. Bytes 0x80..0x9F go
// through the table, and a zero entry there becomes U+FFFD. This is used for code page 1252 and as
// the fallback when no other decoder is available.
QString decodeCp1252(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0)
            out.append(kCp1252High[b - 0x80] ? QChar(kCp1252High[b - 0x80]) : QChar(0xFFFD));
        else
            out.append(QChar(b));
    }
    return out;
}

// The code page of a font's \fcharset.
int codePageOfCharset(int charset) {
    // Charsets not listed return 0, which flushBytes reads as no font code page and replaces with
    // the document's.
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    default:
        return 0; // the document's code page
    }
}

// Builds a codec name from the number and lets QStringDecoder decode the whole buffer in one call.
// For example, 1251 gives "windows-1251", 850 gives "IBM850" and 932 gives "cp932". A name the
// decoder does not know, and any page of zero or below, falls back to decodeCp1252.
QString decode(const QByteArray &bytes, int codePage) {
    if (codePage == 1252 || codePage <= 0)
        return decodeCp1252(bytes);
    QByteArray name;
    if (codePage == 10000)
        name = "macintosh";
    else if (codePage == 437 || codePage == 850)
        name = "IBM" + QByteArray::number(codePage);
    else if (codePage >= 1250 && codePage <= 1258)
        name = "windows-" + QByteArray::number(codePage);
    else
        name = "cp" + QByteArray::number(codePage);
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return decodeCp1252(bytes);
    return decoder.decode(bytes);
}

// Destinations whose text is not part of the document.
bool isSkippedDestination(const QByteArray &word) {
    // A destination is matched only right after its group's opening brace (see controlWord). The
    // same word later in a group reaches apply(), which ignores it.
    static const char *const names[] = {"fonttbl",    "colortbl",
                                        "stylesheet", "info",
                                        "pict",       "header",
                                        "headerl",    "headerr",
                                        "headerf",    "footer",
                                        "footerl",    "footerr",
                                        "footerf",    "footnote",
                                        "object",     "shp",
                                        "shpinst",    "nonshppict",
                                        "listtable",  "listoverridetable",
                                        "rsidtbl",    "revtbl",
                                        "filetbl",    "xmlnstbl",
                                        "themedata",  "colorschememapping",
                                        "datastore",  "latentstyles",
                                        "fldinst",    "pgdsctbl",
                                        "private",    "generator",
                                        "title",      "author",
                                        "operator",   "keywords",
                                        "comment",    "doccomm",
                                        "subject",    "company",
                                        "template",   "userprops",
                                        "docvar",     "atnid",
                                        "atnauthor",  "annotation",
                                        "txe",        "xe",
                                        "tc",         "bkmkstart",
                                        "bkmkend",    "mmathPr",
                                        "blipuid"};
    for (const char *n : names)
        if (word == n)
            return true;
    return false;
}

// The formatting and reading mode in force. A copy is pushed at each '{' and restored at the
// matching '}', so changes made inside a group end with it.
struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hidden = false;
    bool skip = false;      // inside a destination that is not text
    bool fontTable = false; // inside \fonttbl: reading font definitions
    int uc = 1;             // characters that stand in for a \uN
    // -1 until an \fN is read; looked up in m_fontCodePages when buffered bytes are decoded.
    int font = -1;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Holds only a reference to the input, which must outlive the parser. run() consumes the input:
// the position is not reset.
class Parser {
public:
    // The document starts with one empty paragraph, so text() and endParagraph() can always use
    // paragraphs.last().
    explicit Parser(const QByteArray &in) : m_in(in) { m_doc.paragraphs.append(RtfParagraph()); }

    RtfDocument run() {
        while (m_pos < m_in.size()) {
            const char c = m_in.at(m_pos++);
            switch (c) {
            case '{':
                flushBytes();
                m_skipChars = 0;
                m_stack.append(m_state);
                // Marks that the next control word is the group's first, which is the only place
                // \* and the skipped destination names are recognised.
                m_groupStart = true;
                break;
            case '}':
                flushBytes();
                m_skipChars = 0;
                // An unmatched '}' leaves the state as it is instead of failing.
                if (!m_stack.isEmpty())
                    m_state = m_stack.takeLast();
                m_groupStart = false;
                break;
            case '\\':
                controlWord();
                break;
            // Raw line ends are not text here; only \par and the other paragraph words end a
            // paragraph.
            case '\r':
            case '\n':
                break;
            default:
                m_groupStart = false;
                if (consumeSkip())
                    break;
                if (c == '\t') {
                    flushBytes();
                    text(QStringLiteral("\t"));
                } else {
                    // Other bytes wait in m_bytes so that a run of characters, including
                    // multi-byte ones, is decoded in one call.
                    m_bytes.append(c);
                }
                break;
            }
        }
        flushBytes();
        // Word processors end the last paragraph with \par: no empty paragraph
        // after it.
        if (m_doc.paragraphs.size() > 1 && m_doc.paragraphs.last().runs.isEmpty())
            m_doc.paragraphs.removeLast();
        return m_doc;
    }

private:
    // A character standing in for the last \uN: dropped.
    bool consumeSkip() {
        if (m_skipChars <= 0)
            return false;
        --m_skipChars;
        return true;
    }

    void controlWord() {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in.at(m_pos);
        // Read before clearing, so that only the first control word after '{' counts as the
        // group's start.
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c, groupStart);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in.at(m_pos)))
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool hasParam = false;
        int param = 0;
        const qsizetype numStart = m_pos;
        if (m_pos < m_in.size() && (m_in.at(m_pos) == '-' || isDigit(m_in.at(m_pos)))) {
            ++m_pos;
            while (m_pos < m_in.size() && isDigit(m_in.at(m_pos)))
                ++m_pos;
            bool ok = false;
            // A lone '-', or digits too long for int, fails toInt, and the word is then handled as
            // having no parameter.
            param = m_in.mid(numStart, m_pos - numStart).toInt(&ok);
            hasParam = ok;
        }
        if (m_pos < m_in.size() && m_in.at(m_pos) == ' ')
            ++m_pos; // the delimiting space belongs to the control word

        if (word == "bin") {
            // Binary data: skipped whatever the group.
            m_pos = qMin(m_in.size(), m_pos + qMax(0, param));
            return;
        }
        if (word == "u") {
            flushBytes();
            if (!m_state.skip && !m_state.hidden) {
                const int unit = param < 0 ? param + 65536 : param;
                text(QString(QChar(char16_t(unit))));
            }
            m_skipChars = m_state.uc;
            return;
        }
        if (consumeSkip())
            return;
        // Inside the font table only font numbers and their charsets are read. The font names are
        // plain bytes and are dropped because skip is set.
        if (m_state.fontTable) {
            if (word == "f" && hasParam)
                m_defFont = param;
            else if (word == "fcharset" && hasParam && m_defFont >= 0)
                m_fontCodePages.insert(m_defFont, codePageOfCharset(param));
            return;
        }
        if (word == "fonttbl") {
            // skip keeps the font names out of the text. The group stack copies both flags into
            // the nested group of each font.
            m_state.skip = true;
            m_state.fontTable = true;
            return;
        }
        // At a group start a listed destination drops the whole group's text until its closing
        // brace restores the state.
        if (groupStart && isSkippedDestination(word)) {
            m_state.skip = true;
            return;
        }
        if (m_state.skip)
            return;
        apply(word, hasParam, param);
    }

    void controlSymbol(char c, bool groupStart) {
        switch (c) {
        // The two hex digits are consumed before the fallback check, so an escaped byte counts as
        // one fallback character as a whole.
        case '\'': {
            const QByteArray hex = m_in.mid(m_pos, 2);
            m_pos += hex.size();
            if (consumeSkip())
                return;
            bool ok = false;
            // A malformed escape such as \'zz is consumed but adds no byte.
            const int byte = hex.toInt(&ok, 16);
            if (ok && !m_state.skip)
                m_bytes.append(char(byte));
            return;
        }
        case '*':
            // An optional destination: skipped unless read above.
            if (groupStart)
                m_state.skip = true;
            return;
        default:
            break;
        }
        // Symbols other than \' and \* are text, and they are dropped inside fallback or skipped
        // groups.
        if (consumeSkip() || m_state.skip)
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            m_bytes.append(c);
            break;
        case '~':
            flushBytes();
            text(QString(QChar(0x00A0)));
            break;
        case '_':
            flushBytes();
            text(QString(QChar(0x2011)));
            break;
        // A backslash before a raw line end ends the paragraph like \par.
        case '\r':
        case '\n':
            endParagraph();
            break;
        default:
            break; // \- optional hyphen, \: index entries and the rest
        }
    }

    // \b and \b1 switch a toggle on and \b0 switches it off, as `on` shows. Formatting words flush
    // pending bytes first, so earlier text keeps the formatting it was read under. Alignment words
    // need no flush, because alignment is taken from the state only when the paragraph ends.
    void apply(const QByteArray &w, bool hasParam, int param) {
        const bool on = !hasParam || param != 0;
        if (w == "par" || w == "sect" || w == "page" || w == "row") {
            endParagraph();
        } else if (w == "line") {
            flushBytes();
            text(QString(QChar(QChar::LineSeparator)));
        } else if (w == "tab" || w == "cell") {
            flushBytes();
            text(QStringLiteral("\t"));
        } else if (w == "b") {
            flushBytes();
            m_state.bold = on;
        } else if (w == "i") {
            flushBytes();
            m_state.italic = on;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash") {
            flushBytes();
            m_state.underline = on;
        } else if (w == "ulnone") {
            flushBytes();
            m_state.underline = false;
        } else if (w == "v") {
            flushBytes();
            m_state.hidden = on;
        } else if (w == "plain") {
            flushBytes();
            m_state.bold = m_state.italic = m_state.underline = m_state.hidden = false;
        } else if (w == "pard" || w == "ql") {
            // \pard resets alignment, the only paragraph property kept.
            m_state.alignment = Qt::AlignLeft;
        } else if (w == "qc") {
            m_state.alignment = Qt::AlignHCenter;
        } else if (w == "qr") {
            m_state.alignment = Qt::AlignRight;
        } else if (w == "qj") {
            m_state.alignment = Qt::AlignJustify;
        } else if (w == "uc" && hasParam) {
            // A negative count is clamped to 0, which means no fallback characters.
            m_state.uc = qMax(0, param);
        } else if (w == "f" && hasParam) {
            flushBytes();
            m_state.font = param;
        } else if (w == "ansicpg" && hasParam) {
            // The document's code page is used for bytes in fonts without a mapped charset. A
            // font's \fcharset page takes precedence in flushBytes.
            m_codePage = param;
        } else if (w == "ansi") {
            m_codePage = 1252;
        } else if (w == "mac") {
            m_codePage = 10000;
        } else if (w == "pc") {
            m_codePage = 437;
        } else if (w == "pca") {
            m_codePage = 850;
        } else {
            // A word not matched above is ignored unless it names one of the special characters.
            const char16_t special = specialCharacter(w);
            if (special) {
                flushBytes();
                text(QString(QChar(special)));
            }
        }
    }

    // Returns 0 for words that are not special characters, and apply() treats 0 as nothing to add.
    static char16_t specialCharacter(const QByteArray &w) {
        if (w == "emdash")
            return 0x2014;
        if (w == "endash")
            return 0x2013;
        if (w == "bullet")
            return 0x2022;
        if (w == "lquote")
            return 0x2018;
        if (w == "rquote")
            return 0x2019;
        if (w == "ldblquote")
            return 0x201C;
        if (w == "rdblquote")
            return 0x201D;
        if (w == "emspace")
            return 0x2003;
        if (w == "enspace")
            return 0x2002;
        return 0;
    }

    // Decodes and emits the buffered bytes under the state they were read in. The buffer is
    // cleared even when its text is then dropped as skipped or hidden. The code page is the
    // current font's from the font table, else the document's.
    void flushBytes() {
        if (m_bytes.isEmpty())
            return;
        const QByteArray bytes = std::exchange(m_bytes, {});
        if (m_state.skip || m_state.hidden)
            return;
        int cp = m_fontCodePages.value(m_state.font, 0);
        if (cp == 0)
            cp = m_codePage;
        text(decode(bytes, cp));
    }

    void text(const QString &s) {
        if (m_state.skip || m_state.hidden || s.isEmpty())
            return;
        RtfParagraph &p = m_doc.paragraphs.last();
        RtfRun run;
        run.bold = m_state.bold;
        run.italic = m_state.italic;
        run.underline = m_state.underline;
        // Adjacent text with the same bold, italic and underline joins one run, so each paragraph
        // has a run only where its formatting changes.
        if (!p.runs.isEmpty() && p.runs.last().sameFormat(run)) {
            p.runs.last().text += s;
        } else {
            run.text = s;
            p.runs.append(run);
        }
    }

    // Inside a skipped group a \par adds no paragraph. The alignment in force at the \par is
    // stored on the ending paragraph, so a \qc anywhere before it centres the whole paragraph.
    void endParagraph() {
        flushBytes();
        if (m_state.skip)
            return;
        m_doc.paragraphs.last().alignment = m_state.alignment;
        m_doc.paragraphs.append(RtfParagraph());
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    const QByteArray &m_in;
    qsizetype m_pos = 0;
    RtfDocument m_doc;
    GroupState m_state;
    QList<GroupState> m_stack;
    QByteArray m_bytes; // \'hh and 8-bit bytes waiting to be decoded together
    QHash<int, int> m_fontCodePages;
    int m_defFont = -1;
    int m_codePage = 1252;
    int m_skipChars = 0;
    bool m_groupStart = false;
};

} // namespace

QString RtfParagraph::text() const {
    QString s;
    for (const RtfRun &r : runs)
        s += r.text;
    return s;
}

QString RtfDocument::plainText() const {
    QStringList lines;
    for (const RtfParagraph &p : paragraphs)
        lines.append(p.text());
    return lines.join(QLatin1Char('\n'));
}

namespace RtfReader {

RtfDocument parse(const QByteArray &rtf) {
    // Leading whitespace is ignored when looking for the RTF header.
    if (!rtf.trimmed().startsWith("{\\rtf")) {
        // Not RTF: the text as it is, one paragraph per line.
        RtfDocument doc;
        const QString text = decodeCp1252(rtf);
        // For example, "a\r\n\r\nb" gives three paragraphs: "a", an empty one with no runs, and
        // "b". A trailing newline gives a final empty paragraph.
        for (QString line : text.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            RtfParagraph p;
            if (!line.isEmpty())
                p.runs.append(RtfRun{line});
            doc.paragraphs.append(p);
        }
        return doc;
    }
    return Parser(rtf).run();
}

void fill(const RtfDocument &rtf, QTextDocument &doc) {
    doc.clear();
    // After clear() the document holds one empty block. The first paragraph takes that block by
    // setting its format, and each later paragraph inserts a new block, so no empty block is left
    // at the top.
    QTextCursor cursor(&doc);
    bool first = true;
    for (const RtfParagraph &p : rtf.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(p.alignment);
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const RtfRun &r : p.runs) {
            QTextCharFormat f;
            // Each run sets weight, italic and underline explicitly, so no format carries over
            // from the previous run.
            f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(r.italic);
            f.setFontUnderline(r.underline);
            cursor.insertText(r.text, f);
        }
    }
}

} // namespace RtfReader
