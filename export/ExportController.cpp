/*
 * Turns the choices of the export window into a running export. init loads a day's files and
 * camera names and derives from them the camera and stream lists, the time range and a default
 * file name. The setters then change one choice at a time, and those that feed the default name
 * rebuild it. doExport checks name, times, camera, files and folder in turn, reports a failed
 * check by a dialog or an error code, and hands the file range to a raw copy thread or to an
 * encoder shown in a transfer window. init has to run first, as the later steps work on the lists
 * it fills.
 */
#include "export/ExportController.h"

#include "app/base/Logging.h"
#include "app/SafeFileName.h"
#include "app/UserDialogs.h"
#include "export/ExportChoices.h"
#include "export/ExportRange.h"
#include "export/encode/RawExport.h"
#include "export/encode/ff_export.h"
#include "export/export_error.h"
#include "export/transfer/Download_presentation.h"
#include "export/transfer/EncodeItem_Presentation.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/format/ZTFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTime>

#include <algorithm>

namespace {

const QString kLog = QStringLiteral("VEDavaza Export Controller :: ");
const QString kTimeForm = QStringLiteral("HH:mm:ss");

// Camera id text of a day file: its name before the first "_".
QString cameraField(const QFileInfo &file)
{
    // A name without "_" comes back whole, so the result is not certain to be a number.
    return file.fileName().section(QLatin1Char('_'), 0, 0);
}

// The key of the table entry named name with the lowest id, or -1.
int idOfName(const CameraNameTable &table, const QString &name)
{
    // -1 means nothing found yet, so the first match is taken whatever its key. Keeping the lowest
    // key makes the result independent of the table's iteration order: with 7 and 3 both named
    // "Hall", 3 is returned.
    int found = -1;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value() == name && (found < 0 || it.key() < found))
            found = it.key();
    }
    return found;
}

// Camera lists of the day folder itself and of each of its recording folders.
CameraNameTable dayCameraNames(const QString &dayFolder)
{
    // The table starts empty and is passed from call to call, so each read receives the names
    // gathered so far. Folders are visited in name order.
    CameraNameTable table = ZTFile::hash_cameras_list(dayFolder, {});
    const QFileInfoList folders = QDir(dayFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &folder : folders)
        table = ZTFile::hash_cameras_list(folder.absoluteFilePath(), table);
    return table;
}

} // namespace

ExportController::ExportController(QObject *parent) : QObject(parent) {}

// The error reporter is a child of the controller and goes with it.
ExportController::~ExportController() = default;

QStringList ExportController::exportFormatLabels()
{
    // A format index is resolved through these texts, not by position in exportFormatTable. Each
    // text, translated or not, must therefore keep the table's label inside it, or the lookup
    // falls back to H.264.
    return {tr("H.264 (.mp4)"), tr("H.265 (.mp4)"), tr("MJPEG (.avi)"), tr("VP9 (.webm)"), tr("RAW (mirevo format)")};
}

ExportFormat ExportController::lookupExportFormat(const QString &displayText)
{
    // An empty text, which selectedFormat passes for an index outside the labels, matches no row
    // and ends at the first one.
    for (const ExportFormat &row : exportFormatTable) {
        if (displayText.contains(row.label, Qt::CaseInsensitive))
            return row;
    }
    return exportFormatTable.first();
}

