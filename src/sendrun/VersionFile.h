#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The version file of the live update check: text whose lines, counted from
// 0, give the latest version, the announcement and the messages to show.
// Lines end at CR LF, LF or CR; a missing line reads as empty.
class VersionFile {
public:
    // What a failed fetch leaves: line 0 "NA", nothing else.
    static constexpr const char *NoInformation = "NA";

    explicit VersionFile(const QString &text);

    QString line(int index) const;
    // Lines first..last joined with line breaks (no break at the end).
    QString joined(int first, int last) const;
    int lineCount() const { return int(m_lines.size()); }

    // The numbers of a version text such as "2.0.5.33": dot-separated
    // decimal numbers, surrounding blanks ignored. nullopt for anything else
    // ("NA", empty, "2.x").
    static std::optional<QList<quint64>> parseVersion(const QString &text);

    // True when `latest` is a version above `own`, comparing the numbers as
    // numbers ("2.0.10.0" is above "2.0.5.33"); missing trailing numbers
    // count as 0. A text that is not a version is never newer.
    static bool isNewer(const QString &latest, const QString &own);

private:
    QStringList m_lines;
};
