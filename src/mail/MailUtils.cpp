#include "mail/MailUtils.h"

#include "base/Exceptions.h"
#include "mail/coding/Charsets.h"
#include "mail/coding/EncodedWords.h"
#include "mail/message/MailAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <map>

namespace {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr qsizetype kShortText = 255;

// Cuts a label at 255 bytes without splitting a UTF-8 sequence.
QByteArray shortText(const QByteArray &text) {
    if (text.size() <= kShortText)
        return text;
    qsizetype n = kShortText;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.left(n);
}

// True when `line` is a header named `name` (without colon): the name, then
// optional blanks, then the colon. Returns the offset just after the colon.
qsizetype matchHeader(const QByteArray &line, const QByteArray &name) {
    if (line.size() <= name.size() || !line.first(name.size()).toUpper().startsWith(name))
        return -1;
    qsizetype i = name.size();
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return (i < line.size() && line[i] == ':') ? i + 1 : -1;
}

QByteArray headerName(const QByteArray &name) {
    QByteArray n = name.trimmed().toUpper();
    if (n.endsWith(':'))
        n.chop(1);
    return n.trimmed();
}

// Index of the first header named `name` and the offset after its colon.
qsizetype findHeader(const QByteArrayList &headers, const QByteArray &name, qsizetype &valueAt) {
    if (headers.isEmpty())
        return -1;
    const QByteArray n = headerName(name);
    for (qsizetype i = 0; i < headers.size(); ++i) {
        valueAt = matchHeader(headers[i], n);
        if (valueAt >= 0)
            return i;
    }
    return -1;
}

inline bool isContinuation(const QByteArray &line) {
    return !line.isEmpty() && isBlank(line[0]);
}

// The unfolded value of the header at `index` (RFC 5322 2.2.3: each
// continuation line joins with one blank).
QByteArray unfoldedValue(const QByteArrayList &headers, qsizetype index, qsizetype valueAt) {
    QByteArray value = headers[index].mid(valueAt).trimmed();
    for (qsizetype i = index + 1; i < headers.size() && isContinuation(headers[i]); ++i) {
        const QByteArray more = headers[i].trimmed();
        if (more.isEmpty())
            continue;
        if (!value.isEmpty())
            value += ' ';
        value += more;
    }
    return value;
}

// RFC 2231 extended value: charset'language'percent-encoded.
QByteArray decodeExtendedValue(const QByteArray &raw) {
    const qsizetype q1 = raw.indexOf('\'');
    const qsizetype q2 = q1 < 0 ? -1 : raw.indexOf('\'', q1 + 1);
    if (q2 < 0)
        return raw;
    const QByteArray charset = raw.left(q1);
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw.mid(q2 + 1));
    return CharsetToUtf8(bytes, charset.isEmpty() ? QByteArrayLiteral("us-ascii") : charset);
}

// The parameter `name` (lower case) read from `value`; `extended` looks for
// name*= instead. Returns false when it is not there.
bool findParameter(const QByteArray &value, const QByteArray &name, QByteArray &result,
                   bool trim = true) {
    const QByteArray lower = value.toLower();
    qsizetype from = 0;
    while ((from = lower.indexOf(name, from)) >= 0) {
        const qsizetype at = from;
        from += 1;
        if (at > 0 && lower[at - 1] != ';' && !isBlank(lower[at - 1]))
            continue;
        qsizetype i = at + name.size();
        while (i < value.size() && isBlank(value[i]))
            ++i;
        if (i >= value.size() || value[i] != '=')
            continue;
        ++i;
        while (i < value.size() && isBlank(value[i]))
            ++i;
        QByteArray out;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
        } else {
            while (i < value.size() && value[i] != ';' && !isBlank(value[i]))
                out += value[i++];
        }
        result = trim ? out.trimmed() : out;
        return true;
    }
    return false;
}

struct ContinuationPart {
    QByteArray text;
    bool encoded = false; // written name*k*=
};