// Sets the fields directly instead of through the setters, so the default name is built once, from
// complete values. The order matters: names, then camera list, then camera index, then streams,
// then file name.
void ExportController::init(const QList<QFileInfo> &dayFiles, int cameraId, const QString &stream,
                            const QString &dayFolder, const QString &readTime)
{
    m_camera_id = cameraId;
    m_stream = stream;
    m_day_files = dayFiles;
    m_day_folder = dayFolder;

    m_read_time = QDateTime::fromString(readTime, QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
    // Each further attempt runs only when the one before gave no valid time; the two formats
    // differ only in the separator before the milliseconds.
    if (!m_read_time.isValid())
        m_read_time = QDateTime::fromString(readTime, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!m_read_time.isValid())
        m_read_time = QDateTime::currentDateTime();

    // chooseDirectory writes under the same organisation, application and key. With nothing saved
    // the value is empty, and directory() then supplies a default.
    QSettings settings(m_settings_organisation, m_settings_application);
    m_chosen_folder = settings.value(kSettingsKey).toString();

    m_camera_names = dayCameraNames(dayFolder);
    buildCameraModel();
    // indexOf gives -1 for a camera without files that day, which qMax turns into the first entry.
    m_camera_index = qMax(0, m_camera_ids.indexOf(cameraId));

    m_date = m_read_time.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QTime start = m_read_time.time();
    m_begin_time = start.toString(kTimeForm);
    // A start at 23:59:30 gets 23:59:59; a plain extra minute would wrap to 00:00:30, before the
    // begin, and make the range invalid.
    m_end_time = ExportChoices::proposedEnd(start).toString(kTimeForm);

    m_format_index = 0;
    m_audio_enabled = false;
    m_overlay_enabled = true;
    m_overlay_size_index = 1;

    // Reads the camera index and settles m_stream and the number of streams, which the default
    // name depends on, so it has to come before the name is built.
    rebuildStreamModel();
    m_file_base_name = defaultFileBaseName();

    logMessage("[INFO] " + kLog + "init :: " + dayFolder + " :: camera " + QString::number(cameraId) + " :: stream " +
               stream + " :: " + m_date + " " + m_begin_time);
    // Sent once all fields are set, so a handler that reads several properties sees one consistent
    // state. The stream signals have already gone out from rebuildStreamModel.
    emit cameraModelChanged();
    emit cameraIndexChanged();
    emit dateChanged();
    emit beginTimeChanged();
    emit endTimeChanged();
    emit rangeChanged();
    emit formatIndexChanged();
    emit audioEnabledChanged();
    emit overlayEnabledChanged();
    emit overlaySizeIndexChanged();
    emit directoryChanged();
    emit fileBaseNameChanged();
}

void ExportController::buildCameraModel()
{
    // The two lists run in parallel: the id at a position belongs to the label at the same
    // position, so they are cleared and extended together.
    m_camera_model.clear();
    m_camera_ids.clear();
    for (const QFileInfo &file : std::as_const(m_day_files)) {
        const QString field = cameraField(file);
        if (field.isEmpty())
            continue;
        QString label;
        if (!m_camera_names.isEmpty())
            label = m_camera_names.value(field.toInt());
        // An id missing from the table gives an empty name. A file starting with "12_" is then
        // shown as "CAMERA 12", a form that exportCameraId can turn back into 12.
        if (label.isEmpty())
            label = QStringLiteral("CAMERA ") + field;
        // A camera with many files in the day is listed once, at the place of its first file.
        if (m_camera_model.contains(label))
            continue;
        const int named = idOfName(m_camera_names, label);
        m_camera_model.append(label);
        // A label found in the table takes the table's id; a made-up one that is not there gives
        // -1 and takes the number from the file name.
        m_camera_ids.append(named >= 0 ? named : field.toInt());
    }
}

QString ExportController::seekFileOf(int cameraId) const
{
    for (const QFileInfo &file : m_day_files) {
        bool ok = false;
        // toInt gives 0 for text that is not a number, so ok is tested as well; otherwise such a
        // file would pass for camera 0.
        if (cameraField(file).toInt(&ok) != cameraId || !ok)
            continue;
        // The index lies beside the recording under the same base name. When it is missing, the
        // search goes on with the camera's next file.
        const QString twin = file.absolutePath() + "/" + file.completeBaseName() + RecordingLayout::kVideoIndexSuffix;
        if (QFileInfo::exists(twin))
            return twin;
    }
    return {};
}

// Lists the streams of the selected camera and keeps the chosen stream by its number, not its
// position. With "2" chosen, a camera listing "1" and "2" gives index 1; one listing only "1"
// gives index 0, and m_stream becomes "1".
void ExportController::rebuildStreamModel()
{
    const QString remembered = m_stream;
    m_stream_model.clear();
    m_stream_ids.clear();
    const int cameraId = m_camera_index >= 0 && m_camera_index < m_camera_ids.size() ? m_camera_ids[m_camera_index] : -1;
    const QString seek = seekFileOf(cameraId);
    QFile file(seek);
    if (!seek.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QStringList lines;
        while (!file.atEnd())
            lines.append(QString::fromUtf8(file.readLine()));
        for (const ExportChoices::StreamEntry &entry : ExportChoices::streamEntries(lines)) {
            m_stream_ids.append(entry.number);
            m_stream_model.append(entry.label);
        }
    }
    // Without an index, or with one that yields no stream, a single entry is made from the
    // remembered number or "1". The list is therefore never empty below, where m_stream_ids is
    // indexed without a check.
    if (m_stream_ids.isEmpty()) {
        const QString number = remembered.isEmpty() ? QStringLiteral("1") : remembered;
        m_stream_ids.append(number);
        m_stream_model.append(ExportChoices::fallbackStreamLabel(number));
    }
    m_stream_index = qMax(0, m_stream_ids.indexOf(remembered));
    m_stream = m_stream_ids[m_stream_index];
    emit streamModelChanged();
    emit streamIndexChanged();
}

QString ExportController::selectedCameraLabel() const
{
    return m_camera_index >= 0 && m_camera_index < m_camera_model.size() ? m_camera_model[m_camera_index] : QString();
}

ExportFormat ExportController::selectedFormat() const
{
    const QStringList labels = exportFormatLabels();
    return lookupExportFormat(m_format_index >= 0 && m_format_index < labels.size() ? labels[m_format_index]
                                                                                    : QString());
}

QString ExportController::defaultFileBaseName() const
{
    return ExportChoices::defaultFileBaseName(selectedCameraLabel(), m_date, m_begin_time, selectedFormat().tag,
                                              m_stream, m_stream_ids.size());
}

// Replaces the current name, even one the user typed. Called after a change of camera, stream,
// begin or format, the choices that go into the default name.
void ExportController::refreshFileBaseName()
{
    m_file_base_name = defaultFileBaseName();
    emit fileBaseNameChanged();
}

QString ExportController::directory() const
{
    // The fallback folders are worked out on each call and never stored, so m_chosen_folder stays
    // empty until a folder is picked or a saved one is loaded.
    if (!m_chosen_folder.isEmpty())
        return m_chosen_folder;
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && !documents.first().isEmpty())
        return documents.first();
    return QDir::homePath();
}

