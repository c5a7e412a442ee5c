// The project's side of bench_integrity: one IntegrityCheck of a day in a
// process of its own, its verdict as the exit code. It links only what the
// check uses, as the check's share of the player's process would be: the
// benchmark program itself links every library of the project, and loading
// those is no part of a check.
//
//   vz_integrity_check DAY      (the keys: DAY/../../deployment.ini)
#include "app/base/DeploymentSettings.h"
#include "recordings/integrity/IntegrityCheck.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString day = QString::fromLocal8Bit(argv[1]);
    DeploymentSettings::setPathOverride(QFileInfo(day + "/../../deployment.ini").absoluteFilePath());
    IntegrityCheck check(day);
    std::atomic<bool> verdict{false};
    QObject::connect(
        &check, &IntegrityCheck::end_check, &check, [&verdict](bool v) { verdict = v; }, Qt::DirectConnection);
    check.start();
    check.wait();
    return verdict.load() ? 0 : 1;
}
