#pragma once

#include <QString>

// What the message body holds: plain text (sent as it is), Markdown (sent
// as its HTML rendering with the merged Markdown as the plain twin) or HTML
// source (sent as written, with a plain rendering as its twin).
enum class BodyFormat { Plain, Markdown, Html };

// The third line of a template file for each format.
QString BodyFormatMarker(BodyFormat format);
// The format a third line names; any other line (the original marker, or
// whatever an older file holds there) is plain text.
BodyFormat BodyFormatOfMarker(const QString &line);