QString ExportController::outputFilePath() const
{
    // A blank name falls back to the default one. A typed name that cleaning empties does not: it
    // gives an empty path, which doExport answers with a message of its own.
    const QString typed = m_file_base_name.trimmed();
    const QString name = cleanFileName(typed.isEmpty() ? defaultFileBaseName() : typed);
    if (name.isEmpty())
        return {};
    return directory() + "/" + name + extension();
}

QString ExportController::durationText() const
{
    return ExportChoices::durationText(m_begin_time, m_end_time);
}

bool ExportController::rangeValid() const
{
    // rangeSeconds gives 0 for an unreadable time as well as for an end not after the begin, so
    // one test covers both. 08:00:00 to 08:00:01 is the shortest valid range.
    return ExportChoices::rangeSeconds(m_begin_time, m_end_time) >= 1;
}

bool ExportController::audioAvailable() const
{
    // Decided by the extension, so it holds for H.264 and H.265 alike. m_audio_enabled keeps its
    // value when the format changes.
    return selectedFormat().extension == QLatin1String(".mp4");
}

QString ExportController::extension() const
{
    return selectedFormat().extension;
}

QStringList ExportController::overlaySizeModel() const
{
    return {tr("Petit"), tr("Moyen"), tr("Grand"), tr("XL")};
}

