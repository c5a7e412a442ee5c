/*
 * Declares the binding surface between the QML scene and the checker. Constant properties have no
 * change signal, so their values must be settled in the constructor, before the scene reads them.
 * The others share three signals: one for the state and its error message, one for the changelog,
 * and one for both progress figures. The controller neither closes the dialog nor quits by itself;
 * it emits a request that its owner carries out.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class DownloadBinary;

// What the update dialog's scene talks to: a snapshot of the check's result
// taken at creation, the download driven through the checker, and the four
// states the scene shows ("available", "downloading", "success", "failed").
// GUI thread only.
class UpdateDialogController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString remoteVersion READ remoteVersion CONSTANT)
    Q_PROPERTY(QString remoteChannel READ remoteChannel CONSTANT)
    Q_PROPERTY(QString remoteReleaseDate READ remoteReleaseDate CONSTANT)
    Q_PROPERTY(QString assetName READ assetName CONSTANT)
    Q_PROPERTY(qlonglong assetSize READ assetSize CONSTANT)
    Q_PROPERTY(QString changelogContent READ changelogContent NOTIFY changelogChanged)
    Q_PROPERTY(QString state READ stateText NOTIFY stateChanged)
    Q_PROPERTY(qlonglong downloadReceived READ downloadReceived NOTIFY downloadProgressChanged)
    Q_PROPERTY(qlonglong downloadTotal READ downloadTotal NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasMajorOption READ hasMajorOption CONSTANT)
    Q_PROPERTY(QString majorVersion READ majorVersion CONSTANT)
    Q_PROPERTY(QString majorChannel READ majorChannel CONSTANT)
    Q_PROPERTY(QString majorReleaseDate READ majorReleaseDate CONSTANT)
    Q_PROPERTY(qlonglong majorAssetSize READ majorAssetSize CONSTANT)
public:
    // The scene's state property is the text from stateText(), not this number. A value added here
    // without a case there would read as "available".
    enum State { Available = 0, Downloading = 1, Success = 2, Failed = 3 };
    Q_ENUM(State)

    explicit UpdateDialogController(DownloadBinary *checker, QObject *parent = nullptr);

    QString currentVersion() const { return m_currentVersion; }
    QString remoteVersion() const { return m_remoteVersion; }
    QString remoteChannel() const { return m_remoteChannel; }
    QString remoteReleaseDate() const { return m_remoteReleaseDate; }
    QString assetName() const { return m_assetName; }
    qlonglong assetSize() const { return m_assetSize; }
    QString changelogContent() const { return m_changelogContent; }
    State state() const { return m_state; }
    QString stateText() const;
    qlonglong downloadReceived() const { return m_downloadReceived; }
    qlonglong downloadTotal() const { return m_downloadTotal; }
    QString errorMessage() const { return m_errorMessage; }
    bool hasMajorOption() const { return m_hasMajorOption; }
    QString majorVersion() const { return m_majorVersion; }
    QString majorChannel() const { return m_majorChannel; }
    QString majorReleaseDate() const { return m_majorReleaseDate; }
    qlonglong majorAssetSize() const { return m_majorAssetSize; }

    Q_INVOKABLE void startChangelogFetch();
    Q_INVOKABLE void acceptUpdate(bool major);
    // A separate overload, so that the scene can call it without an argument; it means the
    // ordinary asset, not the major one.
    Q_INVOKABLE void acceptUpdate();
    Q_INVOKABLE void selectMajorOption(bool major);
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void quitApplication();
    Q_INVOKABLE void decline();

signals:
    // Also announces errorMessage, so it can be emitted while the state itself stays the same.
    void stateChanged();
    void changelogChanged();
    void downloadProgressChanged();
    void closeRequested();
    // Comes at once from quitApplication(), or after a short delay once the installer has been
    // launched.
    void quitRequested();

private:
    void setState(State state);
    void fail(const QString &message);
    void connectChecker();

    // Not owned. It turns null when the checker is destroyed, which is why the methods the scene
    // calls test it before use.
    QPointer<DownloadBinary> downloadBinary;
    QString m_currentVersion;
    QString m_remoteVersion;
    QString m_remoteChannel;
    QString m_remoteReleaseDate;
    QString m_assetName;
    qint64 m_assetSize = 0;
    bool m_hasMajorOption = false;
    QString m_majorVersion;
    QString m_majorChannel;
    QString m_majorReleaseDate;
    qint64 m_majorAssetSize = 0;
    // Announced size of the asset last chosen; it becomes the download total at the start and
    // whenever the server gives no length.
    qint64 m_selectedTotal = 0;
    QString m_changelogContent;
    State m_state = Available;
    qint64 m_downloadReceived = 0;
    qint64 m_downloadTotal = 0;
    QString m_errorMessage;
    // Never reset, so startChangelogFetch() sends one request at most in the controller's life.
    bool m_changelogRequested = false;
};
