/*
 * Escapes, decodes and inspects HTML held in Qt strings. One small state machine, Scanner, drives
 * both FillSlots and Tokenize. FillSlots copies a template and replaces numbered markers with
 * values, escaping each value for wherever the scan stands: text, a quoted or unquoted attribute
 * value, a URL, or a tag. Tokenize reports runs of text and whole tags to callbacks. StartTags and
 * ToPlain are built on Tokenize, and ToPlain writes through PlainWriter, which collapses blanks,
 * holds back breaks and adds link targets.
 */
#include "HtmlText.h"

#include <QHash>
#include <QUrl>

namespace HtmlText {

namespace {

// Only ASCII letters count, so "<" followed by a non-ASCII letter or a digit stays text in the
// Scanner.
bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Only these five are blanks: other characters such as U+00A0 are treated as text by Scanner and
// PlainWriter.
bool IsSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Attributes whose value is a URL a reader may follow or load.
bool IsUrlAttribute(const QString &lowerName) {
    // Matched exactly, so callers pass the lowercased name that the Scanner collected.
    static const QStringList names = {
        QStringLiteral("href"),       QStringLiteral("src"),        QStringLiteral("action"),
        QStringLiteral("formaction"), QStringLiteral("background"), QStringLiteral("cite"),
        QStringLiteral("poster"),     QStringLiteral("xlink:href"), QStringLiteral("longdesc"),
        QStringLiteral("srcset"),     QStringLiteral("data")};
    return names.contains(lowerName);
}

// A value outside quotes or inside a tag ends at a blank, "=", ">" and
// more: everything but letters, digits and a few URL characters becomes a
// character reference, so it stays one value.
QString EscapeStrict(QStringView text) {
    // For example, "x=1 y" becomes "x&#61;1&#32;y": neither a blank nor "=" survives to split the
    // value.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || QStringView(u"-._:/@%?#,+~").contains(c))
            out += c;
        else
            out += QStringLiteral("&#%1;").arg(c.unicode());
    }
    return out;
}

} // namespace

QString Escape(QStringView text) {
    QString out;
    // One eighth extra room is kept for references; for example, 80 characters reserve 90.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString DecodeEntities(QStringView text) {
    // With no "&", there is nothing to decode and the text is returned as it came.
    if (!text.contains(u'&'))
        return text.toString();
    static const QHash<QString, char16_t> named = {
        {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},
        {QStringLiteral("gt"), u'>'},       {QStringLiteral("quot"), u'"'},
        {QStringLiteral("apos"), u'\''},    {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},     {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("trade"), 0x2122},  {QStringLiteral("euro"), 0x20AC},
        {QStringLiteral("mdash"), 0x2014},  {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("hellip"), 0x2026}, {QStringLiteral("lsquo"), 0x2018},
        {QStringLiteral("rsquo"), 0x2019},  {QStringLiteral("ldquo"), 0x201C},
        {QStringLiteral("rdquo"), 0x201D},  {QStringLiteral("laquo"), 0xAB},
        {QStringLiteral("raquo"), 0xBB},    {QStringLiteral("bull"), 0x2022},
        {QStringLiteral("middot"), 0xB7},   {QStringLiteral("deg"), 0xB0}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A reference runs from "&" to the next ";", and only if that ";" is at most 12 characters
        // on. For example, "&amp;" has semi - i == 4. An "&" with no ";" close by is copied as it
        // is.
        const qsizetype semi = text[i] == u'&' ? text.indexOf(u';', i + 1) : -1;
        if (semi < 0 || semi - i > 12) {
            out += text[i];
            continue;
        }
        // The name or number between "&" and ";", with neither included.
        const QStringView ref = text.sliced(i + 1, semi - i - 1);
        bool ok = false;
        uint code = 0;
        if (ref.startsWith(u'#')) {
            // "&#x41;" reads "41" in base 16, giving 65 ("A"); "&#65;" gives the same. Empty
            // digits, zero, values above 0x10FFFF and surrogate values fail, so the "&" is kept
            // literally.
            const bool hex = ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X');
            code = ref.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            ok = ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        } else if (const auto it = named.constFind(ref.toString()); it != named.cend()) {
            code = *it;
            ok = true;
        }
        if (!ok) {
            out += text[i];
            continue;
        }
        const char32_t c = code;
        // fromUcs4 yields a surrogate pair for code points above 0xFFFF, so "&#x1F600;" adds two
        // UTF-16 units.
        out += QString::fromUcs4(&c, 1);
        // The loop's ++i then steps past the ";".
        i = semi;
    }
    return out;
}

