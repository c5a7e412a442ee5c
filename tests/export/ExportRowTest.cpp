// The export row of the transfer window driving a real worker, and the raw
// export of a range into an export root.
#include "export/encode/RawExport.h"
#include "export/encode/ff_export.h"
#include "export/transfer/EncodeItem_Presentation.h"

#include "app/SqueezeLabel.h"
#include "recordings/integrity/FileDigest.h"
#include "tests/common/DesktopUrlRecorder.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A sample that could
// not be made is therefore reported, but still handed to the caller.
const testsupport::SampleExport &ex()
{
    const auto &shared = testsupport::sharedSampleExport();
    EXPECT_TRUE(shared.ok) << shared.error.toStdString();
    return shared;
}

// Makes an MJPEG export without overlay from camera 1's recordings of the first day. All of them
// are passed whatever the range, so the begin and end times, written hhmmss, do the selecting. The
// worker is a bare pointer: the caller has to hand it on, as the tests do with setExporter.
ff_export *makeWorker(const QString &output, const QString &begin, const QString &end)
{
    auto *worker = new ff_export;
    QList<QFileInfo> files;
    for (const auto &r : ex().days[0].recordingsOf(1))
        files << QFileInfo(r.video);
    worker->setFileList(files);
    worker->setBeginTime(begin);
    worker->setEndTime(end);
    worker->setStreamId("1");
    worker->configure(output, "MJPEG", false, "normal");
    return worker;
}

TEST(ExportRow, ShowsTheEncodingAndEndsWithOpenAndOpenFolder)
{
    QTemporaryDir out;
    const QString output = out.filePath("export.avi");
    EncodeItem_Presentation row(output);
    row.setType("vedavaza");
    row.setExporter(makeWorker(output, "100000", "100003"));
    QStringList texts;
    row.start_downloading_item();
    EXPECT_TRUE(row.isStarted());
    EXPECT_FALSE(row.stopButton->isHidden());
    EXPECT_TRUE(row.openButton->isHidden());
    // The label's texts are gathered during the polling because the progress text has to be caught
    // while the export runs. The predicate also ends the wait, at the latest after 60 seconds.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        if (row.downloadInfoLabel->text().startsWith("Encodage en cours"))
            texts << row.downloadInfoLabel->text();
        return row.isFinished();
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(row.isSuccessful());
    EXPECT_FALSE(row.isError());
    EXPECT_FALSE(row.openButton->isHidden());
    EXPECT_FALSE(row.openRepButton->isHidden());
    // The bar counts seconds: 100000 to 100003 makes 3.
    EXPECT_EQ(row.progressBar->maximum(), 3);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().endsWith(" > 10:00:03.000 ]")) << texts.last().toStdString();
    EXPECT_EQ(row.exporter(), nullptr); // released at its normal end

    // Must exist before the clicks whose addresses it collects. The order of the clicks is the
    // order of the expected list: the file first, then its folder.
    testsupport::DesktopUrlRecorder opened;
    QTest::mouseClick(row.openButton, Qt::LeftButton);
    QTest::mouseClick(row.openRepButton, Qt::LeftButton);
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(output), QUrl::fromLocalFile(out.path())}));
}

// Calls the slot by hand, without a worker. The first argument is the frame's date and time down
// to the millisecond, the second the end of the range as hhmmss. The row was given no begin time,
// so its zero point comes from the first frame: 10:30:00 to 10:31:00 gives a maximum of 60.
TEST(ExportRow, ProgressFromTheFramesTimes)
{
    EncodeItem_Presentation row("/tmp/x.mp4");
    row.frame_downloaded_encoded("20240315103000000", "103100");
    EXPECT_EQ(row.progressBar->maximum(), 60);
    row.frame_downloaded_encoded("20240315103015480", "103100");
    // The frame is 15.48 seconds after the first one, and the bar is expected at 16, not 15.
    EXPECT_EQ(row.progressBar->value(), 16);
    EXPECT_EQ(row.downloadInfoLabel->text(), "Encodage en cours [ 10:30:15.480 > 10:31:00.000 ]");
    EXPECT_EQ(row.sizeText(1023), "1023 bytes");
    EXPECT_EQ(row.sizeText(1024), "1 kB");
    // 5 << 20 is 5 times 1048576 bytes. The unit changes at exactly 1024, so 1023 still shows as
    // bytes.
    EXPECT_EQ(row.sizeText(5 << 20), "5 MB");
}

