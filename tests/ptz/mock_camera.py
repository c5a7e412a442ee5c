#!/usr/bin/env python3
"""A PTZ camera for the tests: HTTP (or HTTPS with --cert/--key) on 127.0.0.1,
port chosen by the system and printed as "PORT <n>" on the first line of
standard output.

Every request to a camera path is recorded (method, raw request line, path,
raw query, headers, body) and answered by the rule of the longest matching
path prefix, default "200 OK" with the body "OK". The test steers the camera
through its control paths, which are never recorded:
  POST /__rules     JSON {prefix: {"status", "body", "content_type",
                    "delay_ms", "drop"}}, replacing the rules; "drop" closes
                    the connection without an answer
  GET  /__requests  JSON list of the recorded requests, oldest first
  POST /__clear     forgets the recorded requests
"""
import argparse
import base64
import http.server
import json
import ssl
import sys
import threading
import time

lock = threading.Lock()
recorded = []  # guarded by lock
rules = {}  # guarded by lock


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def control(self, body):
        global rules
        if self.path == "/__rules":
            with lock:
                rules = json.loads(body or b"{}")
            return self.answer(200, b"{}", "application/json")
        if self.path == "/__clear":
            with lock:
                recorded.clear()
            return self.answer(200, b"{}", "application/json")
        if self.path == "/__requests":
            with lock:
                data = json.dumps(recorded).encode()
            return self.answer(200, data, "application/json")
        return self.answer(404, b"no such control")

    def handle_any(self):
        body = self.body()
        if self.path.startswith("/__"):
            return self.control(body)
        path, _, query = self.path.partition("?")
        entry = {
            "method": self.command,
            "line": self.requestline,
            "path": path,
            "query": query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode(),
        }
        with lock:
            recorded.append(entry)
            matches = [p for p in rules if path.startswith(p)]
            rule = rules[max(matches, key=len)] if matches else {}
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("drop"):
            self.close_connection = True
            return
        self.answer(rule.get("status", 200), rule.get("body", "OK").encode("utf-8"),
                    rule.get("content_type", "text/plain"))

    do_GET = do_PUT = do_POST = do_DELETE = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that gave up (cancel, time-out) are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
