/*
 * Checks the two kinds of snapshot a view gives and the upload of the first kind. The view
 * snapshot is the picture as drawn in the widget, stamped with camera name and time, and is posted
 * as a form when both a session and an address are given. The full snapshot is the last picture
 * handed over, at its own size, and needs no paint. Upload tests run against a small local HTTP
 * server that stores the raw request, so headers and form fields are compared as bytes.
 */
#include "display/SnapshotUpload.h"
#include "display/new_display_thread.h"
#include "media/ZTScaler.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace canvastest;
using testsupport::waitUntil;

namespace {

// Most pictures are red on the left and blue on the right, so a pixel from each half shows a wrong
// crop, scale or channel order.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

TEST(SnapshotParams, ViewAndFullSnapshotsReadTheQueryTheirOwnWay)
{
    using snapshotupload::Params;
    EXPECT_EQ(snapshotupload::uploadAddress("http://h/up.php?a=1"), QStringLiteral("http://h/up.php"));
    EXPECT_EQ(snapshotupload::uploadAddress("http://h/up.php"), QStringLiteral("http://h/up.php"));
    // Both readers skip the empty piece between the two ampersands and keep a name that has no
    // value.
    EXPECT_EQ(snapshotupload::viewSnapshotParams("http://h/up?a=1&&b="), (Params{{"a", "1"}, {"b", ""}}));
    EXPECT_EQ(snapshotupload::fullSnapshotParams("http://h/up?a=1&&b="), (Params{{"a", "1"}, {"b", ""}}));
    // The view reader drops a pair without a name and splits at the first equals sign, so the
    // value is "b=c". The full reader keeps only what lies before the second one, "b".
    EXPECT_EQ(snapshotupload::viewSnapshotParams("http://h/up?=x&a=b=c"), (Params{{"a", "b=c"}}));
    EXPECT_EQ(snapshotupload::fullSnapshotParams("http://h/up?a=b=c"), (Params{{"a", "b"}}));
    EXPECT_TRUE(snapshotupload::viewSnapshotParams("http://h/up").isEmpty());
    EXPECT_TRUE(snapshotupload::viewSnapshotParams("http://h/up?").isEmpty());
}

TEST(SnapshotParams, StampAddsTheCameraOnce)
{
    EXPECT_EQ(snapshotupload::stampText("Cam 1", "2024-05-01 10:00:00.000"),
              QStringLiteral("Cam 1 | 2024-05-01 10:00:00.000"));
    // A text that already starts with the camera name comes back unchanged, which lets a view
    // stamp its stored text again for a second snapshot.
    EXPECT_EQ(snapshotupload::stampText("Cam 1", "Cam 1 | 2024-05-01 10:00:00.000"),
              QStringLiteral("Cam 1 | 2024-05-01 10:00:00.000"));
    EXPECT_EQ(snapshotupload::stampText("", "2024-05-01 10:00:00.000"), QStringLiteral("2024-05-01 10:00:00.000"));
}

TEST(Snapshot, ViewSizeSnapshotCarriesItsStampAndIsCroppedToThePicture)
{
    auto view = playerView(QSize(640, 360));
    view->setCameraName(QStringLiteral("Cam 1"));
    TestPicture picture(640, 480, kRed, kBlue); // drawn 480 x 360 at (80, 0)
    handOver(*view, picture, QStringLiteral("2024-05-01 10:00:00.000"));
    grabImage(*view);
    // The 80 pixel bars are cut off, so x in the shot is x in the widget less 80. The stamp check
    // expects 255 * (255 - 110) / 255 = 145 for red under the band.
    const QImage shot = view->get_snapshot();
    shot.save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/snapshot-view.png"));
    EXPECT_EQ(shot.size(), QSize(480, 360));
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("Cam 1 | 2024-05-01 10:00:00.000"));
    // Black 110 over red at the top, the picture below.
    EXPECT_NEAR(shot.pixelColor(200, 2).red(), 145, 8);
    EXPECT_TRUE(near(shot.pixelColor(100, 300), kRed));
    EXPECT_TRUE(near(shot.pixelColor(400, 300), kBlue));
    view->get_snapshot();
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("Cam 1 | 2024-05-01 10:00:00.000")) << "the name once";
}