// Every section name*k of the parameter `name` (lower case) in one pass over
// the value; the first of each number counts, and name*k*= before name*k=
// at the same number, as a search for each in turn would find them.
std::map<int, ContinuationPart> findContinuations(const QByteArray &value, const QByteArray &name) {
    std::map<int, ContinuationPart> parts;
    std::map<int, ContinuationPart> plain;
    const QByteArray lower = value.toLower();
    const QByteArray prefix = name + '*';
    qsizetype from = 0;
    while ((from = lower.indexOf(prefix, from)) >= 0) {
        const qsizetype at = from;
        from += 1;
        if (at > 0 && lower[at - 1] != ';' && !isBlank(lower[at - 1]))
            continue;
        qsizetype i = at + prefix.size();
        const qsizetype digits = i;
        while (i < value.size() && i - digits < 9 && value[i] >= '0' && value[i] <= '9')
            ++i;
        if (i == digits || (i - digits > 1 && value[digits] == '0'))
            continue; // RFC 2231: no leading zeros
        const int number = value.mid(digits, i - digits).toInt();
        bool encoded = false;
        if (i < value.size() && value[i] == '*') {
            encoded = true;
            ++i;
        }
        qsizetype j = i;
        while (j < value.size() && isBlank(value[j]))
            ++j;
        if (j >= value.size() || value[j] != '=')
            continue;
        ++j;
        while (j < value.size() && isBlank(value[j]))
            ++j;
        QByteArray out;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                out += value[j];
            }
        } else {
            while (j < value.size() && value[j] != ';' && !isBlank(value[j]))
                out += value[j++];
        }
        auto &into = encoded ? parts : plain;
        into.try_emplace(number, ContinuationPart{out, encoded});
    }
    for (auto &[number, part] : plain)
        parts.try_emplace(number, std::move(part));
    return parts;
}

// True for a text of nothing but white space and (comments), such as the
// "(no To-header on input)" after an empty group.
bool onlyComments(const QByteArray &text) {
    int depth = 0;
    for (const char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && !isBlank(c))
            return false;
    }
    return true;
}

} // namespace

QByteArray StripQuotes(const QByteArray &text) {
    QByteArray s = text.trimmed();
    qsizetype b = 0;
    while (b < s.size() && s[b] == '"')
        ++b;
    qsizetype e = s.size();
    while (e > b && s[e - 1] == '"')
        --e;
    return s.mid(b, e - b);
}

QByteArray GetParameter(const QByteArray &name, const QByteArray &value) {
    const QByteArray n = name.trimmed().toLower();
    if (n.isEmpty())
        return {};
    QByteArray result;
    if (findParameter(value, n, result))
        return result;
    if (findParameter(value, n + '*', result))
        return decodeExtendedValue(result);
    // RFC 2231 section 3 continuations: name*0, name*1 ... (name*0* when
    // encoded), joined in order up to the first missing number.
    const std::map<int, ContinuationPart> parts = findContinuations(value, n);
    QByteArray joined;
    bool encoded = false;
    int expected = 0;
    for (const auto &[number, part] : parts) {
        if (number != expected)
            break;
        if (number == 0)
            encoded = part.encoded;
        joined += part.text;
        ++expected;
    }
    return encoded ? decodeExtendedValue(joined) : joined;
}

void ParseAddress(const QByteArray &text, QByteArray &name, QByteArray &address) {
    // The "<" of the address, not one inside a quoted display name.
    qsizetype open = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == '<' && !quoted) {
            open = i;
            break;
        }
    }
    if (open < 0)
        open = text.indexOf('<');
    if (open >= 0) {
        const qsizetype close = text.indexOf('>', open);
        if (close < 0)
            throw Exception(QStringLiteral("Unable to parse email address"));
        address = shortText(StripQuotes(text.mid(open + 1, close - open - 1)));
        name = shortText(StripQuotes(text.left(open) + text.mid(close + 1)));
        return;
    }
    const qsizetype paren = text.indexOf('(');
    if (paren >= 0) {
        QByteArray comment = text.mid(paren + 1).trimmed();
        if (comment.endsWith(')'))
            comment.chop(1);
        address = shortText(StripQuotes(text.left(paren)));
        name = shortText(StripQuotes(comment));
        return;
    }
    address = shortText(text);
    name.clear();
}

