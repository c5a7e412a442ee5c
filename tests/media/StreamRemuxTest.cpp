/*
 * Runs small recordings through ZTStreamRemux::remux and judges each run by its return code, its
 * log lines, the files left on disk and what a probe of the result finds. The fixture makes the
 * inputs with the ffmpeg program in a temporary folder, so ffmpeg with libx264, and ffprobe, must
 * be installed. remux takes an input, a temporary output, a final name and a frame rate; the copy
 * is written under the temporary name and then renamed. A local input is gone after a successful
 * run, so a test that compares before and after has to probe it first.
 */
#include "media/ZTStreamRemux.h"

#include "app/base/DeploymentSettings.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class StreamRemuxTest : public ::testing::Test
{
protected:
    // Runs after each test, failed or not, and before dir is destroyed, so that no settings path
    // override reaches the next test in the same process.
    void TearDown() override { DeploymentSettings::setPathOverride({}); }

    QString path(const QString &name) const { return dir.path() + "/" + name; }

    // A recording made by the ffmpeg command line: H.264 pictures, AAC sound
    // when asked, and an attached file (a stream that is neither video,
    // audio nor subtitle) in Matroska.
    QString makeInput(const QString &name, int frames, bool audio, bool attachment = false)
    {
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x180:r=25"};
        // The sound is a second input, and ffmpeg wants its inputs ahead of the output options
        // added below.
        if (audio)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=f=440:r=16000";
        // Without B-frames the packets are stored in display order, which lets
        // StampsFollowThePacketCounter expect steadily rising times. A key frame comes at least
        // every 25 pictures, that is once per second at 25 fps.
        args << "-frames:v" << QString::number(frames) << "-c:v"
             << "libx264"
             << "-bf"
             << "0"
             << "-g"
             << "25";
        // The sine source has no end of its own and -frames:v limits the pictures only, so
        // -shortest is what stops the sound with the video.
        if (audio)
            args << "-c:a"
                 << "aac"
                 << "-shortest";
        if (attachment) {
            QFile note(path("note.txt"));
            EXPECT_TRUE(note.open(QIODevice::WriteOnly));
            note.write("attached");
            // Closed before ffmpeg starts, so that the buffered text is on disk when -attach reads
            // it.
            note.close();
            args << "-attach" << path("note.txt") << "-metadata:s:t"
                 << "mimetype=text/plain";
        }
        // The extension picks the format: .mkv gives Matroska, .h264 a bare stream without a
        // container.
        args << path(name);
        QByteArray log;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
        // failed run is reported with ffmpeg's output, and the path is returned all the same.
        EXPECT_EQ(testsupport::runProgram("ffmpeg", args, &log), 0) << log.toStdString();
        return path(name);
    }

    // pts_time of the first packets of the file's video stream.
    QList<double> videoPacketTimes(const QString &file)
    {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                                "csv=p=0", file});
        probe.waitForFinished(60000);
        QList<double> times;
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
            // The output ends with a line break, so the split leaves an empty last piece, which
            // would otherwise count as a packet at 0.0.
            if (!line.trimmed().isEmpty())
                times.append(line.trimmed().toDouble());
        }
        return times;
    }

    QTemporaryDir dir;
};

} // namespace

