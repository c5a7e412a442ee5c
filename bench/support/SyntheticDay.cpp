/*
 * Fills a day folder with tiny placeholder recordings and sets up the random keys their camera
 * lists are encrypted with. useRunKeys has to run before generate, because the two share the keys
 * only through the deployment settings. generate then walks minutes and cameras, and stops at the
 * first failure, leaving what it has already written.
 */
#include "bench/support/SyntheticDay.h"

#include "app/base/DeploymentSettings.h"
#include "recordings/format/Encrypt.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

namespace syntheticday {

namespace {

bool writeSmall(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too; the parent folder must already exist, since opening
    // creates only the file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    // Hex doubles the length: 32 random bytes become 64 characters.
    return QString::fromLatin1(raw.toHex());
}

} // namespace

// Keys of this run only: the camera lists are written and read with them.
void useRunKeys(const QString &dir)
{
    const QString ini = dir + "/deployment.ini";
    {
        // The inner scope matters: destroying QSettings flushes the values to disk before the
        // override points at the file.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("metadata/primary_key", randomHex(32));
        settings.setValue("metadata/primary_iv", randomHex(16));
        settings.setValue("metadata/fallback_key", randomHex(32));
        settings.setValue("metadata/fallback_iv", randomHex(16));
    }
    DeploymentSettings::setPathOverride(ini);
}

// One folder per minute; per camera the video and audio data with their
// indexes, a preview and the camera list.
bool generate(const QString &day)
{
    Encrypt encrypt;
    for (int m = 0; m < kMinutes; ++m) {
        const QString hhmmss = QString("%1%200").arg(m / 60, 2, 10, QChar('0')).arg(m % 60, 2, 10, QChar('0'));
        const QString folder = day + "/" + hhmmss;
        if (!QDir().mkpath(folder))
            return false;
        for (int cam = 1; cam <= kCameras; ++cam) {
            const QString base = folder + QString("/%1_20240101_").arg(cam) + hhmmss;
            // The last number in each index line equals the payload's size, 512 or 256 bytes, so
            // change them together.
            const bool ok = writeSmall(base + ".ztvideo", QByteArray(512, 'v')) &&
                            writeSmall(base + ".ztseek", "20240101000000000:video1:H264:320x180:1:512\n") &&
                            writeSmall(base + ".ztaudio", QByteArray(256, 'a')) &&
                            writeSmall(base + ".ztaudioseek", "20240101000000000:audio1:AAC:256\n") &&
                            writeSmall(base + "_preview.jpg", QByteArray(128, 'j')) &&
                            encrypt.encryptToFile(QString(R"({"cam_id":%1,"cam_name":"Caméra %1"})").arg(cam).toUtf8(),
                                                  base + ".ztnfo") >= 0;
            if (!ok)
                return false;
        }
    }
    return true;
}

} // namespace syntheticday