bool IsSafeUrl(QStringView url) {
    // Every character at or below 0x20 is dropped first. This means blanks or control characters
    // cannot split a scheme: "h t\ttp:x" is read as "http:x".
    QString cleaned;
    for (const QChar c : url)
        if (c.unicode() > 0x20)
            cleaned += c;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned[i];
        if (c == u':') {
            const QString scheme = cleaned.left(i).toLower();
            return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                   scheme == QLatin1String("mailto") || scheme == QLatin1String("tel") ||
                   scheme == QLatin1String("cid");
        }
        // For example, "/a:b" and "?q=a:b" return true here before their colon is reached.
        if (c == u'/' || c == u'?' || c == u'#')
            return true; // a relative reference: no scheme
    }
    // No colon at all, as in "page.html" or an empty string, counts as relative.
    return true;
}

// Percent-encodes every character other than ASCII letters, digits and "-._~". For example, "a
// b&c" becomes "a%20b%26c". The "@" is kept only when the URL so far is exactly "mailto:" (blanks
// trimmed, case ignored); after "mailto:?subject=", an "@" is encoded.
QString UrlComponent(QStringView value, QStringView urlBefore) {
    // After "mailto:" the value is an address, whose "@" stays as it is
    // (RFC 6068 2).
    const QString before = urlBefore.trimmed().toString();
    const bool address = before.compare(QLatin1String("mailto:"), Qt::CaseInsensitive) == 0;
    // The percent-encoded bytes are all ASCII, so Latin-1 reads them unchanged.
    return QString::fromLatin1(
        QUrl::toPercentEncoding(value.toString(), address ? QByteArray("@") : QByteArray()));
}

namespace {

// RawText holds the content of script, style, textarea and title until the matching end tag.
enum class State {
    Data,
    TagName,
    BeforeAttr,
    AttrName,
    AfterAttrName,
    BeforeValue,
    ValueDQ,
    ValueSQ,
    ValueUQ,
    Comment,
    Bogus,
    RawText
};

// A small HTML tokenizer after the WHATWG state machine, enough to tell
// where a position stands: the events a caller needs are reported through
// the callbacks as the scan passes them.
struct Scanner {
    State state = State::Data;
    // Set when the tag began with "</".
    bool closing = false;
    QString tagName;
    QString attrName;
    QString rawEnd; // "</script" while inside script or style
    // True while the current attribute value holds only blanks. FillSlots uses this to tell
    // whether a marker begins a URL or lies inside one.
    bool valueEmpty = true;

