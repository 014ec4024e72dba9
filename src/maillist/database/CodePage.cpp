/*
 * Decodes 8-bit legacy text into QString in one of two ways, chosen in the constructor. For
 * single-byte code pages, iconv fills a 256-entry table of UTF-16 units once, byte by byte, so
 * decode is one lookup per byte. For the multi-byte names in isMultiByte, an iconv descriptor
 * owned by Multi is kept and decode runs each text through it. Windows-1252 is the starting table
 * and the fallback whenever iconv has no converter for the name. Two static maps give iconv names
 * for Windows code page numbers and for dBASE language driver marks.
 */
#include "CodePage.h"

#include <QByteArray>

#include <cstring>
#include <iconv.h>

// iconv's "no converter" is the pointer value -1.
const iconv_t kNoConverter = iconv_t(-1); // NOLINT(performance-no-int-to-ptr)

// Holds the open descriptor of a multi-byte code page and closes it when the TCodePage goes away;
// it stays kNoConverter until the constructor stores one.
struct TCodePage::Multi {
    iconv_t cd = kNoConverter;
    ~Multi() {
        if (cd != kNoConverter)
            iconv_close(cd);
    }
};

namespace {

// Matches exactly and with case, so only these spellings take the multi-byte path.
bool isMultiByte(const char *name) {
    for (const char *m : {"CP932", "CP936", "CP949", "CP950", "SHIFT_JIS", "GBK", "BIG5"})
        if (std::strcmp(name, m) == 0)
            return true;
    return false;
}

// Windows-1252 as the fallback: the code page of the files these formats
// come from when nothing says otherwise.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// A null name means CP1252. The table starts with each byte mapped to its own value, and the 32
// entries from 0x80 are taken from kCp1252High; this table is final for CP1252 and for names iconv
// does not know.
TCodePage::TCodePage(const char *iconvName) : m_name(iconvName ? iconvName : "CP1252") {
    for (int b = 0; b < 256; ++b)
        m_table[b] = char16_t(b);
    for (int b = 0; b < 32; ++b)
        m_table[0x80 + b] = kCp1252High[b];
    if (std::strcmp(m_name, "CP1252") == 0)
        return;
    iconv_t cd = iconv_open("UTF-16LE", m_name);
    // An unknown name is replaced by "CP1252", so name() reports the code page actually in use.
    if (cd == kNoConverter) {
        m_name = "CP1252";
        return;
    }
    // The descriptor moves into Multi here, so it is not closed at the end of the constructor.
    if (isMultiByte(m_name)) {
        m_single = false;
        m_multi = std::make_unique<Multi>();
        m_multi->cd = cd;
        return;
    }
    // Only bytes from 0x80 up are asked of iconv; bytes below keep their own values for every
    // single-byte page.
    for (int b = 0x80; b < 256; ++b) {
        char in = char(b);
        char out[8];
        char *inp = &in;
        char *outp = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // Resets the descriptor's shift state so that each byte is converted on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte is kept only when it converts to exactly one UTF-16 unit: 8 bytes of room minus 2
        // written leaves 6. A failed conversion, or one giving a pair of units, gives U+FFFD.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == 6)
            m_table[b] = char16_t(uchar(out[0]) | (uchar(out[1]) << 8));
        else
            m_table[b] = u'\uFFFD';
    }
    iconv_close(cd);
}

TCodePage::~TCodePage() = default;

QString TCodePage::decode(const char *data, qsizetype size) const {
    if (size <= 0)
        return {};
    // Single-byte path: one output unit per input byte, so 5 bytes give a 5-character string.
    if (m_single) {
        QString text(size, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < size; ++i)
            out[i] = m_table[uchar(data[i])];
        return text;
    }
    // Room for 4 bytes of UTF-16 per input byte plus 8 spare, so 3 input bytes get a 20-byte
    // buffer.
    QByteArray out(size * 4 + 8, Qt::Uninitialized);
    char *inp = const_cast<char *>(data);
    char *outp = out.data();
    size_t inLeft = size_t(size);
    size_t outLeft = size_t(out.size());
    iconv(m_multi->cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        // A successful call has converted everything left, which ends the loop; after a failure,
        // inLeft and outLeft still show how far it got.
        if (iconv(m_multi->cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1))
            break;
        // Any failure with room left skips exactly one input byte, including an incomplete
        // sequence at the end of the text.
        if (outLeft < 2)
            break;
        // A byte that does not decode: shown as the replacement character.
        ++inp;
        --inLeft;
        *outp++ = char(0xFD);
        *outp++ = char(0xFF);
        outLeft -= 2;
    }
    // Bytes written divided by 2 gives UTF-16 units; a text cut short by a full buffer keeps what
    // was decoded.
    const qsizetype units = (outp - out.data()) / 2;
    return QString(reinterpret_cast<const QChar *>(out.constData()), units);
}

// Returns null for any number not listed; passing that null to the constructor gives CP1252.
const char *TCodePage::forWindowsNumber(int number) {
    switch (number) {
    case 437:
        return "CP437";
    case 737:
        return "CP737";
    case 775:
        return "CP775";
    case 850:
        return "CP850";
    case 852:
        return "CP852";
    case 855:
        return "CP855";
    case 857:
        return "CP857";
    case 860:
        return "CP860";
    case 861:
        return "CP861";
    case 862:
        return "CP862";
    case 863:
        return "CP863";
    case 864:
        return "CP864";
    case 865:
        return "CP865";
    case 866:
        return "CP866";
    case 869:
        return "CP869";
    case 874:
        return "CP874";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1252:
        return "CP1252";
    case 1253:
        return "CP1253";
    case 1254:
        return "CP1254";
    case 1255:
        return "CP1255";
    case 1256:
        return "CP1256";
    case 1257:
        return "CP1257";
    case 1258:
        return "CP1258";
    case 10000:
        return "MACINTOSH";
    case 10006:
        return "MACGREEK";
    case 10007:
        return "MACCYRILLIC";
    case 10029:
        return "MACCENTRALEUROPE";
    default:
        return nullptr;
    }
}

// Several marks share one code page; 0 and any unlisted mark give null, which the constructor
// turns into CP1252.
const char *TCodePage::forDbfMark(unsigned char mark) {
    switch (mark) {
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
        return "CP437";
    case 0x02:
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
        return "CP850";
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
        return "CP1252";
    case 0x04:
        return "MACINTOSH";
    case 0x08:
    case 0x17:
    case 0x66:
        return "CP865";
    case 0x13:
    case 0x7B:
        return "CP932";
    case 0x1C:
    case 0x6C:
        return "CP863";
    case 0x1F:
    case 0x22:
    case 0x23:
    case 0x40:
    case 0x64:
    case 0x87:
        return "CP852";
    case 0x24:
        return "CP860";
    case 0x26:
    case 0x65:
        return "CP866";
    case 0x4D:
    case 0x7A:
        return "CP936";
    case 0x4E:
    case 0x79:
        return "CP949";
    case 0x4F:
    case 0x78:
        return "CP950";
    case 0x50:
    case 0x7C:
        return "CP874";
    case 0x67:
        return "CP861";
    case 0x6A:
    case 0x86:
        return "CP737";
    case 0x6B:
    case 0x88:
        return "CP857";
    case 0x7D:
        return "CP1255";
    case 0x7E:
        return "CP1256";
    case 0x96:
        return "MACCYRILLIC";
    case 0x97:
        return "MACCENTRALEUROPE";
    case 0x98:
        return "MACGREEK";
    case 0xC8:
        return "CP1250";
    case 0xC9:
        return "CP1251";
    case 0xCA:
        return "CP1254";
    case 0xCB:
        return "CP1253";
    case 0xCC:
        return "CP1257";
    default:
        return nullptr;
    }
}