TEST(Snapshot, FullSnapshotBeforeAnyStreamHasNoDisplayThread)
{
    // A plain Canvas, not one from playerView: the next test uses that one and gets a different
    // warning for having no picture yet.
    Canvas view;
    // Created before the call so that the warning is captured.
    testsupport::LogCapture log;
    EXPECT_TRUE(view.get_snapshot_full().isNull());
    EXPECT_TRUE(log.has("[WARN] Plugin :: get snapshot full :: display thread is null"));
}

TEST(Snapshot, PlayerCaptureGivesTheShownPictureAtItsOwnSize)
{
    auto view = playerView(QSize(640, 360));
    testsupport::LogCapture log;
    EXPECT_TRUE(view->get_snapshot_full().isNull());
    EXPECT_TRUE(log.has("[WARN] Plugin :: get snapshot full :: no frame currently displayed"));
    TestPicture picture(320, 180, kRed, kBlue);
    handOver(*view, picture, QStringLiteral("2024-05-01 10:00:00.040"));
    // The count is back to one as soon as the hand-over ends, before any snapshot, so the full
    // snapshot below must come from the view's own copy.
    EXPECT_EQ(picture.refCount(), 1) << "the view keeps no reference to the producer's picture: it has its copy";
    const QImage full = view->get_snapshot_full();
    ASSERT_EQ(full.size(), QSize(320, 180));
    EXPECT_TRUE(near(full.pixelColor(10, 170), kRed));
    EXPECT_TRUE(near(full.pixelColor(310, 170), kBlue));
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("2024-05-01 10:00:00.040")) << "the view's text is left alone";
    EXPECT_TRUE(log.has("get snapshot full :: define overlay :: 2024-05-01 10:00:00.040 :: size=320x180"));
}

// A producer converting with its own scaler, as the playback engine does:
// since the view keeps no reference to a picture once it has its copy, each
// conversion goes into the same output buffer (none allocated and copied by
// av_frame_make_writable), and the full snapshot still has the last one.
TEST(Snapshot, ProducerScalerConvertsInPlaceWhileTheViewShows)
{
    auto view = playerView(QSize(640, 360));
    ZTScaler scaler;
    scaler.setup_scaler(320, 180, 320, 180, false, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA);
    for (int i = 0; i < 5; ++i) {
        // The left half is red for even i and blue for odd i. The last round, i = 4, is red, so a
        // view still holding the fourth picture would show blue.
        TestPicture picture(320, 180, i % 2 ? kBlue : kRed, kBlue);
        ff::FramePtr source(av_frame_alloc());
        // The frame only borrows the pixels: it has no buffer of its own, so picture must live
        // until the conversion is done.
        source->data[0] = picture.pixels();
        source->linesize[0] = picture.linesize;
        source->width = 320;
        source->height = 180;
        source->format = AV_PIX_FMT_BGRA;
        const AVFrame *out = scaler.scale_frame(source.get());
        ASSERT_NE(out, nullptr);
        // An extra reference travels with the picture and is given back after the display call. If
        // one were still held at the next scale_frame, the buffer would not be writable and a
        // fresh one would be counted.
        AVBufferRef *handed = av_buffer_ref(out->buf[0]);
        view->displayFrame(out->data[0], out->linesize[0], 320, 180, QStringLiteral("2024-05-01 10:00:00.040"),
                           QString(), false, i, 25.0, false, handed);
        view->onReleaseDisplayBuf(handed);
    }
    EXPECT_EQ(scaler.fresh_buffer_count(), 0u);
    const QImage full = view->get_snapshot_full();
    ASSERT_EQ(full.size(), QSize(320, 180));
    EXPECT_TRUE(near(full.pixelColor(10, 170), kRed)) << "the last picture (the fifth)";
}