void ExportController::setCameraIndex(int index)
{
    if (index == m_camera_index)
        return;
    // Stored without a range check; the code that reads it treats an index outside the list as no
    // selection, with id -1 and an empty label.
    m_camera_index = index;
    emit cameraIndexChanged();
    // Has to precede the new name, which may contain the stream of the newly selected camera.
    rebuildStreamModel();
    refreshFileBaseName();
}

void ExportController::setStreamIndex(int index)
{
    // Bounds are checked here because the index is used on m_stream_ids straight away.
    if (index == m_stream_index || index < 0 || index >= m_stream_ids.size())
        return;
    m_stream_index = index;
    m_stream = m_stream_ids[index];
    emit streamIndexChanged();
    refreshFileBaseName();
}

namespace {

// A time that parses is stored in its canonical form, anything else as typed.
QString canonicalTime(const QString &time)
{
    const QTime t = QTime::fromString(time, kTimeForm);
    // Keeping unreadable text leaves the field as the user typed it; rangeValid is then false and
    // doExport refuses the time.
    return t.isValid() ? t.toString(kTimeForm) : time;
}

} // namespace

void ExportController::setBeginTime(const QString &time)
{
    // Compared in canonical form, so retyping the same time emits nothing and leaves a typed file
    // name alone.
    const QString value = canonicalTime(time);
    if (value == m_begin_time)
        return;
    m_begin_time = value;
    emit beginTimeChanged();
    emit rangeChanged();
    refreshFileBaseName();
}

void ExportController::setEndTime(const QString &time)
{
    const QString value = canonicalTime(time);
    if (value == m_end_time)
        return;
    m_end_time = value;
    emit endTimeChanged();
    // The end is not part of the default name, so the name is not rebuilt here.
    emit rangeChanged();
}

void ExportController::setFormatIndex(int index)
{
    if (index == m_format_index)
        return;
    m_format_index = index;
    emit formatIndexChanged();
    refreshFileBaseName();
}

void ExportController::setAudioEnabled(bool enabled)
{
    if (enabled == m_audio_enabled)
        return;
    m_audio_enabled = enabled;
    emit audioEnabledChanged();
}

void ExportController::setOverlayEnabled(bool enabled)
{
    if (enabled == m_overlay_enabled)
        return;
    m_overlay_enabled = enabled;
    emit overlayEnabledChanged();
}

void ExportController::setOverlaySizeIndex(int index)
{
    if (index == m_overlay_size_index)
        return;
    m_overlay_size_index = index;
    emit overlaySizeIndexChanged();
}

void ExportController::setFileBaseName(const QString &name)
{
    if (name == m_file_base_name)
        return;
    m_file_base_name = name;
    emit fileBaseNameChanged();
}

void ExportController::chooseDirectory()
{
    const QString folder = UserDialogs::current().chooseFolder(tr("Choix du dossier d'export"), directory());
    // An empty answer leaves both the current folder and the saved setting as they were.
    if (folder.isEmpty())
        return;
    m_chosen_folder = folder;
    QSettings settings(m_settings_organisation, m_settings_application);
    settings.setValue(kSettingsKey, folder);
    emit directoryChanged();
}

