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

qsizetype RawExport::rootMarker(const QString &path)
{
    return path.indexOf("/mirevo_", 0, Qt::CaseInsensitive);
}

bool RawExport::copyFile(const QString &source, const QString &target)
{
    info("copy File " + source + " to " + target);
    if (!QFile::exists(source)) {
        logError("copy File :: " + source + " missing.");
        return false;
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir(folder).exists()) {
        info("copy File :: create dir " + folder);
        if (!QDir().mkpath(folder)) {
            logError("copy File :: failed to create " + folder);
            return false;
        }
    }
    if (!QFile::copy(source, target)) {
        logError("copy File :: failed to copy " + source + " to " + target);
        return false;
    }
    return true;
}

void RawExport::copyBesideRoot(const QString &exportRoot, const QString &source)
{
    // The marker is found without regard to case, and the original path is
    // cut there: on a case-sensitive file system a lower-cased copy would
    // name nothing.
    const qsizetype p = rootMarker(source);
    copyFile(source, exportRoot + source.mid(p));
}

void RawExport::run()
{
    const QString exportRoot = m_output.path();
    info("export path " + exportRoot);
    if (m_files.isEmpty()) {
        logError("liste de fichiers vide, rien à exporter");
        emit endingsignal();
        return;
    }
    const qsizetype n = m_files.size();
    qsizetype r = 200;
    for (const QFileInfo &file : m_files) {
        const QString s = file.absoluteFilePath();
        if (rootMarker(s) < 0) {
            logError("'/mirevo_' introuvable dans " + s + " -> fichier ignoré");
            continue;
        }
        copyBesideRoot(exportRoot, s);
        emit valueChanged(int((r - 100) / (2 * n)));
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
    emit endingsignal();
}

void RawExport::copyCameraLists(const QString &exportRoot)
{
    const QString s = m_files.first().absoluteFilePath();
    const qsizetype p = rootMarker(s);
    if (p < 0) {
        logError("'/mirevo_' introuvable -> .ztnfo non copiés");
        return;
    }
    const qsizetype slash = s.indexOf('/', p + 1);
    const QString root = slash < 0 ? s : s.left(slash);
    QDirIterator it(root, {QString("*") + RecordingLayout::kCameraListSuffix}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString list = it.next();
        copyFile(list, exportRoot + list.mid(p));
    }
}