// Keeps the raw bytes of the one request it receives, answers 200.
class RawRequestServer : public QObject
{
public:
    RawRequestServer()
    {
        // No port is given, so the system picks a free one; tests read it from serverPort() to
        // build their address.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                // A request may come in several pieces, so bytes are gathered and the checks below
                // run again on each arrival until the request is whole.
                raw += s->readAll();
                const int head = raw.indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                const QByteArray lengthKey = "content-length:";
                // The search runs on a lower-case copy because header names ignore case. The copy
                // has the same length, so the offset found also fits raw.
                const int at = raw.toLower().indexOf(lengthKey);
                const int end = raw.indexOf("\r\n", at);
                const int length = raw.mid(at + lengthKey.size(), end - at - lengthKey.size()).trimmed().toInt();
                // The body starts 4 bytes after head, past the blank line. With head at 300 and a
                // length of 1000, nothing is answered before 1304 bytes are in.
                if (raw.size() - head - 4 < length)
                    return;
                complete = true;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        });
    }
    QTcpServer server;
    // Shared by all connections and never emptied, so a second request would add to the first.
    QByteArray raw;
    bool complete = false;
};

TEST(SnapshotUpload, PostsTheFormWithTheSessionCookieAndLogsNoSecret)
{
    auto view = playerView(QSize(320, 180));
    TestPicture picture(320, 180, kRed, kBlue);
    handOver(*view, picture);
    RawRequestServer server;
    const QString session = QStringLiteral("abcdef0123456789SESSION");
    const QString uri = QStringLiteral("http://127.0.0.1:%1/upload.php?camera=7&key=SECRETKEY42&&empty=")
                            .arg(server.server.serverPort());
    testsupport::LogCapture log;
    const QImage shot = view->get_snapshot(session, uri);
    ASSERT_FALSE(shot.isNull());
    // The image is returned to the caller whatever the server does; the request is read only once
    // it has arrived whole.
    ASSERT_TRUE(waitUntil([&] { return server.complete; }));
    const QByteArray raw = server.raw;
    // The query is cut from the address and travels as form fields instead.
    EXPECT_TRUE(raw.startsWith("POST /upload.php HTTP/1.1\r\n")) << raw.left(200).toStdString();
    EXPECT_TRUE(raw.contains("\r\nCookie: PHPSESSID=" + session.toUtf8() + "\r\n"));
    EXPECT_TRUE(raw.contains("\r\nSet-Cookie: PHPSESSID=" + session.toUtf8() + "\r\n"));
    EXPECT_TRUE(raw.contains("multipart/form-data; boundary="));
    EXPECT_TRUE(raw.contains("Content-Disposition: form-data; name=\"image\"; filename=\"test.jpg\";"));
    EXPECT_TRUE(raw.contains("Content-Type: image/jpg"));
    EXPECT_TRUE(raw.contains("\xff\xd8\xff")) << "a JPEG body";
    // Each entry is the end of a part: the closing quote of its name, a blank line, then the exact
    // value up to its line end. The session is sent as a field as well as in the headers.
    for (const char *field : {"camera\"\r\n\r\n7\r\n", "key\"\r\n\r\nSECRETKEY42\r\n", "empty\"\r\n\r\n\r\n",
                              "PHPSESSID\"\r\n\r\nabcdef0123456789SESSION\r\n"})
        EXPECT_TRUE(raw.contains(QByteArray("Content-Disposition: form-data; name=\"") + field)) << field;
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains("SECRETKEY42")) << line.toStdString();
        EXPECT_FALSE(line.contains(session)) << line.toStdString();
    }
    // The log gives the name of a parameter, while the loop above makes sure that its value and
    // the session appear in no line.
    EXPECT_TRUE(log.has("[INFO] Plugin :: get snapshot :: send image params :: key"));
}

TEST(SnapshotUpload, NothingIsSentWithoutBothSessionAndAddress)
{
    auto view = playerView(QSize(160, 90));
    TestPicture picture(160, 90, kRed, kBlue);
    handOver(*view, picture);
    RawRequestServer server;
    const QString uri = QStringLiteral("http://127.0.0.1:%1/up").arg(server.server.serverPort());
    view->get_snapshot(QString(), uri);
    view->get_snapshot(QStringLiteral("s"), QString());
    // A complete call after them: what reaches the server is its request
    // alone.
    view->get_snapshot(QStringLiteral("last"), uri);
    ASSERT_TRUE(waitUntil([&] { return server.complete; }));
    // A request from either of the first two calls would put another POST in the shared bytes.
    EXPECT_EQ(server.raw.count("POST "), 1);
    EXPECT_TRUE(server.raw.contains("\r\nCookie: PHPSESSID=last\r\n"));
}

} // namespace
