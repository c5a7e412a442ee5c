#!/usr/bin/env python3
"""An ONVIF camera for the tests, on 127.0.0.1 (port chosen by the system).

Usage: mock_onvif_camera.py --config FILE
The first line on standard output is "PORT <n>"; then one JSON line per SOAP
request received: {"op", "path", "content_type", "body", "auth"}.

Every request but GetSystemDateAndTime must carry a WS-Security
UsernameToken whose user name is the configured one, whose PasswordDigest is
Base64(SHA-1(nonce + Created + password)) and whose Created lies within 60 s
of the camera's own clock (the computer's clock moved by clock_offset
seconds); otherwise the answer is HTTP 400 with a SOAP 1.2 NotAuthorized
fault, as cameras give.

Config (JSON):
  user, password        the account
  replies_dir           folder of captured replies
  replies               {operation: file in replies_dir}
  inline                {operation: reply text}
  faults                {operation: "NotAuthorized" | "ActionNotSupported" | ...}
  html                  [operation, ...]: answered with an HTML error page
  clock_offset          seconds the camera's clock is ahead of the computer's
  drop_services         [text, ...]: GetServices leaves out the services whose
                        namespace contains one of them
  close_after           n: from the (n+1)-th request on, the connection is
                        closed without an answer (the request is still listed)
The GetSystemDateAndTime reply is the configured file with its UTCDateTime
set to the camera's clock. Operations without a reply get an empty
<opResponse/>.
"""
import argparse
import base64
import datetime
import hashlib
import http.server
import json
import re
import sys
import threading
import xml.etree.ElementTree as ET

WSSE = "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd}"
WSU = "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd}"
SOAP = "{http://www.w3.org/2003/05/soap-envelope}"

config = {}
out_lock = threading.Lock()
received = 0  # guarded by out_lock

FAULT = """<?xml version="1.0" encoding="UTF-8"?>
<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" xmlns:ter="http://www.onvif.org/ver10/error">
<env:Body><env:Fault><env:Code><env:Value>env:{value}</env:Value><env:Subcode><env:Value>ter:{sub}</env:Value>
</env:Subcode></env:Code><env:Reason><env:Text xml:lang="en">{reason}</env:Text></env:Reason></env:Fault></env:Body>
</env:Envelope>"""

REASONS = {
    "NotAuthorized": ("Sender", "Sender not Authorized"),
    "ActionNotSupported": ("Receiver", "Optional Action Not Implemented"),
    "InvalidArgVal": ("Sender", "Argument Value Invalid"),
}


def camera_now():
    return datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=config.get("clock_offset", 0))


def fault(kind):
    value, reason = REASONS.get(kind, ("Receiver", kind))
    return FAULT.format(value=value, sub=kind, reason=reason)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def check_security(root):
    token = root.find(f"{SOAP}Header/{WSSE}Security/{WSSE}UsernameToken")
    if token is None:
        return "no UsernameToken"
    if token.findtext(f"{WSSE}Username", default="") != config.get("user", ""):
        return "user name"
    try:
        nonce = base64.b64decode(token.findtext(f"{WSSE}Nonce", default=""), validate=True)
    except ValueError:
        return "nonce"
    created = token.findtext(f"{WSU}Created", default="")
    digest = base64.b64encode(
        hashlib.sha1(nonce + created.encode() + config.get("password", "").encode()).digest()).decode()
    if token.findtext(f"{WSSE}Password", default="") != digest:
        return "digest"
    try:
        when = datetime.datetime.strptime(created, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return "created format"
    if abs((when - camera_now()).total_seconds()) > 60:
        return "created outside the camera clock window"
    return "ok"


def reply_text(op):
    if op in config.get("inline", {}):
        return config["inline"][op]
    name = config.get("replies", {}).get(op)
    if not name:
        return (f'<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope"><env:Body>'
                f'<r:{op}Response xmlns:r="urn:mock"/></env:Body></env:Envelope>')
    with open(f"{config['replies_dir']}/{name}", encoding="utf-8") as f:
        text = f.read()
    if op == "GetSystemDateAndTime":
        now = camera_now()
        def utc(block):
            part = block.group(0)
            for field, value in (("Year", now.year), ("Month", now.month), ("Day", now.day),
                                 ("Hour", now.hour), ("Minute", now.minute), ("Second", now.second)):
                part = re.sub(rf"(<(?:\w+:)?{field}>)[^<]*(<)", rf"\g<1>{value}\g<2>", part)
            return part
        text = re.sub(r"<(?:\w+:)?UTCDateTime>.*?</(?:\w+:)?UTCDateTime>", utc, text, flags=re.S)
    if op == "GetServices":
        for dropped in config.get("drop_services", []):
            text = re.sub(r"<(?:\w+:)?Service>(?:(?!</(?:\w+:)?Service>).)*?<(?:\w+:)?Namespace>[^<]*"
                          + re.escape(dropped) + r"[^<]*</(?:\w+:)?Namespace>.*?</(?:\w+:)?Service>",
                          "", text, flags=re.S)
    return text


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, text, content_type="application/soap+xml; charset=utf-8"):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        op, auth = "", ""
        try:
            root = ET.fromstring(body)
            content = list(root.find(f"{SOAP}Body"))
            op = local(content[0].tag) if content else ""
            auth = "none" if op == "GetSystemDateAndTime" else check_security(root)
        except (ET.ParseError, TypeError):
            auth = "unparsable"
        global received
        with out_lock:
            print(json.dumps({"op": op, "path": self.path, "auth": auth,
                              "content_type": self.headers.get("Content-Type", ""),
                              "body": body.decode("utf-8", "replace")}), flush=True)
            received += 1
            closing = "close_after" in config and received > config["close_after"]
        if closing:
            self.close_connection = True
            return
        if auth not in ("ok", "none"):
            return self.answer(400, fault("NotAuthorized"))
        if op in config.get("html", []):
            return self.answer(401, "<html><head><title>401 Unauthorized</title></head><body>denied</body></html>",
                               "text/html")
        if op in config.get("faults", {}):
            return self.answer(500 if config["faults"][op] == "ActionNotSupported" else 400,
                               fault(config["faults"][op]))
        return self.answer(200, reply_text(op))


def main():
    global config
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    args = parser.parse_args()
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
