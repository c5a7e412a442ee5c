/*
 * Splits a recording's path into root folder, date and time by pattern, falling back to the root
 * alone when no dated folders follow it.
 */
#include "export/download/RecordingPathInfo.h"

#include <QFileInfo>
#include <QRegularExpression>

RecordingPathInfo RecordingPathInfo::fromPath(const QString &path)
{
    static const QRegularExpression dayAndTime(
        QStringLiteral(R"(mirevo_[a-zA-Z0-9\-]+(?:[\\/]\d+)?[\\/](\d{4}-\d{2}-\d{2})[\\/](\d{6}))"));
    static const QRegularExpression rootOnly(QStringLiteral(R"((.*[\\/])?(mirevo_[a-zA-Z0-9\-]+))"));

    RecordingPathInfo info;
    const QFileInfo file(path);
    info.m_filePath = file.absoluteFilePath();
    info.m_fileName = file.fileName();

    const QRegularExpressionMatch match = dayAndTime.match(info.m_filePath);
    if (match.hasMatch()) {
        info.m_date = match.captured(1);
        info.m_time = match.captured(2);
        // For /rec/mirevo_a/2/2024-03-10/120500/x.mp4 the text before the date is
        // /rec/mirevo_a/2/, and the loop strips the trailing separator.
        QString root = info.m_filePath.left(match.capturedStart(1));
        while (root.endsWith('/') || root.endsWith('\\'))
            root.chop(1);
        info.m_rootFolder = root;
        return info;
    }
    // Date and time stay unset here; /rec/mirevo_a/x.mp4 gives the root /rec/mirevo_a.
    const QRegularExpressionMatch rootMatch = rootOnly.match(info.m_filePath);
    if (rootMatch.hasMatch())
        info.m_rootFolder = rootMatch.captured(1) + rootMatch.captured(2);
    return info;
}
