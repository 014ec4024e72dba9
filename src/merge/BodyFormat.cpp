/*
 * Converts each body format to the marker line a template holds and back, with plain text as the
 * fallback in both directions.
 */
#include "BodyFormat.h"

QString BodyFormatMarker(BodyFormat format) {
    switch (format) {
    case BodyFormat::Markdown:
        return QStringLiteral("Message (Markdown):");
    case BodyFormat::Html:
        return QStringLiteral("Message (HTML):");
    case BodyFormat::Plain:
        break;
    }
    return QStringLiteral("Message:");
}

BodyFormat BodyFormatOfMarker(const QString &line) {
    // Plain is not searched: its marker, like any unmatched line, falls through to the return
    // below.
    for (const BodyFormat format : {BodyFormat::Markdown, BodyFormat::Html})
        if (line == BodyFormatMarker(format))
            return format;
    return BodyFormat::Plain;
}
