#!/usr/bin/env python3
"""Local SMTP server for the mail tests (aiosmtpd).

Prints "PORT <n>" once it accepts connections and runs until stdin closes.
Every accepted message is saved as msg-<n>.eml plus msg-<n>.json holding the
envelope and the decoded subject, sender, body and attachments (each
attachment's bytes in msg-<n>-att-<i>.bin), so tests check what a mail reader sees.
"""
import argparse
import email
import email.policy
import json
import os
import socket
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Handler:
    def __init__(self, out, refused):
        self.out = out
        self.refused = set(refused)
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        raw = envelope.original_content or envelope.content
        base = os.path.join(self.out, "msg-%d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(preferencelist=("plain",))
        atts = []
        for i, part in enumerate(msg.iter_attachments()):
            path = "%s-att-%d.bin" % (base, i)
            with open(path, "wb") as f:
                f.write(part.get_payload(decode=True))
            atts.append({"filename": part.get_filename(), "path": path,
                         "content_type": part.get_content_type()})
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(msg["subject"]),
            "from": str(msg["from"]),
            "from_name": msg["from"].addresses[0].display_name if msg["from"] else None,
            "from_addr": msg["from"].addresses[0].addr_spec if msg["from"] else None,
            "to": str(msg["to"]),
            "body": body.get_content() if body is not None else None,
            "attachments": atts,
            "tls": session.ssl is not None
               or server.transport.get_extra_info("ssl_object") is not None,
        }
        # Written last, under a temporary name: its presence means the message is complete.
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(info, f, ensure_ascii=False)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted"


def main():
    warnings.simplefilter("ignore")
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["plain", "ssl", "starttls"], default="plain")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--refuse", action="append", default=[])
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        return AuthResult(success=ok, handled=False)

    ctx = None
    if a.mode != "plain":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)

    kwargs = dict(authenticator=authenticator, auth_required=bool(a.user), auth_require_tls=False)
    port = free_port()
    handler = Handler(a.out, a.refuse)
    if a.mode == "ssl":
        controller = Controller(handler, hostname="127.0.0.1", port=port, ssl_context=ctx, **kwargs)
    elif a.mode == "starttls":
        controller = Controller(handler, hostname="127.0.0.1", port=port, tls_context=ctx,
                                require_starttls=True, **kwargs)
    else:
        controller = Controller(handler, hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print("PORT %d" % port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