    // Advances over html[i]; returns how many characters were consumed.
    qsizetype step(const QString &html, qsizetype i) {
        // A return of 0 means the state changed without consuming, and the same character is read
        // again in the new state.
        const QChar c = html[i];
        switch (state) {
        case State::Data:
            // A "<" at the very end, or followed by a blank or digit, stays plain text.
            if (c == u'<' && i + 1 < html.size()) {
                const QChar n = html[i + 1];
                // "<a" consumes only the "<", while "</a" consumes "</". Either way, the tag name
                // starts being collected on the next step.
                if (IsAsciiLetter(n) ||
                    (n == u'/' && i + 2 < html.size() && IsAsciiLetter(html[i + 2]))) {
                    closing = n == u'/';
                    tagName.clear();
                    state = State::TagName;
                    return closing ? 2 : 1;
                }
                // Checked before the "!" case so that "<!--" opens a comment rather than a bogus
                // tag.
                if (QStringView(html).sliced(i).startsWith(u"<!--")) {
                    state = State::Comment;
                    return 4;
                }
                // "<!DOCTYPE", "<?xml" and "</" without a letter are skipped up to the next ">".
                if (n == u'!' || n == u'?' || n == u'/') {
                    state = State::Bogus;
                    return 2;
                }
            }
            return 1;
        case State::TagName:
            // A "/" as in "<br/>" ends the name.
            if (IsSpace(c) || c == u'/')
                state = State::BeforeAttr;
            else if (c == u'>')
                endTag();
            else
                tagName += c.toLower();
            return 1;
        case State::BeforeAttr:
            if (c == u'>') {
                endTag();
            } else if (!IsSpace(c) && c != u'/') {
                attrName = c.toLower();
                state = State::AttrName;
            }
            return 1;
        case State::AttrName:
            if (IsSpace(c))
                state = State::AfterAttrName;
            else if (c == u'=')
                state = State::BeforeValue;
            else if (c == u'>')
                endTag();
            else if (c == u'/')
                state = State::BeforeAttr;
            else
                attrName += c.toLower();
            return 1;
        case State::AfterAttrName:
            if (c == u'=') {
                state = State::BeforeValue;
            } else if (c == u'>') {
                endTag();
            } else if (!IsSpace(c)) {
                state = State::BeforeAttr;
                // Another attribute starts, as in "<input checked name=x>". Returning 0 lets
                // BeforeAttr read "n" as the first letter of the new name.
                return 0;
            }
            return 1;
        case State::BeforeValue:
            // Reset on each step in this state, so blanks between "=" and the value leave it true.
            valueEmpty = true;
            if (c == u'"')
                state = State::ValueDQ;
            else if (c == u'\'')
                state = State::ValueSQ;
            else if (c == u'>')
                endTag();
            else if (!IsSpace(c)) {
                state = State::ValueUQ;
                // Returning 0 lets ValueUQ count the first value character.
                return 0;
            }
            return 1;
        case State::ValueDQ:
        case State::ValueSQ:
            // The other kind of quote is ordinary value text. After the closing quote, BeforeAttr
            // handles ">" or the next name.
            if (c == (state == State::ValueDQ ? u'"' : u'\''))
                state = State::BeforeAttr;
            else if (!IsSpace(c))
                valueEmpty = false;
            return 1;
        case State::ValueUQ:
            if (IsSpace(c))
                state = State::BeforeAttr;
            else if (c == u'>')
                endTag();
            else
                valueEmpty = false;
            return 1;
        case State::Comment:
            if (QStringView(html).sliced(i).startsWith(u"-->")) {
                state = State::Data;
                return 3;
            }
            return 1;
        case State::Bogus:
            if (c == u'>')
                state = State::Data;
            return 1;
        case State::RawText:
            // The end tag is matched case-insensitively. Returning 0 lets Data re-read the "<" and
            // open the closing tag normally.
            if (c == u'<' && QStringView(html).sliced(i).startsWith(rawEnd, Qt::CaseInsensitive)) {
                state = State::Data;
                return 0;
            }
            return 1;
        }
        return 1;
    }

    // After a start tag of script, style, textarea or title, the content is raw until the matching
    // end tag. Every other tag returns to Data.
    void endTag() {
        state = State::Data;
        if (!closing &&
            (tagName == QLatin1String("script") || tagName == QLatin1String("style") ||
             tagName == QLatin1String("textarea") || tagName == QLatin1String("title"))) {
            rawEnd = QStringLiteral("</") + tagName;
            state = State::RawText;
        }
    }
};

} // namespace

