#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QThread>

// The raw export: copies the recording files of a range (data, index, and
// audio with its index where they exist) and every camera list of the
// recording root into an export root, in the recording folder layout, so
// that the copy is again a recording folder the player opens. Files that
// exist are left as they are. Deletes itself when its owner connects
// finished to deleteLater.
//
// Ends with endingsignal() when every file was copied, otherwise with
// copiesFailed(message): a French text saying whether nothing or only part
// was copied, and naming the files missing from the export with the
// reason of each.
class RawExport : public QThread
{
    Q_OBJECT
public:
    RawExport() : QThread(nullptr) {}
    ~RawExport() override;

    void setOutput(QFileInfo output) { m_output = std::move(output); }
    void setFileList(QList<QFileInfo> files) { m_files = std::move(files); }

    static bool copyFile(const QString &source, const QString &target);
    // Position of "/mirevo_" in the path, found without regard to case; -1
    // when it has none.
    static qsizetype rootMarker(const QString &path);

signals:
    void valueChanged(int percent);
    void endingsignal();
    void error(int code);
    void copiesFailed(QString message);

protected:
    void run() override;

private:
    enum class Copy { Done, SourceMissing, TargetExists, FolderFailed, CopyFailed };
    static Copy copy(const QString &source, const QString &target);
    void copyBesideRoot(const QString &exportRoot, const QString &source, bool ofRange = true);
    void copyCameraLists(const QString &exportRoot);
    void miss(const QString &path, const QString &reason);
    void end();

    QFileInfo m_output;
    QList<QFileInfo> m_files;
    // The worker thread's, during a run.
    int m_rangeCopies = 0;  // files of the range copied
    QStringList m_missing;  // "file : reason" of each file not copied
};