// Streams are copied, not re-encoded: same codec and packet count; the
// result takes its final name with "_" for the blanks of the file name (its
// folder keeps its own) and the input is gone.
TEST_F(StreamRemuxTest, CopiesStreamsAndMovesTheResultToItsFinalName)
{
    const QString input = makeInput("recording.mkv", 50, true, true);
    const auto before = testsupport::probeMedia(input);
    ASSERT_TRUE(before.ok) << before.error.toStdString();
    ASSERT_EQ(before.streams.size(), 3) << "video, audio and the attachment";

    testsupport::LogCapture log;
    ZTStreamRemux remux;
    // The target folder has to exist beforehand: FailuresKeepTheInput shows that a rename into a
    // missing one fails.
    ASSERT_TRUE(QDir().mkpath(path("mes exports")));
    // The "&ztmultipart=1" suffix is not part of the name on disk, yet the run must find the file
    // and delete it afterwards.
    EXPECT_EQ(remux.remux(input + "&ztmultipart=1", path("partial.mp4"), path("mes exports/cam 1 export.mp4"), 25.0),
              0);
    // This warning belongs to a good run as well: it is expected together with the return code 0
    // and the Completed line.
    EXPECT_TRUE(log.has("[WARN] ZTStream Remux :: failed to read frame"));
    EXPECT_TRUE(log.has("[INFO] ZTStream Remux :: Completed"));
    EXPECT_FALSE(QFile::exists(input));
    EXPECT_FALSE(QFile::exists(path("partial.mp4")));
    ASSERT_TRUE(QFile::exists(path("mes exports/cam_1_export.mp4")));

    const auto after = testsupport::probeMedia(path("mes exports/cam_1_export.mp4"));
    ASSERT_TRUE(after.ok) << after.error.toStdString();
    ASSERT_EQ(after.streams.size(), 2) << "the attachment is dropped";
    for (const char *type : {"video", "audio"}) {
        SCOPED_TRACE(type);
        // Ends the test on a missing stream, since the next lines dereference the result.
        ASSERT_NE(after.stream(type), nullptr);
        EXPECT_EQ(after.stream(type)->codec, before.stream(type)->codec);
        EXPECT_EQ(after.stream(type)->packets, before.stream(type)->packets);
    }
}