// Returns true once an export has been started, not when it has finished. All refusals come before
// a worker is created, so false means that nothing was started.
bool ExportController::doExport()
{
    logMessage("[INFO] " + kLog + "do export");
    // Created and connected on the first call only; connecting again would report each code twice.
    // This has to come before the first refuse, whose signal would otherwise not reach the
    // reporter.
    if (!m_error_reporter) {
        m_error_reporter = new export_error(nullptr);
        m_error_reporter->setParent(this);
        connect(this, &ExportController::error, m_error_reporter, &export_error::error_parse);
    }
    const QString outputPath = outputFilePath();
    if (outputPath.isEmpty()) {
        UserDialogs::current().tell(UserDialogs::Icon::Information, export_error::kBoxTitle, kUnusableNameMessage);
        return false;
    }
    const QTime begin = QTime::fromString(m_begin_time, kTimeForm);
    const QTime end = QTime::fromString(m_end_time, kTimeForm);
    if (!begin.isValid())
        return refuse(-1);
    if (!end.isValid())
        return refuse(-2);
    // msecsTo gives 0 for equal times and a negative value for a reversed range, so both are
    // refused. A range cannot cross midnight.
    if (begin.msecsTo(end) < 1)
        return refuse(-13);
    // This form can be compared as a number that grows with the time: 08:05:00 becomes "080500",
    // read as 80500.
    const QString beginText = begin.toString("HHmmss");
    const QString endText = end.toString("HHmmss");

    // Stored in the member so that the public findFileForTime works on the exported camera from
    // now on.
    m_camera_id = exportCameraId();
    if (m_camera_id <= 0) {
        // Taking the first file's camera instead would export another
        // camera without a word.
        logMessage("[ERROR] " + kLog + "camera introuvable :: " + selectedCameraLabel());
        return refuse(-3);
    }
    QList<QFileInfo> files = ExportRange::cameraFiles(m_day_files, m_camera_id);
    // The searches below compare neighbouring files and need this order. Files with equal starts
    // keep their order from the day list.
    std::stable_sort(files.begin(), files.end(), ExportRange::compareByStartTime);
    const QString beginFile = findFileForTime(files, beginText, true);
    // Codes -1 and -2 each serve twice: for a time that does not parse and for one that no file
    // holds.
    if (beginFile.isEmpty())
        return refuse(-1);
    const QString endFile = findFileForTime(files, endText, false);
    if (endFile.isEmpty())
        return refuse(-2);
    const QList<QFileInfo> range = ExportRange::between(files, beginFile, endFile);
    const ExportFormat format = selectedFormat();
    const bool raw = format.encoder == QLatin1String("raw");

    // Asked only once the range is known to be usable. A no is the user's own choice, so it
    // returns false without an error code.
    if (!raw && QFile::exists(outputPath) && !confirmOverwrite(outputPath)) {
        logMessage("[INFO] " + kLog + "écrasement refusé par l'utilisateur");
        return false;
    }
    const QString folder = QFileInfo(outputPath).absolutePath();
    // mkpath also succeeds when the folder already exists, so -9 means that it could not be
    // created.
    if (!QDir().mkpath(folder)) {
        logMessage("[ERROR] " + kLog + "impossible de créer le dossier de sortie " + folder);
        return refuse(-9);
    }
    if (raw)
        startRawExport(outputPath, range);
    else
        startEncodedExport(outputPath, range, beginText, endText, format);
    emit requestClose();
    return true;
}

// Null before the first encoded export and again once that window is deleted, since the member is
// a QPointer.
Download_presentation *ExportController::lastTransferWindow() const { return m_last_transfer_window; }

bool ExportController::refuse(int code)
{
    emit error(code);
    return false;
}

int ExportController::exportCameraId() const
{
    // A positive id from the camera list is used as it stands; otherwise the id is worked out
    // again from the label, first by name and then by its digits.
    int id = m_camera_index >= 0 && m_camera_index < m_camera_ids.size() ? m_camera_ids[m_camera_index] : -1;
    if (id > 0)
        return id;
    const QString label = selectedCameraLabel();
    if (!m_camera_names.isEmpty())
        id = idOfName(m_camera_names, label);
    if (id == -1 && label.contains("CAMERA")) {
        // remove edits the string in place, hence the copy. "CAMERA 12" gives 12; a remainder that
        // is not a number gives 0, which doExport refuses.
        QString digits = label;
        id = digits.remove("CAMERA ").toInt();
    }
    return id;
}

