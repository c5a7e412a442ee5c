/*
 * Chooses the recordings a time range needs from their file names and, for the last file alone,
 * its frame index. cameraFiles filters the day, the caller sorts with compareByStartTime,
 * findFileForTime names the file at each end, and between cuts out the stretch. Nothing is stored
 * between calls.
 */
#include "export/ExportRange.h"

#include "app/base/Logging.h"

#include <QDateTime>
#include <QFile>

namespace ExportRange {

QList<QFileInfo> cameraFiles(const QList<QFileInfo> &dayFiles, int cameraId)
{
    QList<QFileInfo> files;
    for (const QFileInfo &file : dayFiles) {
        bool ok = false;
        // Compared as a number, so "07" matches camera 7.
        const int id = file.fileName().split('_').value(0).toInt(&ok);
        if (ok && id == cameraId)
            files << file;
    }
    return files;
}

int startOf(const QFileInfo &file) { return file.completeBaseName().split('_').last().toInt(); }

bool compareByStartTime(const QFileInfo &a, const QFileInfo &b) { return startOf(a) < startOf(b); }

QString findFileForTime(const QList<QFileInfo> &sortedFiles, const QString &time, bool begin)
{
    const int n = time.toInt();
    for (qsizetype i = 0; i < sortedFiles.size(); ++i) {
        const QFileInfo &file = sortedFiles.at(i);
        const int s = startOf(file);
        if (i + 1 < sortedFiles.size()) {
            // With starts 80000 and 90000, the time 83000 takes the first file and 90000 the
            // second.
            if (s <= n && n < startOf(sortedFiles.at(i + 1)))
                return file.completeBaseName();
            continue;
        }
        const QString index = file.absolutePath() + "/" + file.completeBaseName() + ".ztseek";
        const QDateTime last = QDateTime::fromString(lastSeekTimestamp(index), "yyyyMMddHHmmsszzz");
        // Without a usable index the file's end is unknown, so a begin at or after its start is
        // accepted.
        if (!last.isValid())
            return n >= s || !begin ? file.completeBaseName() : QString();
        // Milliseconds are dropped: a last entry at 10:15:30.250 admits a begin of 101530 but not
        // 101531.
        const int e = last.time().toString("HHmmss").toInt();
        return (n >= s && e >= n) || !begin ? file.completeBaseName() : QString();
    }
    return {};
}

QString lastSeekTimestamp(const QString &indexPath)
{
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logMessage("Decoder :: Error Opening Seek File " + indexPath);
        return {};
    }
    QString last;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const qsizetype colon = line.indexOf(':');
        // A final line cut off before its colon is skipped and the previous stamp kept.
        if (colon > 0)
            last = QString::fromUtf8(line.left(colon)).trimmed();
    }
    return last;
}

QList<QFileInfo> between(const QList<QFileInfo> &sortedFiles, const QString &first, const QString &last)
{
    QList<QFileInfo> range;
    bool inside = false;
    for (const QFileInfo &file : sortedFiles) {
        if (file.completeBaseName() == first)
            inside = true;
        if (!inside)
            continue;
        // Added before the end test, so the last file is included and one file can be both ends.
        range << file;
        if (file.completeBaseName() == last)
            break;
    }
    return range;
}

} // namespace ExportRange