void ParseAddress(const QByteArray &text, TmsMailAddress &target) {
    QByteArray name;
    QByteArray address;
    ParseAddress(text, name, address);
    target.setName(name);
    target.setAddress(address);
}

QByteArray FirstToken(const QByteArray &value) {
    qsizetype i = 0;
    while (i < value.size() && value[i] != ' ' && value[i] != ';')
        ++i;
    return value.left(i).trimmed();
}

QByteArray ContentTypeOfFile(const QString &fileName) {
    static const QByteArray fallback = QByteArrayLiteral("application/octet-stream");
    // Only the extension decides: "README" or "Makefile" must not be typed by
    // their whole names.
    const QString base = QFileInfo(fileName).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == base.size() - 1)
        return fallback;
    const QMimeDatabase db;
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("f") + base.mid(dot));
    if (types.isEmpty() || types.first().name().isEmpty())
        return fallback;
    return types.first().name().toUtf8();
}

QByteArray ContentTypeOfFile(const QByteArray &utf8FileName) {
    return ContentTypeOfFile(QString::fromUtf8(utf8FileName));
}

void SaveLinesToFile(const QByteArrayList &lines, const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError::forFile(fileName);
    QByteArray all;
    qsizetype total = 0;
    for (const QByteArray &line : lines)
        total += line.size() + 2;
    all.reserve(total);
    for (const QByteArray &line : lines) {
        all += line;
        all += "\r\n";
    }
    if (file.write(all) != all.size() || !file.flush())
        throw EFileError(QStringLiteral("Cannot write file %1").arg(fileName));
}

void SaveLinesToFile(const QStringList &lines, const QString &fileName) {
    QByteArrayList bytes;
    bytes.reserve(lines.size());
    for (const QString &line : lines)
        bytes.append(line.toUtf8());
    SaveLinesToFile(bytes, fileName);
}

QByteArray GetRawHeaderValue(const QByteArrayList &headers, const QByteArray &name) {
    qsizetype valueAt = 0;
    const qsizetype index = findHeader(headers, name, valueAt);
    return index < 0 ? QByteArray() : unfoldedValue(headers, index, valueAt);
}

QByteArray GetHeaderValue(const QByteArrayList &headers, const QByteArray &name) {
    return DecodeHeaderWords(GetRawHeaderValue(headers, name));
}

void GetHeaderAddresses(const QByteArrayList &headers, const QByteArray &name,
                        QByteArrayList &out) {
    out.clear();
    const QByteArray n = headerName(name);
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const qsizetype valueAt = matchHeader(headers[i], n);
        if (valueAt < 0)
            continue;
        const QByteArray value = unfoldedValue(headers, i, valueAt);
        // Split at commas outside quoted strings, angle brackets and
        // comments (RFC 5322 3.4).
        QByteArray piece;
        bool quoted = false;
        int angle = 0;
        int comment = 0;
        for (qsizetype k = 0; k < value.size(); ++k) {
            const char c = value[k];
            if (quoted) {
                if (c == '\\' && k + 1 < value.size()) {
                    piece += c;
                    piece += value[++k];
                    continue;
                }
                if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '<') {
                ++angle;
            } else if (c == '>' && angle > 0) {
                --angle;
            } else if (c == '(') {
                ++comment;
            } else if (c == ')' && comment > 0) {
                --comment;
            } else if (c == ',' && angle == 0 && comment == 0) {
                out.append(DecodeHeaderWords(piece.trimmed()));
                piece.clear();
                continue;
            } else if (c == ':' && angle == 0 && comment == 0) {
                piece.clear(); // "group name:" (RFC 5322 3.4) names no mailbox
                continue;
            } else if (c == ';' && angle == 0 && comment == 0) {
                if (!onlyComments(piece)) // the end of a group
                    out.append(DecodeHeaderWords(piece.trimmed()));
                piece.clear();
                continue;
            }
            piece += c;
        }
        piece = piece.trimmed();
        if (!piece.isEmpty() && !onlyComments(piece))
            out.append(DecodeHeaderWords(piece));
    }
}