// Blanks become "_" in the file's name only: folders keep theirs.
TEST(StreamRemuxNames, BlanksOfTheFileNameOnly)
{
    // Each blank gives one underscore, without merging: the two blanks of "/  .mp4" become "__",
    // while the blank that ends the folder name stays.
    const struct
    {
        const char *in, *out;
    } rows[] = {
        {"/home/u/Mes vidéos/plage camera 1.mp4", "/home/u/Mes vidéos/plage_camera_1.mp4"},
        {"/a b/c d/e.mp4", "/a b/c d/e.mp4"},
        {"nom avec blancs.mp4", "nom_avec_blancs.mp4"},
        {"/dossier /  .mp4", "/dossier /__.mp4"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ZTStreamRemux::writtenName(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

// New stamps come from the packet counter at the given rate.
TEST_F(StreamRemuxTest, StampsFollowThePacketCounter)
{
    // A bare H.264 file has no container stamps to copy, so the times read back show the numbering
    // done by remux.
    const QString input = makeInput("video.h264", 30, false);
    ZTStreamRemux remux;
    ASSERT_EQ(remux.remux(input, path("tmp.mp4"), path("out.mp4"), 25.0), 0);
    const QList<double> times = videoPacketTimes(path("out.mp4"));
    ASSERT_EQ(times.size(), 30);
    // Packet 10 is due at 10 / 25.0 = 0.4 s and the last one, packet 29, at 1.16 s. The margin of
    // 1 ms leaves room for rounding to the container's time base.
    for (int k = 0; k < times.size(); ++k)
        EXPECT_NEAR(times[k], k / 25.0, 1e-3) << "packet " << k;
}

// Failures keep the input: only a result under its final name replaces it.
TEST_F(StreamRemuxTest, FailuresKeepTheInput)
{
    const QString input = makeInput("keep.h264", 10, false);
    struct Row
    {
        const char *what;
        QString input, temporary, final;
        double fps;
        int result;
        const char *logLine;
    };
    // The rows share one input, apart from the absent file, so a row that deleted it would spoil
    // those after it. NaN has its own row because it compares false with any number: a bare "fps <
    // 0.01" would let it through. The concat row names a file that exists, so its prefix is what
    // gets it refused.
    const Row rows[] = {
        {"rename into a missing folder", input, path("t1.mp4"), path("missing/final.mp4"), 25.0, 1,
         "[ERROR] ZTStream Remux :: Could not rename "},
        {"frame rate below 0.01", input, path("t2.mp4"), path("f2.mp4"), 0.005, 1,
         "[ERROR] ZTStream Remux :: invalid frame rate "},
        {"frame rate not a number", input, path("t3.mp4"), path("f3.mp4"), std::nan(""), 1,
         "[ERROR] ZTStream Remux :: invalid frame rate "},
        {"input missing", path("absent.h264"), path("t4.mp4"), path("f4.mp4"), 25.0, -15,
         "[ERROR] ZTStream Remux :: Could not open input :: -"},
        {"protocol outside the whitelist", "concat:" + input, path("t5.mp4"), path("f5.mp4"), 25.0, -15,
         "[ERROR] ZTStream Remux :: Could not open input :: -"},
        {"output without a container", input, path("t6.nothing"), path("f6.mp4"), 25.0, -17,
         "[ERROR] ZTStream Remux :: Could not create output context for "},
        {"output folder missing", input, path("gone/t7.mp4"), path("f7.mp4"), 25.0, -20,
         "[ERROR] ZTStream Remux :: Could not open output file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::LogCapture log;
        ZTStreamRemux remux;
        EXPECT_EQ(remux.remux(row.input, row.temporary, row.final, row.fps), row.result);
        // logLine holds just the beginning of some messages; on a mismatch the whole captured log
        // is printed.
        EXPECT_TRUE(log.has(row.logLine)) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(QFile::exists(input));
        EXPECT_FALSE(QFile::exists(row.final));
    }
    EXPECT_TRUE(QFile::exists(path("t1.mp4"))) << "a whole copy stays under its temporary name";
}

// An HTTPS input is read only from a server whose certificate the
// configured authorities vouch for.
TEST_F(StreamRemuxTest, HttpsInputIsVerified)
{
    const QString input = makeInput("served.mkv", 25, false);
    QFile served(input);
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QByteArray body = served.readAll();
    QTemporaryDir certs;
    ASSERT_TRUE(testsupport::makeTestCertificates(certs.path()));
    testsupport::LocalHttpServer server(certs.path() + "/server.pem", certs.path() + "/server.key");
    server.setReply("/rec.mkv", {"video/x-matroska", body, 200});
    const QString url = QString("https://127.0.0.1:%1/rec.mkv&ztmultipart=1").arg(server.port());

    {
        SCOPED_TRACE("system authorities only");
        // No ca_file is set here, so nothing vouches for the test server, and the run ends with
        // the same -15 as a missing input file.
        testsupport::writeDeploymentSettings(dir.path(), {});
        ZTStreamRemux remux;
        EXPECT_EQ(remux.remux(url, path("a.mp4"), path("fa.mp4"), 25.0), -15);
    }
    {
        SCOPED_TRACE("test authority configured");
        // Server and url are those of the block above; the ca_file entry alone turns the refusal
        // into a full copy of 25 packets.
        testsupport::writeDeploymentSettings(dir.path(), {{"tls/ca_file", certs.path() + "/ca.pem"}});
        ZTStreamRemux remux;
        EXPECT_EQ(remux.remux(url, path("b.mp4"), path("fb.mp4"), 25.0), 0);
        const auto info = testsupport::probeMedia(path("fb.mp4"));
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        EXPECT_EQ(info.stream("video")->packets, 25);
    }
    {
        SCOPED_TRACE("certificate of another host name");
        ASSERT_TRUE(
            testsupport::makeSignedCertificate(certs.path(), "foreign", "elsewhere.test", "DNS:elsewhere.test"));
        testsupport::LocalHttpServer foreign(certs.path() + "/foreign.pem", certs.path() + "/foreign.key");
        foreign.setReply("/rec.mkv", {"video/x-matroska", body, 200});
        ZTStreamRemux remux;
        EXPECT_EQ(remux.remux(QString("https://127.0.0.1:%1/rec.mkv").arg(foreign.port()), path("c.mp4"),
                              path("fc.mp4"), 25.0),
                  -15);
    }
    EXPECT_TRUE(QFile::exists(input)) << "an address is no file to delete";
}