// Replaces each occurrence of marker + decimal index + "x" with values[index], escaped for the
// Scanner's state at that spot. Marker text itself is never fed to the Scanner, so no value can
// change how the rest of the template is read. For example, a marker followed by "1x" in paragraph
// text becomes Escape(values[1]).
QString FillSlots(const QString &html, const QString &marker, const QStringList &values) {
    QString out;
    out.reserve(html.size() + html.size() / 4);
    Scanner scan;
    qsizetype valueStart = 0; // where the current attribute value begins in `out`
    // The position of the next candidate marker, or -1 when none is left.
    qsizetype next = html.indexOf(marker);
    for (qsizetype i = 0; i < html.size();) {
        if (i != next) {
            // No step takes more than "<!--", "-->", "</" or "<!": a marker,
            // which begins with a digit, is never swallowed by one.
            const State before = scan.state;
            const qsizetype used = scan.step(html, i);
            out += QStringView(html).sliced(i, used);
            i += used;
            // Leaving BeforeValue means a value has opened. A quoted value starts after its quote,
            // which is already copied. An unquoted one starts at the current end, because that
            // step consumed nothing.
            if (before == State::BeforeValue && scan.state != before)
                valueStart = out.size();
            continue;
        }
        qsizetype end = i + marker.size();
        // Reads the index digits that follow the marker.
        while (end < html.size() && html[end].isDigit())
            ++end;
        bool ok = false;
        const qsizetype index =
            QStringView(html).sliced(i + marker.size(), end - i - marker.size()).toInt(&ok);
        // Rejected when there are no digits, the index is out of range, the text ends after the
        // digits, or no "x" follows. For example, with three values, marker+"7y" copies marker+"7"
        // and resumes at "y".
        if (!ok || index >= values.size() || end >= html.size() || html[end] != u'x') {
            // Not one of ours after all: copied as text.
            out += QStringView(html).sliced(i, end - i);
            i = end;
            next = html.indexOf(marker, i);
            continue;
        }
        const QString &value = values.at(index);
        switch (scan.state) {
        case State::ValueDQ:
        case State::ValueSQ:
        case State::ValueUQ:
            if (IsUrlAttribute(scan.attrName) && !scan.valueEmpty)
                // Inside the URL: one component (RFC 3986), whatever it holds.
                out += UrlComponent(value, DecodeEntities(QStringView(out).sliced(valueStart)));
            else if (IsUrlAttribute(scan.attrName) && !IsSafeUrl(value))
                out += u'#';
            else // any other value, or the whole URL as a list of personal links needs it
                out += scan.state == State::ValueUQ ? EscapeStrict(value) : Escape(value);
            // After a blank-only value, a later marker in the same attribute is again taken as the
            // URL's start.
            scan.valueEmpty = scan.valueEmpty && value.trimmed().isEmpty();
            break;
        case State::Data:
        case State::Comment:
        case State::Bogus:
        case State::RawText:
            // ">" becomes "&gt;" and "<" becomes "&lt;", so a value cannot close a comment, a
            // bogus tag or a raw element.
            out += Escape(value);
            break;
        default: // a tag or attribute name: the value must not end it
            out += EscapeStrict(value);
        }
        i = end + 1; // past the "x" that ends the marker
        next = html.indexOf(marker, i);
    }
    return out;
}

namespace {

// Walks the HTML, giving each run of text (with references undecoded) and
// each tag with its attributes.
template <typename OnText, typename OnTag>
void Tokenize(const QString &html, OnText onText, OnTag onTag) {
    // Boundaries are found by comparing the Scanner state before and after each step. attrs is
    // rebuilt for each tag.
    Scanner scan;
    QList<Attribute> attrs;
    qsizetype textStart = 0;
    for (qsizetype i = 0; i < html.size();) {
        const State before = scan.state;
        const qsizetype used = scan.step(html, i);
        const State after = scan.state;
        const bool textBefore = before == State::Data || before == State::RawText;
        const bool textAfter = after == State::Data || after == State::RawText;
        // The step that ends raw text consumes nothing at "</", so the text up to i is sent raw.
        // The next step starts the closing tag with textStart == i, and no empty run is sent.
        if (before == State::RawText && after == State::Data) {
            // The end of a script or style: its text is reported as raw.
            onText(QStringView(html).sliced(textStart, i - textStart), true);
            textStart = i;
        }
        // Leaving text flushes the run so far. Comments and bogus tags also clear attrs.
        if (textBefore && !textAfter) {
            if (i > textStart)
                onText(QStringView(html).sliced(textStart, i - textStart),
                       before == State::RawText);
            attrs.clear();
        }
        if (before == State::BeforeAttr && after == State::AttrName)
            attrs.append(Attribute{});
        // Updated on every step in or out of AttrName, so the entry ends up with the full
        // lowercased name.
        if (!attrs.isEmpty() && (after == State::AttrName || before == State::AttrName))
            attrs.last().name = scan.attrName;
        if (before == State::BeforeValue && !attrs.isEmpty() &&
            (after == State::ValueDQ || after == State::ValueSQ || after == State::ValueUQ))
            attrs.last().valueStart = i + (after == State::ValueUQ ? 0 : 1);
        if ((before == State::ValueDQ || before == State::ValueSQ || before == State::ValueUQ) &&
            after != before && !attrs.isEmpty() && attrs.last().valueStart >= 0) {
            Attribute &a = attrs.last();
            // i is the closing quote, blank or ">" that ended the value.
            a.valueLength = i - a.valueStart;
            a.value = DecodeEntities(QStringView(html).sliced(a.valueStart, a.valueLength));
        }
        if (!textBefore && textAfter) {
            // Comments and bogus tags close without a report. Text resumes after what the step
            // consumed, e.g. after the ">".
            if (before != State::Comment && before != State::Bogus)
                onTag(scan.tagName, scan.closing, attrs);
            textStart = i + used;
        }
        i += used;
    }
    // Trailing text is reported. A tag still unfinished at the end is never reported.
    if (scan.state == State::Data || scan.state == State::RawText)
        if (html.size() > textStart)
            onText(QStringView(html).sliced(textStart), scan.state == State::RawText);
}

} // namespace

