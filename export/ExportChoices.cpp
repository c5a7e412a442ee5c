/*
 * Derives the values and texts of an export choice: stream entries from description lines, the
 * length of a time range, a file name and a proposed end time. The functions keep no state of
 * their own, and times given as text share one form.
 */
#include "export/ExportChoices.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace ExportChoices {

namespace {

// Free functions have no class context of their own, so the texts are looked up under
// "ExportController"; changing that name would lose their translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("ExportController", text);
}

const QString kTimeForm = QStringLiteral("HH:mm:ss");

} // namespace

QList<StreamEntry> streamEntries(const QStringList &lines)
{
    QList<StreamEntry> entries;
    QSet<QString> seen;
    for (const QString &raw : lines) {
        // Field 1 holds the stream, 2 the codec, 3 the size: "0:video1:h264:1920x1080" gives
        // number "1" and, untranslated, the label "Flux 1 — 1920×1080 (h264)".
        const QStringList fields = raw.trimmed().split(QLatin1Char(':'));
        if (fields.size() < 4 || !fields[1].startsWith(QLatin1String("video")))
            continue;
        QString number = fields[1];
        number.remove(QStringLiteral("video"));
        // The first line for a number wins; later ones are dropped.
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.insert(number);
        QString label = fallbackStreamLabel(number);
        const QString size = fields[3].trimmed();
        if (!size.isEmpty())
            label += QStringLiteral(" — %1").arg(QString(size).replace(QLatin1Char('x'), QChar(0x00D7)));
        const QString codec = fields[2].trimmed();
        if (!codec.isEmpty())
            label += QStringLiteral(" (%1)").arg(codec);
        entries.append({number, label});
    }
    return entries;
}

QString fallbackStreamLabel(const QString &number)
{
    return tr("Flux %1").arg(number);
}

int rangeSeconds(const QString &begin, const QString &end)
{
    const QTime b = QTime::fromString(begin, kTimeForm);
    const QTime e = QTime::fromString(end, kTimeForm);
    if (!b.isValid() || !e.isValid())
        return 0;
    const int s = b.secsTo(e);
    // Both times count within one day, so a range over midnight is negative and gives 0, as do
    // equal or unreadable times.
    return s > 0 ? s : 0;
}

QString durationText(const QString &begin, const QString &end)
{
    const int s = rangeSeconds(begin, end);
    if (s <= 0)
        return tr("Plage horaire invalide");
    if (s < 60)
        return tr("Durée : %1 s").arg(s);
    // Seconds are padded to two digits: 125 gives 2 min 05 s.
    return tr("Durée : %1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString defaultFileBaseName(const QString &cameraLabel, const QString &date, const QString &beginTime,
                            const QString &formatTag, const QString &stream, int streamCount)
{
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    QString camera = cameraLabel;
    camera.remove(blanks);
    const QTime begin = QTime::fromString(beginTime, kTimeForm);
    const QString beginText = begin.isValid() ? begin.toString(QStringLiteral("HHmmss")) : QString();
    // An unreadable begin time leaves its part empty, so two underscores meet.
    QString name = QStringLiteral("%1_%2_%3_%4").arg(camera, date, beginText, formatTag);
    if (streamCount > 1 && !stream.isEmpty())
        name += QStringLiteral("_S") + stream;
    return name;
}

QTime proposedEnd(const QTime &start)
{
    const QTime lastSecond(23, 59, 59, 999);
    // Adding a minute here would wrap past midnight and put the end before the start: 23:59:30
    // gives the day's last instant instead. An invalid start also ends here, since msecsTo() then
    // returns 0.
    if (start.msecsTo(lastSecond) < 60 * 1000)
        return lastSecond;
    return start.addSecs(60);
}

} // namespace ExportChoices
