#!/usr/bin/python3
"""Loopback SMTP sink for the SMTP tests.

Usage: smtp-sink.py DIR STARTTLS_PORT TLS_PORT
Listens on 127.0.0.1: STARTTLS_PORT requires STARTTLS before MAIL and
offers AUTH PLAIN/LOGIN only over TLS; TLS_PORT speaks TLS from the first
byte. Both offer DSN and keep its MAIL and RCPT parameters as given. DIR holds cert.pem and key.pem. The one user is alice / secret1.
Each message is stored as DIR/mail/N.eml (the data as received, after
dot-unstuffing) and then DIR/mail/N.json (its envelope). DIR/refusals.json,
read at each RCPT and DATA when present, makes the sink refuse the listed
recipients ("rcpt": addresses, 550) and the message ("data": true, 554). Prints
"listening" when both ports accept, and "auth ok MECHANISM" or "auth failed
MECHANISM" for each AUTH it judges; stops on SIGTERM.
"""
import json, logging, os, signal, ssl, sys, threading
logging.getLogger("mail.log").setLevel(logging.ERROR)  # an internal deprecation warning
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

BASE, STARTTLS_PORT, TLS_PORT = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
USERS = {b"alice": b"secret1"}
MAIL = os.path.join(BASE, "mail")
os.makedirs(MAIL, exist_ok=True)
lock = threading.Lock()
count = [0]

DSN_PARAMETERS = ("RET", "ENVID", "NOTIFY", "ORCPT")

class DSNSMTP(SMTP):
    """Accepts the DSN parameters; the envelope records them unchanged."""
    def _getparams(self, params):
        result = super()._getparams(params)
        if result is not None:
            for name in DSN_PARAMETERS:
                result.pop(name, None)
        return result

class DSNController(Controller):
    def factory(self):
        return DSNSMTP(self.handler, **self.SMTP_kwargs)

def refusals():
    try:
        with open(os.path.join(BASE, "refusals.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}

class Sink:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in [a.lower() for a in refusals().get("rcpt", [])]:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses[:-1] + ["250-DSN"] + responses[-1:]

    async def handle_DATA(self, server, session, envelope):
        if refusals().get("data"):
            return "554 5.7.1 Message refused"
        with lock:
            count[0] += 1
            n = count[0]
        path = os.path.join(MAIL, str(n))
        with open(path + ".eml", "wb") as f:
            f.write(envelope.original_content)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "rcpt_options": envelope.rcpt_options,
            "auth": session.auth_data.login.decode() if session.auth_data else None,
            "tls": session.ssl is not None,
        }
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path + ".json")
        return "250 2.0.0 Ok: queued as %d" % n

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and USERS.get(auth_data.login) == auth_data.password
    # Counted by the tests: a wrong password must cost one failed AUTH.
    print("auth %s %s" % ("ok" if ok else "failed", mechanism), flush=True)
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(os.path.join(BASE, "cert.pem"), os.path.join(BASE, "key.pem"))
common = dict(hostname="127.0.0.1", authenticator=authenticator, server_hostname="sink.test",
              ident="test-sink")
submission = DSNController(Sink(), port=STARTTLS_PORT, tls_context=ctx, require_starttls=True,
                        auth_require_tls=True, **common)
# Over implicit TLS, AUTH is offered only when auth_require_tls is off.
smtps = DSNController(Sink(), port=TLS_PORT, ssl_context=ctx, auth_require_tls=False, **common)
submission.start()
smtps.start()
print("listening", flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
signal.signal(signal.SIGINT, lambda *a: stop.set())
stop.wait()
submission.stop()
smtps.stop()
