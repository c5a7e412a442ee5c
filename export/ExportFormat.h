#pragma once

#include <QList>
#include <QString>

// One output format of the export window.
struct ExportFormat
{
    QString label;     // "H.264", matched inside the window's display texts
    QString encoder;   // FFmpeg encoder name, or "raw" for the copy of the files
    QString extension; // with its dot; ends the output path
    QString tag;       // ends the default file name

    bool operator==(const ExportFormat &) const = default;
};

// The five formats, built before main runs and kept until exit.
extern const QList<ExportFormat> exportFormatTable;
