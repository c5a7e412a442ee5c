#!/usr/bin/env python3
"""The update service for the tests: the folder given by --root served over
HTTPS on 127.0.0.1 by Python's own http.server (folder requests get its
directory index), port chosen by the system and printed as "PORT <n>" on the
first line of standard output.

A few paths may misbehave, as named in <root>/_behaviour.json (read at every
request, so a test may change it while the service runs), a JSON object from
request path to one of:
  {"stall": true}             accept the request and never answer;
  {"stall_after": n}          send the head and n bytes of the file, then hang;
  {"truncate": n}             send the head and n bytes of the file, then close;
  {"redirect": "<address>"}   answer 302 with that Location;
  {"delay": s}                wait s seconds, then answer as usual;
  {"no_length": true}         send the file without a Content-Length and close.
Every request line is appended to <root>/_requests.log.

A POST to a path whose rule is {"catalogue": {...}} is the application
catalogue: the form of the query and of the body is read, the token is
recomputed from "constant" (sha256 of constant, app_id, app_version,
app_stage), and the answer is "answers"[app_stage] (a JSON object, or a text
sent as it is); a wrong token gets {"ztreturncode": 99}, a stage without an
answer 404. "delay" waits that many seconds first. Each POST is appended to
<root>/_posts.log as a JSON line (query, body, item names, stage, token_ok,
user agent, content type).
"""
import argparse
import hashlib
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def behaviour(self):
        path = os.path.join(self.server.root, "_behaviour.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f).get(self.path.split("?")[0])
        except (OSError, ValueError):
            return None

    def record(self):
        with self.server.log_lock:
            with open(os.path.join(self.server.root, "_requests.log"), "a", encoding="utf-8") as f:
                f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("User-Agent", "")))

    def hang(self):
        # Holds the connection open without sending anything more; the
        # service is killed at the end of the test.
        while True:
            time.sleep(1)

    def send_part(self, count, then_hang):
        local = self.translate_path(self.path)
        with open(local, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:count])
        self.wfile.flush()
        if then_hang:
            self.hang()
        self.close_connection = True

    def send_unsized(self):
        with open(self.translate_path(self.path), "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def do_GET(self):
        self.record()
        rule = self.behaviour()
        if not rule:
            return super().do_GET()
        if rule.get("stall"):
            self.hang()
        if "stall_after" in rule:
            return self.send_part(int(rule["stall_after"]), True)
        if "truncate" in rule:
            return self.send_part(int(rule["truncate"]), False)
        if "delay" in rule:
            time.sleep(float(rule["delay"]))
            return super().do_GET()
        if rule.get("no_length"):
            return self.send_unsized()
        if "redirect" in rule:
            self.send_response(302)
            self.send_header("Location", rule["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        return super().do_GET()


    def do_POST(self):
        self.record()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8")
        rule = (self.behaviour() or {}).get("catalogue")
        if rule is None:
            self.send_error(405)
            return None
        query = urllib.parse.urlsplit(self.path).query
        items = urllib.parse.parse_qsl(body, keep_blank_values=True)
        form = dict(items)
        expected = hashlib.sha256((rule.get("constant", "") + form.get("app_id", "") + form.get("app_version", "")
                                   + form.get("app_stage", "")).encode("utf-8")).hexdigest()
        entry = {"query": query, "body": body, "names": [k for k, _ in items], "form": form,
                 "token_ok": form.get("token") == expected, "user_agent": self.headers.get("User-Agent", ""),
                 "content_type": self.headers.get("Content-Type", "")}
        with self.server.log_lock:
            with open(os.path.join(self.server.root, "_posts.log"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
        if "delay" in rule:
            time.sleep(float(rule["delay"]))
        answer = rule.get("answers", {}).get(form.get("app_stage"))
        if not entry["token_ok"]:
            answer = {"ztreturncode": 99}
        if answer is None:
            self.send_error(404)
            return None
        data = answer.encode("utf-8") if isinstance(answer, str) else json.dumps(answer).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # a client that refuses an answer too large hangs up mid-body
        return None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    handler = lambda *a, **kw: Handler(*a, directory=root, **kw)
    server = Server(("127.0.0.1", 0), handler)
    server.root = root
    server.log_lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # The handshake runs on the request's own thread, at its first read.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