QByteArray FitFileName(const QByteArray &name, qsizetype maxBytes) {
    if (name.size() <= maxBytes)
        return name;
    const qsizetype slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray extension;
    if (dot > slash + 1 && name.size() - dot <= 33)
        extension = name.mid(dot);
    qsizetype n = maxBytes - extension.size();
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.left(n) + extension;
}

void DeleteHeader(QByteArrayList &headers, const QByteArray &name) {
    qsizetype valueAt = 0;
    const qsizetype index = findHeader(headers, name, valueAt);
    if (index < 0)
        return;
    // The header and its continuation lines go in one move of the rest.
    qsizetype end = index + 1;
    while (end < headers.size() && isContinuation(headers[end]))
        ++end;
    headers.remove(index, end - index);
}

QByteArray HeaderSafeText(const QByteArray &value) {
    const auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (std::none_of(value.cbegin(), value.cend(), unsafe))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            while (i + 1 < value.size() && (value[i + 1] == '\r' || value[i + 1] == '\n'))
                ++i;
            out += ' ';
        } else if (c != '\0') {
            out += c;
        }
    }
    return out;
}

QByteArrayList FoldHeaderLine(const QByteArray &line, int width) {
    const QByteArray safe = HeaderSafeText(line);
    if (width < 2)
        width = 78;
    if (safe.size() <= width)
        return {safe};
    QByteArrayList out;
    qsizetype start = 0;
    // Never leave the field name alone on the first line.
    const qsizetype colon = safe.indexOf(':');
    qsizetype minBreak = colon < 0 ? 0 : colon + 1;
    while (minBreak < safe.size() && isBlank(safe[minBreak]))
        ++minBreak;
    while (safe.size() - start > width) {
        // The last blank or tab at or before the width that leaves a
        // non-blank character on the current line.
        qsizetype brk = -1;
        for (qsizetype j = start + width; j > start; --j) {
            if (isBlank(safe[j]) && !isBlank(safe[j - 1]) && j > minBreak) {
                brk = j;
                break;
            }
        }
        if (brk < 0) {
            // A word longer than the width: break after it, if anywhere.
            for (qsizetype j = start + width + 1; j < safe.size(); ++j) {
                if (isBlank(safe[j]) && !isBlank(safe[j - 1]) && j > minBreak) {
                    brk = j;
                    break;
                }
            }
            if (brk < 0)
                break;
        }
        // A continuation line must hold more than white space.
        qsizetype rest = brk;
        while (rest < safe.size() && isBlank(safe[rest]))
            ++rest;
        if (rest >= safe.size())
            break;
        out.append(safe.mid(start, brk - start));
        start = brk;
    }
    out.append(safe.mid(start));
    return out;
}

QByteArray FormatDisplayName(const QByteArray &utf8Name, const QByteArray &charset) {
    const QByteArray name = HeaderSafeText(utf8Name).trimmed();
    if (name.isEmpty())
        return {};
    const QByteArray encoded = EncodeHeaderWords(name, charset);
    if (encoded != name)
        return encoded;
    static const QByteArray specials = QByteArrayLiteral("()<>[]:;@\\,.\"");
    bool needQuotes = false;
    for (const char c : name) {
        if (specials.contains(c))
            needQuotes = true;
    }
    if (!needQuotes)
        return name;
    QByteArray quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

QByteArray FormatMailbox(const QByteArray &utf8Name, const QByteArray &address,
                         const QByteArray &charset) {
    const QByteArray addr = HeaderSafeText(address).trimmed();
    const QByteArray name = FormatDisplayName(utf8Name, charset);
    if (name.isEmpty())
        return "<" + addr + ">";
    return name + " <" + addr + ">";
}

QByteArrayList SplitTextLines(const QByteArray &text) {
    QByteArrayList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
