/*
 * Converts text between UTF-8 and the charsets that messages declare. A private normaliser maps
 * the usual spellings of US-ASCII, ISO-8859-1 and UTF-8 to one name each, so those three are
 * handled directly. Any other name is passed to Qt's QStringDecoder or QStringEncoder. Decoding
 * falls back through an ASCII test, UTF-8 validation and a Latin-1 reading, so every path returns
 * valid UTF-8. Encoding reports failure instead of substituting characters, and BestCharset relies
 * on this when it tries ISO-8859-1.
 */
#include "mail/coding/Charsets.h"

#include <cstring>

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// The spelling a charset name is known by, for the three sets a message is
// written in. Empty for any other.
QByteArray canonical(const QByteArray &charset) {
    // The names this program writes itself come first, without a copy.
    for (const char *name : {"UTF-8", "US-ASCII", "ISO-8859-1"})
        if (charset == name)
            return charset;
    // Case and surrounding blanks are ignored only after the exact spellings have failed.
    const QByteArray c = charset.trimmed().toLower();
    if (c == "us-ascii" || c == "ascii" || c == "us_ascii" || c == "ansi_x3.4-1968" ||
        c == "iso646-us" || c == "csascii")
        return QByteArrayLiteral("US-ASCII");
    if (c == "iso-8859-1" || c == "iso8859-1" || c == "iso_8859-1" || c == "latin1" ||
        c == "latin-1" || c == "l1" || c == "iso_8859-1:1987" || c == "cp819" || c == "ibm819")
        return QByteArrayLiteral("ISO-8859-1");
    if (c == "utf-8" || c == "utf8")
        return QByteArrayLiteral("UTF-8");
    return {};
}

// Every byte maps to U+0000–U+00FF, so this conversion cannot fail.
QByteArray latin1ToUtf8(const QByteArray &bytes) {
    return QString::fromLatin1(bytes).toUtf8();
}

} // namespace

bool IsAscii(const QByteArray &bytes) {
    // Eight bytes at a time: every message's text passes through here.
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        // The memcpy reads eight bytes without any alignment demand; the mask has the top bit of
        // each byte set.
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    // Checks the final fewer than 8 bytes one at a time.
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

bool IsValidUtf8(const QByteArray &bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        quint32 cp;
        // The lead-byte ranges leave out C0, C1 and F5–FF; continuation bytes must match 10xxxxxx.
        // E2 82 AC gives cp 0x20AC.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // i + k reaching n means the sequence is cut off at the end of the text.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

QByteArray CharsetToUtf8(const QByteArray &bytes, const QByteArray &charset) {
    const QByteArray known = canonical(charset);
    if (known == "ISO-8859-1")
        return latin1ToUtf8(bytes);
    if (known.isEmpty()) {
        QByteArray name = charset.trimmed();
        const qsizetype star = name.indexOf('*'); // RFC 2231 language suffix
        if (star >= 0)
            name.truncate(star);
        QStringDecoder decoder(name.constData());
        // A name Qt does not know, or bytes the decoder reports errors on, fall through to the
        // heuristic below.
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text.toUtf8();
        }
    }
    // Names that resolve to US-ASCII or UTF-8 come straight here.
    if (IsAscii(bytes))
        return bytes;
    // UTF-8, US-ASCII with 8-bit bytes, unknown or undecodable sets.
    return IsValidUtf8(bytes) ? bytes : latin1ToUtf8(bytes);
}

bool Utf8ToCharset(const QByteArray &utf8, const QByteArray &charset, QByteArray &out) {
    const QByteArray known = canonical(charset);
    if (known == "UTF-8") {
        // The input is copied as it is, without validation.
        out = utf8;
        return true;
    }
    if (known == "US-ASCII") {
        if (!IsAscii(utf8))
            return false;
        out = utf8;
        return true;
    }
    const QString text = QString::fromUtf8(utf8);
    if (known == "ISO-8859-1") {
        // Compares UTF-16 units, so a character beyond the BMP arrives as a surrogate pair above
        // 0xFF and is rejected.
        for (const QChar ch : text) {
            if (ch.unicode() > 0xFF)
                return false;
        }
        out = text.toLatin1();
        return true;
    }
    // Uses the caller's own name, trimmed, because canonical is empty for any other charset.
    QStringEncoder encoder(charset.trimmed().constData());
    if (!encoder.isValid())
        return false;
    const QByteArray encoded = encoder.encode(text);
    // When the encoder reports an error, the call returns false and out is left unchanged.
    if (encoder.hasError())
        return false;
    out = encoded;
    return true;
}

QByteArray BestCharset(const QByteArray &utf8, const QByteArray &preferred) {
    QByteArray known = canonical(preferred);
    // Non-ASCII text under US-ASCII falls through to UTF-8.
    if (IsAscii(utf8) && known == "US-ASCII")
        return known;
    if (known == "ISO-8859-1") {
        QByteArray ignored;
        // A trial conversion whose result is discarded: "café" under "latin1" gives ISO-8859-1,
        // while "€" (U+20AC) gives UTF-8.
        if (Utf8ToCharset(utf8, known, ignored))
            return known;
    }
    return QByteArrayLiteral("UTF-8");
}
