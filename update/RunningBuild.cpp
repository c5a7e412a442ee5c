/*
 * Turns one version text into what the update code compares and shows: setVersion fills the
 * version and stamp, and the key, label and stage are computed from them on each call, so it must
 * run first.
 */
#include "update/RunningBuild.h"

#include "app/base/Http_singleton.h"
#include "update/ReleaseRules.h"
#include "update/UpdateServiceFiles.h"

void RunningBuild::setVersion(const QString &text)
{
    versionText = text;
    version = ReleaseRules::parseLeadingVersion(text);
    buildStamp = ReleaseRules::parseBuildStamp(text);
}

UpdateVersionKey RunningBuild::key() const
{
    // A valid build date hides the stamp; with neither, the release time is -1.
    return UpdateVersionKey{ReleaseRules::releaseKey(buildDate, buildStamp), version};
}

QString RunningBuild::label() const
{
    QString text = version.toString();
    if (buildStamp > 0) {
        const QString kind =
            versionText.contains("-dev.", Qt::CaseInsensitive) ? QStringLiteral("DEV") : QStringLiteral("TESTING");
        text += QString(" (%1, %2)").arg(kind, ReleaseRules::formatBuildStamp(buildStamp));
    }
    return text;
}

QString RunningBuild::productFolder() const
{
    return UpdateServiceFiles::productFolder(appId.isEmpty() ? Http_singleton::instance()->displayProductName()
                                                             : appId);
}

QString RunningBuild::stage() const
{
    return buildStamp > 0 ? QStringLiteral("TESTING") : QStringLiteral("STABLE");
}
