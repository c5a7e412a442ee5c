#include "update/DownloadBinary.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// When this build was made; the version key of the running program uses it.
// Set by the build (VZ_BUILD_DATE), ISO 8601 in UTC.
QDateTime buildDateOfProgram()
{
    return QDateTime::fromString(QStringLiteral(VZ_BUILD_DATE), Qt::ISODate);
}

} // namespace

DownloadBinary::DownloadBinary(const QString &versionText, QWidget *dialogParent, QObject *parent)
    : DownloadBinary(versionText, QString(), dialogParent, parent)
{
}

DownloadBinary::DownloadBinary(const QString &versionText, const QString &appId, QWidget *dialogParent,
                               QObject *parent)
    : QObject(parent), currentVersionText(versionText), currentVersion(parseLeadingVersion(versionText)),
      currentBuildStamp(parseBuildStamp(versionText)), buildDate(buildDateOfProgram()), appId(appId),
      dialogParent(dialogParent), network(new QNetworkAccessManager(this))
{
}

// An uncommitted save file removes its temporary file when destroyed.
DownloadBinary::~DownloadBinary() = default;

void DownloadBinary::dropReply()
{
    QNetworkReply *r = reply.data();
    if (!r)
        return;
    reply.clear();
    disconnect(r, nullptr, this, nullptr);
    r->abort();
    r->deleteLater();
}

void DownloadBinary::dropSaveFile()
{
    if (!saveFile)
        return;
    saveFile->cancelWriting();
    saveFile.reset();
}

void DownloadBinary::abortTransfer()
{
    dropReply();
    dropSaveFile();
    hash.reset();
}

void DownloadBinary::handleSslErrors(QList<QSslError> errors)
{
    // Certificate errors are never ignored: the request ends here.
    if (errors.isEmpty())
        return;
    const QString message = tr("Erreur SSL: %1").arg(errors.first().errorString());
    const bool downloading = saveFile != nullptr;
    dropReply();
    dropSaveFile();
    if (downloading)
        emit downloadFailed(message);
    else if (phase == 1)
        finalizeCheck(false);
    else
        emit updateCheckFailed(message);
    closeProgressDialog();
}

bool DownloadBinary::hasInstallableAsset() const
{
    return selectedAsset && selectedAsset->url.isValid();
}

bool DownloadBinary::hasMajorOption() const
{
    return minorFound && majorFound && majorAsset && majorAsset->url.isValid();
}

QString DownloadBinary::currentVersionLabel() const
{
    QString label = currentVersion.toString();
    if (currentBuildStamp > 0) {
        const QString kind =
            currentVersionText.contains("-dev.", Qt::CaseInsensitive) ? QStringLiteral("DEV") : QStringLiteral("TESTING");
        label += QString(" (%1, %2)").arg(kind, formatBuildStamp(currentBuildStamp));
    }
    return label;
}

QString DownloadBinary::remoteVersionText() const
{
    return remoteVersion.isNull() ? QString() : remoteVersion.toString();
}

static QString releaseDateOf(const std::optional<UpdateAsset> &asset)
{
    if (!asset || asset->buildStamp <= 0)
        return {};
    return DownloadBinary::formatBuildStamp(asset->buildStamp);
}

QString DownloadBinary::remoteReleaseDate() const
{
    return releaseDateOf(selectedAsset);
}

QString DownloadBinary::assetName() const
{
    if (!selectedAsset)
        return {};
    if (!selectedAsset->name.isEmpty())
        return selectedAsset->name;
    return selectedAsset->url.fileName();
}

qint64 DownloadBinary::assetSize() const
{
    return selectedAsset ? selectedAsset->size : 0;
}

QString DownloadBinary::majorVersionText() const
{
    return majorVersion.isNull() ? QString() : majorVersion.toString();
}

QString DownloadBinary::majorReleaseDate() const
{
    return releaseDateOf(majorAsset);
}

qint64 DownloadBinary::majorAssetSize() const
{
    return majorAsset ? majorAsset->size : 0;
}

QString DownloadBinary::updateLabelText() const
{
    if (remoteVersion.isNull())
        return {};
    QString label = tr("version %1").arg(remoteVersion.toString());
    if (!remoteChannel.isEmpty())
        label += " " + remoteChannel.toLower();
    if (selectedAsset && selectedAsset->buildStamp > 0)
        label += " (" + formatBuildStamp(selectedAsset->buildStamp) + ")";
    return label;
}

QString DownloadBinary::replyErrorString(const QNetworkReply *reply)
{
    return reply ? reply->errorString() : QString();
}
