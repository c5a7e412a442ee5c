#!/usr/bin/env python3
"""Reads SOAP requests the way a camera would and reports what it found.

Usage: envelope_check.py PASSWORD FILE...
Prints one JSON object per file (a list): whether it parsed, the
UsernameToken fields, whether the PasswordDigest matches
Base64(SHA-1(nonce + created + password)) recomputed here, and every text
and attribute value of the Body, so that a test can see that hostile input
stayed text.
"""
import base64
import hashlib
import json
import sys
import xml.etree.ElementTree as ET

WSSE = "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd}"
WSU = "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd}"
SOAP = "{http://www.w3.org/2003/05/soap-envelope}"


def check(path, password):
    out = {"file": path}
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as err:
        out["parsed"] = False
        out["error"] = str(err)
        return out
    out["parsed"] = True
    out["root"] = root.tag
    token = root.find(f"{SOAP}Header/{WSSE}Security/{WSSE}UsernameToken")
    out["has_security"] = token is not None
    if token is not None:
        user = token.findtext(f"{WSSE}Username", default="")
        pw = token.find(f"{WSSE}Password")
        nonce = token.findtext(f"{WSSE}Nonce", default="")
        created = token.findtext(f"{WSU}Created", default="")
        raw = base64.b64decode(nonce)
        digest = base64.b64encode(
            hashlib.sha1(raw + created.encode("utf-8") + password.encode("utf-8")).digest()
        ).decode("ascii")
        out.update(
            username=user,
            password_type=pw.get("Type") if pw is not None else None,
            digest=pw.text if pw is not None else None,
            expected_digest=digest,
            nonce=nonce,
            nonce_bytes=len(raw),
            created=created,
        )
    body = root.find(f"{SOAP}Body")
    texts = []
    tags = []
    if body is not None:
        for el in body.iter():
            tags.append(el.tag)
            if el.text and el.text.strip():
                texts.append(el.text)
            texts.extend(el.attrib.values())
    out["body_texts"] = texts
    out["body_tags"] = tags
    return out


def main():
    password = sys.argv[1]
    print(json.dumps([check(p, password) for p in sys.argv[2:]]))


if __name__ == "__main__":
    main()
