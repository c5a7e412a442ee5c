// Scans one day of an export as the player does when the day is chosen and
// prints the camera names it would offer, one a line, in their order:
// vz-camera-scan-worker <deployment.ini> <root> <date>. A process of its own,
// so that each scan runs with the hash seed of a fresh start.
#include "app/base/DeploymentSettings.h"
#include "player/day/CameraScan.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    DeploymentSettings::setPathOverride(args.at(1));
    const CameraScanResult result = CameraScan::scan(args.at(3), args.at(2), {});
    if (!result.errorMessage.isEmpty())
        return 1;
    for (const QString &name : result.cameraNames)
        std::printf("%s\n", name.toUtf8().constData());
    return 0;
}