// No exporter is set, so the start must fail within the call itself: nothing here waits or runs an
// event loop. The text shown is the one for code -3.
TEST(ExportRow, MissingWorkerFailsAtOnce)
{
    EncodeItem_Presentation row("/tmp/none.mp4");
    QSignalSpy status(&row, SIGNAL(statusChanged()));
    row.start_downloading_item();
    EXPECT_TRUE(row.isError());
    EXPECT_FALSE(row.isStarted());
    EXPECT_EQ(row.downloadInfoLabel->text(), "Erreur à l'initialisation de l'export.");
    EXPECT_FALSE(row.tryAgainButton->isHidden());
    EXPECT_GE(status.count(), 1);
}

// The row must survive a failed run and repeat it with the same settings. The size limit lives
// only in the inner block, so it is gone before the second run, which needs room for the whole
// file.
TEST(ExportRow, FailureShowsItsTextAndTryAgainRunsTheExportAgain)
{
    QTemporaryDir out;
    const QString output = out.filePath("retry.avi");
    EncodeItem_Presentation row(output);
    row.setExporter(makeWorker(output, "100000", "100004"));
    {
        // A full disk: the encoder cannot write the file.
        testsupport::FileSizeLimit limit(20000);
        // Without a working limit the export would succeed and the failure checks would mean
        // nothing.
        ASSERT_TRUE(limit.active);
        row.start_downloading_item();
        ASSERT_TRUE(testsupport::waitUntil([&] { return row.isFinished(); }, std::chrono::seconds(60)));
    }
    EXPECT_TRUE(row.isError());
    EXPECT_FALSE(row.isSuccessful());
    // The text for code -9, which the worker reports when it cannot write its output.
    EXPECT_EQ(row.downloadInfoLabel->text(), "Le fichier d'export n'a pas pu être ouvert.");
    EXPECT_FALSE(QFile::exists(output));
    ASSERT_TRUE(row.tryAgainButton->isEnabled());

    // Room again: the same export runs to its end.
    QTest::mouseClick(row.tryAgainButton, Qt::LeftButton);
    // Checked straight after the click: the row had already finished once, so the old failure must
    // be cleared before the next wait can tell anything about the new run.
    EXPECT_FALSE(row.isError());
    ASSERT_TRUE(testsupport::waitUntil([&] { return row.isFinished(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(row.isSuccessful());
    EXPECT_TRUE(QFile::exists(output));
}

// Three exports in a fixed order: a full one, the same again onto the copies it left, and one to a
// fresh folder after a source file was deleted.
TEST(RawExport, CopiesTheRangeAndEveryCameraListIntoTheLayout)
{
    QTemporaryDir tmp;
    // The recording root below folders with capitals, blanks and accents.
    const QString sourceDir = tmp.filePath("Données Caméras/Export Été");
    QDir().mkpath(sourceDir);
    // A sample made for this test alone, not the shared one, since an index file is deleted from
    // it further down.
    const auto source = testsupport::makeSampleExport({"--days", "2"}, sourceDir);
    ASSERT_TRUE(source.ok) << source.error.toStdString();
    const QString exportRoot = tmp.filePath("Sortie Brute");
    QDir().mkpath(exportRoot);

    const QList<testsupport::SampleRecording> recordings = source.days[0].recordingsOf(1);
    QList<QFileInfo> files;
    for (const auto &r : recordings)
        files << QFileInfo(r.video);

    struct Run
    {
        QList<int> percents;
        int endings = 0;
        QStringList failures;
    };
    // The connections name no receiver object, so the lambdas run directly in the thread that
    // emits. That is why wait() has to return before the result is read.
    const auto run = [&](const QList<QFileInfo> &range) {
        RawExport worker;
        // The file name given here appears nowhere in the result: the copies are expected beside
        // it, under the name of the source root.
        worker.setOutput(QFileInfo(exportRoot + "/ignored.raw"));
        worker.setFileList(range);
        Run result;
        QObject::connect(&worker, &RawExport::valueChanged, [&](int p) { result.percents << p; });
        QObject::connect(&worker, &RawExport::endingsignal, [&] { ++result.endings; });
        QObject::connect(&worker, &RawExport::copiesFailed, [&](const QString &m) { result.failures << m; });
        worker.start();
        worker.wait();
        QCoreApplication::sendPostedEvents();
        return result;
    };
    const Run first = run(files);
    // Six even steps cut to whole percents: 100 / 6 gives 16, 500 / 6 gives 83.
    EXPECT_EQ(first.percents, (QList<int>{16, 33, 50, 66, 83, 100}));
    EXPECT_EQ(first.endings, 1);
    EXPECT_TRUE(first.failures.isEmpty());

    const QString rootName = QFileInfo(source.root).fileName();
    const QString copiedRoot = exportRoot + "/" + rootName;
    // Each recording with its index and its sound, byte for byte.
    for (const auto &r : recordings) {
        for (const QString &path : {r.video, r.videoIndex, r.audio, r.audioIndex}) {
            // Cutting off the root's length leaves the path below it with its leading slash: with
            // root /t/r, the file /t/r/a/x becomes /a/x.
            const QString copy = copiedRoot + path.mid(source.root.size());
            QFile a(path), b(copy);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << copy.toStdString();
            EXPECT_EQ(FileDigest::sha256Hex(a), FileDigest::sha256Hex(b)) << copy.toStdString();
        }
    }
    // The camera lists of both days, not only the exported one.
    int lists = 0;
    // Walks the source, not the copy, so that a list missing from the copy is noticed. The count
    // is used again for the second export's message.
    for (QDirIterator it(source.root, {"*.ztnfo"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        EXPECT_TRUE(QFile::exists(copiedRoot + it.next().mid(source.root.size())));
        ++lists;
    }
    EXPECT_GT(lists, 6);

    // A second export into the same root leaves the first copies alone, and
    // says that it copied nothing, and why.
    const QString firstCopy = copiedRoot + recordings[0].video.mid(source.root.size());
    // Read before the second run; an unchanged time afterwards shows that the copy was not
    // rewritten.
    const QDateTime written = QFileInfo(firstCopy).lastModified();
    testsupport::LogCapture log;
    const Run again = run(files);
    EXPECT_EQ(QFileInfo(firstCopy).lastModified(), written);
    EXPECT_TRUE(log.has("[ERROR] VEDavaza Raw Exporter :: copy File :: failed to copy "));
    // A run that copied nothing sends copiesFailed instead of the ending signal.
    EXPECT_EQ(again.endings, 0);
    ASSERT_EQ(again.failures.size(), 1);
    const QString video = rootName + recordings[0].video.mid(source.root.size());
    EXPECT_TRUE(again.failures[0].startsWith("L'exportation a échoué : aucun fichier n'a été copié.\n\n" + video +
                                             " : existe déjà dans le dossier d'export\n"))
        << again.failures[0].toStdString();
    // Twelve files of the range and every camera list: the first ten named.
    EXPECT_EQ(again.failures[0].count('\n'), 2 + 10);
    // The headline ends with two line breaks and each of the ten named files with one, which makes
    // 12; this last line has none. With 8 camera lists, 12 + 8 - 10 leaves 10 files unnamed.
    EXPECT_TRUE(again.failures[0].endsWith(QString("… et %1 autre(s) fichier(s).").arg(12 + lists - 10)));

    // Copied in part: the one file that could not be copied is named.
    const QString other = tmp.filePath("Autre Sortie");
    QDir().mkpath(other);
    // Only the index goes. The recording's video must still be copied, as the last check shows.
    QFile::remove(recordings[1].videoIndex);
    RawExport partial;
    partial.setOutput(QFileInfo(other + "/ignored.raw"));
    partial.setFileList(files);
    QStringList failures;
    QObject::connect(&partial, &RawExport::copiesFailed, [&](const QString &m) { failures << m; });
    partial.start();
    partial.wait();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(failures, QStringList{"L'exportation est incomplète : 1 fichier(s) manquant(s).\n\n" + rootName +
                                    recordings[1].videoIndex.mid(source.root.size()) + " : fichier source introuvable"});
    EXPECT_TRUE(QFile::exists(other + "/" + rootName + recordings[1].video.mid(source.root.size())));
}

// An empty range is logged as an error but still sends the ending signal once.
TEST(RawExport, EmptyRangeAndPathsOutsideARoot)
{
    testsupport::LogCapture log;
    RawExport empty;
    int endings = 0;
    QObject::connect(&empty, &RawExport::endingsignal, [&] { ++endings; });
    empty.start();
    empty.wait();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(endings, 1);
    EXPECT_TRUE(log.has("[ERROR] VEDavaza Raw Exporter :: liste de fichiers vide, rien à exporter"));

    RawExport outside;
    outside.setOutput(QFileInfo("/tmp/out/x"));
    // The test creates no such file: the expected messages depend only on the path's text, which
    // lacks the marker.
    outside.setFileList({QFileInfo("/data/other/1_20240315_100000.ztvideo")});
    outside.start();
    outside.wait();
    EXPECT_TRUE(log.has("'/mirevo_' introuvable dans /data/other/1_20240315_100000.ztvideo -> fichier ignoré"));
    EXPECT_TRUE(log.has("'/mirevo_' introuvable -> .ztnfo non copiés"));
    // The marker is found whatever its case, and the result is the position of its slash: "/A"
    // takes 0 and 1, so 2.
    EXPECT_EQ(RawExport::rootMarker("/A/MIREVO_0000-0000-0000-0001/x"), 2);
}

} // namespace
