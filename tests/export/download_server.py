#!/usr/bin/env python3
"""File server for the download tests: HTTP or HTTPS on 127.0.0.1, port
chosen by the system and printed as "PORT <n>" on the first line.

Paths (the query is ignored, but recorded):
  /file        200 application/octet-stream, 64 KiB, with Content-Digest
  /nodigest    the same file without Content-Digest
  /appjson     200 application/json (a file like any other)
  /notype      200 without Content-Type
  /html500     text/html whose first line reads "HTTP/1.1 500 Internal Server Error"
  /html        text/html error page
  /json        text/json {"ZTRETURN_CODE": "Fichier introuvable"}
  /jsonempty   text/json {"ZTRETURN_CODE": ""}
  /empty       200 application/octet-stream without body
  /errorline   200 application/octet-stream whose first line holds "Error"
  /redirect    302 to /file, no body
  /stall       headers and 1 KiB, then nothing for 60 s
  /cut         announces 100000 bytes, sends 1000 and closes
  /slow        1 KiB every 50 ms for a minute
  /baddigest   the file with the digest of other bytes
  /flaky/<name>/<k>  an HTML error page for the first k requests of that
               name, then the file with its digest
  /status/<code>/<kind>  that status with a body: kind "octet" the file as
               application/octet-stream, "none" the file without
               Content-Type, "html" an HTML page, "json" a text/json
               {"ZTRETURN_CODE": "Fichier introuvable"}
The request lines are appended to the file given by --log.
"""
import argparse
import hashlib
import http.server
import socketserver
import ssl
import sys
import threading
import time

FILE = bytes((i * 7 + 3) % 256 for i in range(65536))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", ctype=None, headers=()):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(self.requestline + "\n")
        path = self.path.split("?")[0]
        digest = hashlib.sha256(FILE).hexdigest()
        octet = "application/octet-stream"
        if path == "/file":
            self.reply(200, FILE, octet, [("Content-Digest", "sha-256=" + digest)])
        elif path == "/nodigest":
            self.reply(200, FILE, octet)
        elif path == "/appjson":
            self.reply(200, b'{"a": 1}\n', "application/json")
        elif path == "/notype":
            self.reply(200, FILE)
        elif path == "/html500":
            self.reply(200, b"HTTP/1.1 500 Internal Server Error\n<html>oops</html>", "text/html")
        elif path == "/html":
            self.reply(200, b"<html><body><b>Introuvable</b></body></html>", "text/html; charset=utf-8")
        elif path == "/json":
            self.reply(200, b'{"ZTRETURN_CODE": "Fichier introuvable"}', "text/json")
        elif path == "/jsonempty":
            self.reply(200, b'{"ZTRETURN_CODE": ""}', "text/json")
        elif path == "/empty":
            self.reply(200, b"", octet)
        elif path == "/errorline":
            self.reply(200, b"Error: no such recording\n", octet)
        elif path == "/redirect":
            self.reply(302, b"", None, [("Location", "/file")])
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Type", octet)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(FILE[:1024])
            self.wfile.flush()
            time.sleep(60)
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Type", octet)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(FILE[:1000])
            self.wfile.flush()
            self.close_connection = True
        elif path == "/baddigest":
            self.reply(200, FILE, octet, [("Content-Digest", "sha-256=" + "0" * 64)])
        elif path.startswith("/flaky/"):
            _, _, name, limit = path.split("/")
            with self.server.lock:
                seen = self.server.counts.get(name, 0)
                self.server.counts[name] = seen + 1
            if seen < int(limit):
                self.reply(200, b"<html>busy</html>", "text/html")
            else:
                self.reply(200, FILE, octet, [("Content-Digest", "sha-256=" + digest)])
        elif path.startswith("/status/"):
            _, _, code, kind = path.split("/")
            if kind == "html":
                self.reply(int(code), b"<html>refused</html>", "text/html")
            elif kind == "json":
                self.reply(int(code), b'{"ZTRETURN_CODE": "Fichier introuvable"}', "text/json")
            else:
                self.reply(int(code), FILE, octet if kind == "octet" else None, [("Location", "/file")])
        elif path == "/slow":
            self.send_response(200)
            self.send_header("Content-Type", octet)
            self.send_header("Content-Length", str(1024 * 1200))
            self.end_headers()
            try:
                for _ in range(1200):
                    self.wfile.write(FILE[:1024])
                    self.wfile.flush()
                    time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
        else:
            self.reply(404, b"not found", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    server.lock = threading.Lock()
    server.counts = {}
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