// The scanner lowercases tag names, so a name with capitals never matches here. Attribute lists
// come back in document order; end tags and text are ignored.
QList<QList<Attribute>> StartTags(const QString &html, const QString &name) {
    QList<QList<Attribute>> tags;
    Tokenize(
        html, [](QStringView, bool) {},
        [&](const QString &tag, bool closing, const QList<Attribute> &attrs) {
            if (!closing && tag == name)
                tags.append(attrs);
        });
    return tags;
}

namespace {

// Collects the plain text: blanks collapsed, breaks held back until text
// follows so that no blank lines pile up.
class PlainWriter {
public:
    void text(const QString &t) {
        for (const QChar c : t) {
            // Outside pre, a run of blanks becomes one pending space. It is written before the
            // next character unless at a line start, so "a \n b" gives "a b".
            if (IsSpace(c) && m_pre == 0) {
                m_space = true;
                continue;
            }
            // Inside pre, line feeds are kept, and other blanks fall through as ordinary
            // characters.
            if (c == u'\n' && m_pre > 0) {
                m_out += u'\n';
                m_atLineStart = true;
                continue;
            }
            flush();
            if (m_space && !m_atLineStart)
                m_out += u' ';
            m_space = false;
            m_out += c;
            m_atLineStart = false;
        }
    }
    // 1: a line break; 2: a paragraph break.
    void brk(int level) {
        // Keeps the stronger break, so "</p><div>" gives one paragraph break. A pending space is
        // dropped so no blank precedes the break.
        m_pending = qMax(m_pending, level);
        m_space = false;
    }
    // <br>: always a new line, even when several follow.
    void lineBreak() {
        // Flushed first, so held-back breaks come before this newline.
        flush();
        m_out += u'\n';
        m_atLineStart = true;
        m_space = false;
    }
    // Text written as it is, blanks included.
    void raw(const QString &t) {
        flush();
        m_out += t;
        m_atLineStart = false;
        m_space = false;
    }
    void prefix(const QString &p) {
        flush();
        m_out += p;
        m_atLineStart = true; // blanks after a bullet are not doubled
    }
    // A counter, so nested pre elements keep blanks until the outermost one closes.
    void setPre(bool on) { m_pre += on ? 1 : -1; }
    QString result() {
        // Trailing spaces are cut from each line, and leading and trailing empty lines are
        // dropped.
        QStringList lines = m_out.split(u'\n');
        for (QString &l : lines)
            while (l.endsWith(u' '))
                l.chop(1);
        while (!lines.isEmpty() && lines.first().isEmpty())
            lines.removeFirst();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.join(u'\n');
    }
    // Nothing written yet on the line the next text goes to.
    bool atLineStart() const { return m_atLineStart || m_pending > 0; }
    const QString &out() const { return m_out; }

private:
    void flush() {
        // Breaks before any output are discarded, so the text never starts with blank lines.
        if (m_pending > 0 && !m_out.isEmpty()) {
            if (!m_atLineStart)
                m_out += u'\n';
            // A paragraph break adds a second newline only if there is not one already, so breaks
            // alone never leave more than one blank line.
            if (m_pending == 2 && !m_out.endsWith(QLatin1String("\n\n")))
                m_out += u'\n';
            m_atLineStart = true;
        }
        m_pending = 0;
    }
    QString m_out;
    int m_pending = 0;
    int m_pre = 0;
    bool m_space = false;
    // Starts true: the first text needs no leading space.
    bool m_atLineStart = true;
};

// A link target worth showing a reader: a URL of a scheme a reader can
// follow. A file path, relative or local, names a folder of the sender's
// machine and means nothing to the recipient; an anchor, script or inline
// data are no place to go.
bool IsReadersUrl(const QString &href) {
    qsizetype colon = href.indexOf(u':');
    // The scheme must be a letter followed by letters, digits, "+", "-" or ".". So "#top" (no
    // colon) and "page.html" are rejected.
    if (colon <= 0 || !IsAsciiLetter(href[0]))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = href[i];
        if (!IsAsciiLetter(c) && !c.isDigit() && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    const QString scheme = href.left(colon).toLower();
    // Beyond the three schemes named here, IsSafeUrl leaves only http, https, mailto and tel.
    return scheme != QLatin1String("file") && scheme != QLatin1String("cid") &&
           scheme != QLatin1String("data") && IsSafeUrl(href);
}

struct ListLevel {
    bool ordered;
    // The number the next list item will show.
    int next;
};

} // namespace

QString ToPlain(const QString &html) {
    PlainWriter w;
    QList<ListLevel> lists;
    struct Link {
        QString href;
        qsizetype textStart;
    };
    QList<Link> links;
    // Only head is counted. Script, style and title content arrives as raw text and is dropped by
    // onText.
    int hidden = 0; // inside head, script, style, title
    static const QStringList paragraphs = {
        QStringLiteral("p"),     QStringLiteral("h1"),         QStringLiteral("h2"),
        QStringLiteral("h3"),    QStringLiteral("h4"),         QStringLiteral("h5"),
        QStringLiteral("h6"),    QStringLiteral("blockquote"), QStringLiteral("pre"),
        QStringLiteral("table"), QStringLiteral("hr"),         QStringLiteral("dl")};
    static const QStringList lineBlocks = {
        QStringLiteral("div"),    QStringLiteral("tr"),      QStringLiteral("dt"),
        QStringLiteral("dd"),     QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"), QStringLiteral("footer"),  QStringLiteral("li")};

    const auto onText = [&](QStringView text, bool raw) {
        if (!raw && hidden == 0)
            w.text(DecodeEntities(text));
    };
    const auto onTag = [&](const QString &name, bool closing, const QList<Attribute> &attrs) {
        // The decoded value of the first attribute with that name, or an empty string.
        const auto attr = [&attrs](QLatin1String attrName) {
            for (const Attribute &a : attrs)
                if (a.name == attrName)
                    return a.value;
            return QString();
        };
        if (name == QLatin1String("head") || name == QLatin1String("script") ||
            name == QLatin1String("style") || name == QLatin1String("title")) {
            if (name == QLatin1String("head"))
                hidden = qMax(0, hidden + (closing ? -1 : 1));
            return;
        }
        if (hidden > 0)
            return;
        if (name == QLatin1String("br")) {
            if (!closing)
                w.lineBreak();
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            if (closing) {
                if (!lists.isEmpty())
                    lists.removeLast();
            } else {
                // "<ol start=3>" numbers from 3; a missing or non-positive start gives 1.
                const int start = attr(QLatin1String("start")).toInt();
                lists.append({name == QLatin1String("ol"), start > 0 ? start : 1});
            }
            // Opening the outermost list, or closing the last one, gives a paragraph break. Nested
            // lists give a line break.
            w.brk(lists.isEmpty() || (!closing && lists.size() == 1) ? 2 : 1);
        } else if (name == QLatin1String("li") && !closing) {
            w.brk(1);
            // Two spaces per nesting level beyond the first. In a second-level ol whose next is 4,
            // the item begins "  4. ". An li outside any list gets "* ".
            const QString indent(qMax<qsizetype>(0, lists.size() - 1) * 2, u' ');
            if (!lists.isEmpty() && lists.last().ordered)
                w.prefix(indent + QString::number(lists.last().next++) + QStringLiteral(". "));
            else
                w.prefix(indent + QStringLiteral("* "));
        } else if (paragraphs.contains(name)) {
            w.brk(2);
            if (name == QLatin1String("pre"))
                w.setPre(!closing);
        } else if (lineBlocks.contains(name)) {
            w.brk(1);
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            // Cells share a line, separated by two spaces. The first cell in a row gets none,
            // because the tr's pending break makes atLineStart true.
            if (!closing && !w.atLineStart())
                w.raw(QStringLiteral("  "));
        } else if (name == QLatin1String("img") && !closing) {
            w.text(attr(QLatin1String("alt")));
        } else if (name == QLatin1String("a")) {
            if (!closing) {
                // A stack, so nested anchors pair with their own end tags. textStart marks where
                // the link text begins in the output.
                links.append({attr(QLatin1String("href")).trimmed(), w.out().size()});
            } else if (!links.isEmpty()) {
                const Link link = links.takeLast();
                const QString shown = w.out().mid(link.textStart).trimmed();
                QString bare = link.href;
                if (bare.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                    bare = bare.mid(7);
                if (IsReadersUrl(link.href) && shown != link.href && shown != bare)
                    w.text(QStringLiteral(" <") + link.href + u'>');
            }
        }
    };
    Tokenize(html, onText, onTag);
    return w.result();
}

} // namespace HtmlText
