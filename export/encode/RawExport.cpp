/*
 * Copies a list of recording files into an export folder on a worker thread, cutting each source
 * path at its "/mirevo_" folder and appending the rest to the export root. Failures do not stop
 * the run: they are collected as text, and the end of the run turns them into one closing signal.
 * The output and the file list are read without a lock, so they must be set before the thread
 * starts.
 */
#include "export/encode/RawExport.h"

#include "app/base/Logging.h"
#include "recordings/format/RecordingLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

void info(const QString &text) { logMessage("[INFO] VEDavaza Raw Exporter :: " + text); }
void logError(const QString &text) { logMessage("[ERROR] VEDavaza Raw Exporter :: " + text); }

} // namespace

RawExport::~RawExport() = default;

// The index is that of the slash itself: mid(p) keeps a leading slash for joining to the export
// root, mid(p + 1) gives a relative path for messages.
qsizetype RawExport::rootMarker(const QString &path)
{
    return path.indexOf("/mirevo_", 0, Qt::CaseInsensitive);
}

bool RawExport::copyFile(const QString &source, const QString &target)
{
    return copy(source, target) == Copy::Done;
}

RawExport::Copy RawExport::copy(const QString &source, const QString &target)
{
    info("copy File " + source + " to " + target);
    if (!QFile::exists(source)) {
        logError("copy File :: " + source + " missing.");
        return Copy::SourceMissing;
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir(folder).exists()) {
        info("copy File :: create dir " + folder);
        if (!QDir().mkpath(folder)) {
            logError("copy File :: failed to create " + folder);
            return Copy::FolderFailed;
        }
    }
    // Looked up before the copy because QFile::copy refuses to overwrite and returns a bare false,
    // which would not tell an existing target from a failed copy.
    const bool existed = QFileInfo::exists(target);
    if (!QFile::copy(source, target)) {
        logError("copy File :: failed to copy " + source + " to " + target);
        return existed ? Copy::TargetExists : Copy::CopyFailed;
    }
    return Copy::Done;
}

void RawExport::copyBesideRoot(const QString &exportRoot, const QString &source, bool ofRange)
{
    // The marker is found without regard to case, and the original path is
    // cut there: on a case-sensitive file system a lower-cased copy would
    // name nothing.
    const qsizetype p = rootMarker(source);
    // The source must hold the marker, which run() checks for the listed files. With root /out,
    // /data/MIREVO_1/a goes to /out/MIREVO_1/a.
    switch (copy(source, exportRoot + source.mid(p))) {
    case Copy::Done:
        m_rangeCopies += ofRange ? 1 : 0;
        return;
    case Copy::SourceMissing:
        return miss(source, tr("fichier source introuvable"));
    case Copy::TargetExists:
        return miss(source, tr("existe déjà dans le dossier d'export"));
    case Copy::FolderFailed:
        return miss(source, tr("dossier de destination impossible à créer"));
    case Copy::CopyFailed:
        return miss(source, tr("la copie a échoué"));
    }
}

void RawExport::miss(const QString &path, const QString &reason)
{
    const qsizetype p = rootMarker(path);
    m_missing << QString("%1 : %2").arg(p < 0 ? path : path.mid(p + 1), reason);
}

// Every copy that failed is named: the user must not read a success when
// nothing or only part of the range is in the export.
void RawExport::end()
{
    if (m_missing.isEmpty()) {
        emit endingsignal();
        return;
    }
    constexpr int kNamed = 10;
    QString message = m_rangeCopies == 0
                          ? tr("L'exportation a échoué : aucun fichier n'a été copié.")
                          : tr("L'exportation est incomplète : %n fichier(s) manquant(s).", nullptr,
                               int(m_missing.size()));
    // With 13 entries, ten are listed and the line below counts the other 3.
    message += "\n\n" + m_missing.mid(0, kNamed).join("\n");
    if (m_missing.size() > kNamed)
        message += "\n" + tr("… et %n autre(s) fichier(s).", nullptr, int(m_missing.size() - kNamed));
    emit copiesFailed(message);
}

void RawExport::run()
{
    const QString exportRoot = m_output.path();
    info("export path " + exportRoot);
    m_rangeCopies = 0;
    m_missing.clear();
    // Also keeps copyCameraLists() from calling first() on an empty list.
    if (m_files.isEmpty()) {
        logError("liste de fichiers vide, rien à exporter");
        emit endingsignal();
        return;
    }
    const qsizetype n = m_files.size();
    // Each file is worth 200 units, half for the data and half for its index. With two files the
    // signals give 100/4 = 25, 50, 75 and 100; audio copies do not move the bar.
    qsizetype r = 200;
    for (const QFileInfo &file : m_files) {
        const QString s = file.absoluteFilePath();
        if (rootMarker(s) < 0) {
            logError("'/mirevo_' introuvable dans " + s + " -> fichier ignoré");
            miss(s, tr("hors d'un dossier d'enregistrements"));
            continue;
        }
        copyBesideRoot(exportRoot, s);
        emit valueChanged(int((r - 100) / (2 * n)));
        // Copied without an existence test, so an absent index is reported as missing, whereas
        // absent audio below is simply passed over.
        copyBesideRoot(exportRoot, RecordingLayout::indexTwinPath(s));
        emit valueChanged(int(r / (2 * n)));
        const QString audio = RecordingLayout::audioPathForVideo(s);
        if (QFile::exists(audio)) {
            copyBesideRoot(exportRoot, audio);
            const QString audioIndex = RecordingLayout::indexTwinPath(audio);
            if (QFile::exists(audioIndex))
                copyBesideRoot(exportRoot, audioIndex);
        }
        r += 200;
    }
    copyCameraLists(exportRoot);
    end();
}

void RawExport::copyCameraLists(const QString &exportRoot)
{
    const QString s = m_files.first().absoluteFilePath();
    const qsizetype p = rootMarker(s);
    if (p < 0) {
        logError("'/mirevo_' introuvable -> .ztnfo non copiés");
        m_missing << tr("listes des caméras : hors d'un dossier d'enregistrements");
        return;
    }
    // Searching from p + 1 skips the marker's own slash: /data/mirevo_a/x/y gives /data/mirevo_a.
    // Only the first file's root is searched for lists.
    const qsizetype slash = s.indexOf('/', p + 1);
    const QString root = slash < 0 ? s : s.left(slash);
    QDirIterator it(root, {QString("*") + RecordingLayout::kCameraListSuffix}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Passing false keeps lists out of m_rangeCopies, so end() still says that nothing was
        // copied when only lists were.
        copyBesideRoot(exportRoot, it.next(), false);
    }
}
