#!/usr/bin/env python3
"""The crash-report service for the tests: HTTPS on 127.0.0.1, port chosen
by the system and printed as "PORT <n>" on the first line of standard output.

Each POST is checked against the form the program must send (path, headers,
boundary, the framing of every part) and recorded as request-<i>.json in the
record folder: the errors found, the text fields, and per file part its file
name, content type, size and SHA-256. Request i is answered with answer i of
the answers file (a JSON list of {"status", "content_type", "body"}); past the
end, the last one is repeated.
"""
import argparse
import hashlib
import http.server
import json
import os
import ssl
import sys

BOUNDARY = b"---------------------------10757404324422"


def parse_disposition(line):
    # 'Content-Disposition: form-data; name="x"; filename="y"'
    prefix = b"Content-Disposition: form-data; "
    if not line.startswith(prefix):
        return None
    out = {}
    for item in line[len(prefix):].split(b"; "):
        key, _, value = item.partition(b"=")
        if not (value.startswith(b'"') and value.endswith(b'"')):
            return None
        out[key.decode()] = value[1:-1].decode("utf-8")
    return out


def check_body(body):
    errors, fields, files = [], {}, {}
    opening = b"--" + BOUNDARY + b"\r\n"
    closing = b"--" + BOUNDARY + b"--\r\n"
    if not body.startswith(opening):
        errors.append("body does not open with the boundary")
        return errors, fields, files
    if not body.endswith(closing):
        errors.append("body does not close with the final boundary")
        return errors, fields, files
    inner = body[len(opening):-len(closing)]
    chunks = inner.split(b"\r\n" + opening) if inner else []
    if chunks and not chunks[-1].endswith(b"\r\n"):
        errors.append("last part does not end with CRLF")
    if chunks:
        chunks[-1] = chunks[-1][:-2]
    for chunk in chunks:
        head, sep, content = chunk.partition(b"\r\n\r\n")
        if not sep:
            errors.append("part without header end")
            continue
        lines = head.split(b"\r\n")
        disposition = parse_disposition(lines[0])
        if disposition is None or "name" not in disposition:
            errors.append("bad Content-Disposition: %r" % lines[0])
            continue
        name = disposition["name"]
        if "filename" in disposition:
            if lines[1:] != [b"Content-Type: application/octet-stream"]:
                errors.append("file part %s without its content type" % name)
            files[name] = {"filename": disposition["filename"], "size": len(content),
                           "sha256": hashlib.sha256(content).hexdigest()}
        else:
            if len(lines) != 1:
                errors.append("text field %s with extra headers" % name)
            fields[name] = content.decode("utf-8")
    return errors, fields, files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        server = self.server
        index = server.count
        server.count += 1
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        errors, fields, files = check_body(body)
        expected_type = "multipart/form-data; boundary=" + BOUNDARY.decode()
        if self.path != "/traitement":
            errors.append("path " + self.path)
        if self.headers.get("Content-Type") != expected_type:
            errors.append("content type " + str(self.headers.get("Content-Type")))
        if self.headers.get("Referer") != "https://127.0.0.1:%d/traitement" % server.server_port:
            errors.append("referer " + str(self.headers.get("Referer")))
        record = {"errors": errors, "fields": fields, "files": files}
        path = os.path.join(server.record_dir, "request-%d.json" % index)
        with open(path + ".tmp", "w") as out:
            json.dump(record, out)
        os.replace(path + ".tmp", path)

        answer = server.answers[min(index, len(server.answers) - 1)]
        payload = answer["body"].encode("utf-8")
        self.send_response(answer["status"])
        self.send_header("Content-Type", answer["content_type"])
        self.send_header("Content-Length", str(len(payload)))
        # One request a connection: the server serves one client at a time.
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        self.wfile.write(payload)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--answers", required=True)
    args = parser.parse_args()
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.count = 0
    server.record_dir = args.record
    with open(args.answers) as f:
        server.answers = json.load(f)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
