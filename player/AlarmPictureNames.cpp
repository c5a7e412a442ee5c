/*
 * Works out the name and folder offered when a picture is saved, and copies picture files. The
 * functions keep no state: proposedAlarmName derives a name from the alarm picture's own,
 * cleanFileName makes free text usable as one, and offeredFolder gives the path to put in front.
 * copyPictureFile passes the bytes on without decoding them.
 */
#include "player/AlarmPictureNames.h"

#include "platform/AtomicFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace alarmpicture {

QString cleanFileName(const QString &name)
{
    QString clean = name;
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        clean.replace(c, QLatin1Char('_'));
    // Mixed tails go too, one character at a time: "cam. ." becomes "cam", while "..." ends up
    // empty and takes the fallback name.
    while (!clean.isEmpty() && (clean.endsWith(QLatin1Char(' ')) || clean.endsWith(QLatin1Char('.'))))
        clean.chop(1);
    return clean.isEmpty() ? QStringLiteral("fichier") : clean;
}

QString proposedAlarmName(const QString &cameraName, const QString &pictureFileName)
{
    const QStringList parts = pictureFileName.split(QLatin1Char('_'));
    QString name = QString(cameraName).remove(QLatin1Char(' ')) + QLatin1Char('_');
    QString date;
    QString time;
    // Four parts mean that an alarm id is present: "7_42_20240305_101530-thumb.jpg" with camera
    // "Front Door" gives "FrontDoor_42_2024-03-05_101530.jpg". For any other count the date is
    // taken from the second part and the time from the third.
    if (parts.size() == 4) {
        name += parts.at(1) + QLatin1Char('_');
        date = parts.at(2);
        time = parts.at(3);
    } else {
        date = parts.value(1);
        time = parts.value(2);
    }
    const QDate day = QDate::fromString(date, QStringLiteral("yyyyMMdd"));
    name += day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : date;
    name += QLatin1Char('_') + QString(time).remove(QStringLiteral("-thumb"));
    return name;
}

QString offeredFolder(const QString &home)
{
    if (QDir(home + QStringLiteral("/Downloads/")).exists())
        return home + QStringLiteral("/Downloads/");
    if (QDir(home + QStringLiteral("/Téléchargements/")).exists())
        return home + QStringLiteral("/Téléchargements/");
    return home + QStringLiteral("/");
}

bool copyPictureFile(const QString &source, const QString &target, bool replace)
{
    if (QFileInfo::exists(target) && !replace)
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // readAll returns what it got before a read error, so without this check a cut-off picture
    // could replace a whole one.
    if (in.error() != QFileDevice::NoError)
        return false;
    return writeFileAtomically(target, bytes);
}

} // namespace alarmpicture
