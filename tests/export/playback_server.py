#!/usr/bin/env python3
"""Playback server for the range downloader tests: HTTP on 127.0.0.1, port
chosen by the system and printed as "PORT <n>" on the first line.

GET /cgi-bin/playback?key=K&id=N&starttime=S&endtime=E&... answers a
multipart stream ("--myboundary" parts) of the camera's frames, 10 a
second, stamped in UTC from the start time (local time, as the client
sends it) to the end time. The pictures are made by ffmpeg at start-up.
A wrong key is answered 403. The camera id picks the recording:
  1  H.264 frames (parameter sets before every key frame)
  2  JPEG frames
  3  JPEG frames, but the connection closes after 20 frames (and later
     requests get the stream headers and nothing more)
  4  JPEG frames: 5 frames, then nothing while the connection stays open
  5  404 page
  6  200 text/html error page
  100 + N  JPEG frames: N frames, then nothing while the connection stays
     open (a range that runs past the last recorded frame)
--delay-ms sets the pause between frames (default 0).
"""
import argparse
import datetime
import http.server
import os
import socketserver
import subprocess
import sys
import tempfile
import time
import urllib.parse

FPS = 10


def make_stream(codec, workdir):
    out = os.path.join(workdir, "frames." + codec)
    args = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=size=160x120:rate=%d" % FPS, "-frames:v", "100", "-pix_fmt", "yuv420p"]
    if codec == "h264":
        args += ["-c:v", "libx264", "-g", "10", "-bf", "0", "-f", "h264", out]
    else:
        args += ["-c:v", "mjpeg", "-q:v", "5", "-f", "mjpeg", out]
    subprocess.run(args, check=True)
    with open(out, "rb") as f:
        return f.read()


def split_jpeg(data):
    starts = []
    i = data.find(b"\xff\xd8\xff")
    while i >= 0:
        starts.append(i)
        i = data.find(b"\xff\xd8\xff", i + 3)
    return [data[a:b] for a, b in zip(starts, starts[1:] + [len(data)])]


def split_h264(data):
    """Access units of an Annex B stream: parameter sets and SEI travel with
    the slice that follows them (one slice a picture)."""
    marks = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        start = i - 1 if i > 0 and data[i - 1] == 0 else i
        marks.append((start, i + 3))
        i = data.find(b"\x00\x00\x01", i + 3)
    units, pending = [], b""
    for n, (start, head) in enumerate(marks):
        end = marks[n + 1][0] if n + 1 < len(marks) else len(data)
        nal = data[start:end]
        kind = data[head] & 0x1F
        pending += nal
        if kind in (1, 5):
            units.append((pending, kind == 5))
            pending = b""
    return units


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def page(self, status, ctype, body):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path != "/cgi-bin/playback":
            return self.page(404, "text/html", b"<html>404 Not Found</html>")
        if query.get("key", "") != self.server.key:
            return self.page(403, "text/html", b"<html>403 Forbidden</html>")
        camera = int(query.get("id", "0"))
        if camera == 5:
            return self.page(404, "text/html", b"<html><body>404 Not Found</body></html>")
        if camera == 6:
            return self.page(200, "text/html", b"<html><body>Erreur interne</body></html>")
        start = datetime.datetime.strptime(query["starttime"], "%Y%m%d%H%M%S")
        end = datetime.datetime.strptime(query["endtime"], "%Y%m%d%H%M%S")
        start_utc = datetime.datetime.utcfromtimestamp(time.mktime(start.timetuple()))
        count = int((end - start).total_seconds() * FPS) + 1
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=myboundary")
        self.end_headers()
        if camera == 3:
            self.server.closed_requests += 1
            if self.server.closed_requests > 1:
                return
            count = min(count, 20)
        if camera == 4:
            count = min(count, 5)
        silent_after = camera - 100 if camera >= 100 else None
        if silent_after is not None:
            count = min(count, silent_after)
        codec, frames = ("h264", self.server.h264) if camera == 1 else ("mjpeg", self.server.jpeg)
        for i in range(count):
            body, key = frames[i % len(frames)]
            stamp = start_utc + datetime.timedelta(milliseconds=i * 1000 // FPS)
            head = ("--myboundary\r\nContent-Type: frame/%s\r\nTimestamp: %s\r\nFps: %d.00\r\n"
                    "Keyframe: %d\r\nContent-Length: %d\r\n\r\n" %
                    (codec, stamp.strftime("%Y%m%d%H%M%S") + "%03d" % (stamp.microsecond // 1000),
                     FPS, 1 if key else 0, len(body)))
            try:
                self.wfile.write(head.encode() + body + b"\r\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                return
            if self.server.delay:
                time.sleep(self.server.delay)
        if camera == 4 or silent_after is not None:
            time.sleep(60)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key", default="")
    parser.add_argument("--delay-ms", type=int, default=0)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as workdir:
        server = Server(("127.0.0.1", 0), Handler)
        server.key = args.key
        server.delay = args.delay_ms / 1000.0
        server.closed_requests = 0
        server.h264 = split_h264(make_stream("h264", workdir))
        server.jpeg = [(f, True) for f in split_jpeg(make_stream("mjpeg", workdir))]
        print("PORT %d" % server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