bool ExportController::confirmOverwrite(const QString &outputPath) const
{
    UserDialogs::Question question;
    question.title = tr("Exportation");
    question.text = tr("Le fichier « %1 » existe déjà.\nVoulez-vous l'écraser ?").arg(QFileInfo(outputPath).fileName());
    // With no as the default answer, a hasty confirmation keeps the existing file.
    question.noByDefault = true;
    return UserDialogs::current().ask(question);
}

QString ExportController::overlaySizeName() const
{
    const QStringList labels = overlaySizeModel();
    // An index outside the list gives an empty label, which matches no word and ends at
    // "extralarge", just as XL does.
    const QString label = m_overlay_size_index >= 0 && m_overlay_size_index < labels.size()
                              ? labels[m_overlay_size_index]
                              : QString();
    if (label.contains(tr("Petit")))
        return "small";
    if (label.contains("Moyen"))
        return "normal";
    if (label.contains("Grand"))
        return "large";
    return "extralarge";
}

void ExportController::startEncodedExport(const QString &outputPath, const QList<QFileInfo> &range,
                                          const QString &begin, const QString &end, const ExportFormat &format)
{
    // The worker receives its files, times, camera names, stream and output settings before the
    // row gets hold of it.
    auto *worker = new ff_export;
    worker->setFileList(range);
    worker->setBeginTime(begin);
    worker->setEndTime(end);
    worker->setCameraNames(m_camera_names);
    worker->setStreamId(m_stream);
    worker->configure(outputPath, format.encoder, m_overlay_enabled, overlaySizeName());
    // The sound flag may still be on from an earlier .mp4 choice, so it is masked here for .avi
    // and .webm.
    worker->setAudioEnabled(m_audio_enabled && format.extension == QLatin1String(".mp4"));

    auto *row = new EncodeItem_Presentation(outputPath);
    row->setType("vedavaza");
    row->setExporter(worker);
    auto *window = new Download_presentation;
    // The window has no parent and deletes itself when closed, so it does not depend on the
    // lifetime of the controller.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(tr("Téléchargement"));
    window->resize(1080, 768);
    window->addItem(row);
    window->show();
    window->raise();
    window->activateWindow();
    m_last_transfer_window = window;
}

void ExportController::startRawExport(const QString &outputPath, const QList<QFileInfo> &range)
{
    logMessage("[INFO] " + kLog + "raw exportation");
    // Created without a parent, so destroying the controller does not delete a running thread; the
    // finished signal frees it instead. All connections are made before start, so no early signal
    // is lost.
    auto *worker = new RawExport;
    worker->setOutput(QFileInfo(outputPath));
    worker->setFileList(range);
    connect(worker, &RawExport::valueChanged, this, &ExportController::getvalueChanged);
    connect(worker, &RawExport::endingsignal, this, &ExportController::getendingsignal);
    connect(worker, &RawExport::copiesFailed, this, &ExportController::rawExportFailed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::InheritPriority);
}

QString ExportController::findFileForTime(const QString &time, bool begin) const
{
    // Uses m_camera_id, which only init and doExport set; changing the camera index alone does not
    // alter the result. Filters and sorts afresh on each call.
    QList<QFileInfo> files = ExportRange::cameraFiles(m_day_files, m_camera_id);
    std::stable_sort(files.begin(), files.end(), ExportRange::compareByStartTime);
    return ExportRange::findFileForTime(files, time, begin);
}

QString ExportController::findFileForTime(const QList<QFileInfo> &sortedFiles, const QString &time, bool begin) const
{
    return ExportRange::findFileForTime(sortedFiles, time, begin);
}

QString ExportController::lastSeekTimestamp(const QString &indexPath)
{
    return ExportRange::lastSeekTimestamp(indexPath);
}

bool ExportController::compareByStartTime(const QFileInfo &a, const QFileInfo &b)
{
    return ExportRange::compareByStartTime(a, b);
}

void ExportController::getvalueChanged(int value)
{
    emit valueChanged(value);
}

void ExportController::getendingsignal()
{
    emit endingsignal();
}
