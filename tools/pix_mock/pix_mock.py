#!/usr/bin/env python3
"""Local PIX payment provider for tests and training.

HTTPS on loopback with a client certificate required, OAuth 2.0 client
credentials, and the part of the central bank's API Pix the counter uses:
  POST /oauth/token (also /api/v2/oauth/token)
  PUT, GET, PATCH /api/v2/cob/{txid}
  GET /api/v2/pix, GET /api/v2/pix/{e2eid}
  PUT, GET /api/v2/pix/{e2eid}/devolucao/{id}

State lives in a folder, so a test can steer the service and read what it did,
and a restarted service still knows its charges:
  mode.json      read on every request (write it atomically):
                 {"pay": "now" | "on_poll" | "never" | "after_cancel" | "before_cancel",
                  "pay_on_poll": N, "pay_after_seconds": S,
                  "delay_ms": 0, "fail5xx": N, "drop": N, "token_ttl": 3600}
                 now           the charge is paid at its first GET
                 on_poll       paid at its Nth GET (default 1), or once it is S seconds old;
                               the mode when mode.json is missing
                 never         never paid
                 after_cancel  the removal succeeds, then a Pix with its txid arrives anyway
                 before_cancel the payment lands just as the removal arrives (PATCH -> 400)
                 fail5xx/drop  the next N API calls answer 503 / close without an answer
                               (503s first when both are set)
  charges.json   txid -> charge, as answered
  pix.json       the Pix received, newest last
  tokens.json    sha256 of each live token -> expiry (epoch seconds)
  requests.log   one JSON line per request: method, path, status (no secrets)
  port           the listening port, written once the server is ready (and printed)

Usage: pix_mock.py --state DIR --cert server.pem --key server.key --ca ca.pem
                   [--port 0] [--client-id mercalo] [--client-secret segredo-teste]
       pix_mock.py --state DIR pay TXID        pay an open charge now, or send a
                                               late Pix for a removed one
       pix_mock.py --state DIR expire-tokens   every token issued so far stops working
Client certificates and the server's come from tools/nfce_mock/make_test_pki.sh.
"""
import argparse
import base64
import binascii
import datetime
import fcntl
import hashlib
import http.server
import json
import os
import re
import secrets
import socketserver
import ssl
import sys
import time
import urllib.parse

ARGS = None
ERROR_BASE = "https://pix.bcb.gov.br/api/v2/error/"
TXID = re.compile(r"^[a-zA-Z0-9]{26,35}$")
E2EID = re.compile(r"^[a-zA-Z0-9]{32}$")
REFUND_ID = re.compile(r"^[a-zA-Z0-9]{1,35}$")
AMOUNT = re.compile(r"^\d{1,10}\.\d{2}$")
ISPB = "99999008"


class Problem(Exception):
    def __init__(self, status, kind, title, detail=""):
        super().__init__(title)
        self.status, self.kind, self.title, self.detail = status, kind, title, detail

    def body(self):
        out = {"type": ERROR_BASE + self.kind, "title": self.title, "status": self.status}
        if self.detail:
            out["detail"] = self.detail
        return out


def state_path(name):
    return os.path.join(ARGS.state, name)


def read_json(name, default):
    try:
        with open(state_path(name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def write_json(name, value):
    tmp = state_path(name + ".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
    os.replace(tmp, state_path(name))


class StateLock:
    """One writer at a time, across the server's threads and the control commands."""

    def __enter__(self):
        self.f = open(state_path(".lock"), "a")
        fcntl.flock(self.f, fcntl.LOCK_EX)
        return self

    def __exit__(self, *a):
        fcntl.flock(self.f, fcntl.LOCK_UN)
        self.f.close()


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc)


def rfc3339(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def parse_time(text):
    text = text.strip().replace("Z", "+00:00")
    t = datetime.datetime.fromisoformat(text)
    if t.tzinfo is None:
        t = t.replace(tzinfo=datetime.timezone.utc)
    return t


# --- BR Code of a dynamic charge --------------------------------------------

def tlv(ident, value):
    return "%s%02d%s" % (ident, len(value), value)


def crc16(data):
    crc = 0xFFFF
    for byte in data.encode("utf-8"):
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def copia_e_cola(location, amount):
    account = tlv("00", "br.gov.bcb.pix") + tlv("25", location)
    payload = (tlv("00", "01") + tlv("01", "12") + tlv("26", account) + tlv("52", "0000")
               + tlv("53", "986") + tlv("54", amount) + tlv("58", "BR")
               + tlv("59", ARGS.merchant_name[:25]) + tlv("60", ARGS.merchant_city[:15])
               + tlv("62", tlv("05", "***")) + "6304")
    return payload + "%04X" % crc16(payload)


# --- what happens to charges ------------------------------------------------

def new_e2eid():
    stamp = utc_now().strftime("%Y%m%d%H%M")
    tail = "".join(secrets.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(11))
    return "E" + ISPB + stamp + tail


def receive_pix(cob, pix_list):
    pix = {"endToEndId": new_e2eid(), "txid": cob["txid"], "valor": cob["valor"]["original"],
           "chave": cob.get("chave", ""), "horario": rfc3339(utc_now()), "infoPagador": "Pagamento de teste"}
    pix_list.append(pix)
    return pix


def pay(cob, pix_list):
    pix = receive_pix(cob, pix_list)
    cob["status"] = "CONCLUIDA"
    cob["pix"] = [pix]


def expired(cob):
    created = parse_time(cob["calendario"]["criacao"])
    return utc_now() > created + datetime.timedelta(seconds=int(cob["calendario"]["expiracao"]))


def settle_on_read(cob, meta, mode, pix_list):
    if cob["status"] != "ATIVA":
        return
    if expired(cob):
        cob["status"] = "REMOVIDA_PELO_PSP"
        return
    polls = meta.get("polls", 0) + 1
    meta["polls"] = polls
    how = mode.get("pay", "on_poll")
    if how == "now":
        pay(cob, pix_list)
    elif how == "on_poll":
        after = mode.get("pay_after_seconds")
        if after is not None:
            age = (utc_now() - parse_time(cob["calendario"]["criacao"])).total_seconds()
            if age >= float(after):
                pay(cob, pix_list)
        elif polls >= int(mode.get("pay_on_poll", 1)):
            pay(cob, pix_list)


def public(cob):
    return {k: v for k, v in cob.items() if not k.startswith("_")}


def check_amount(text, field):
    if not isinstance(text, str) or not AMOUNT.match(text) or float(text) <= 0:
        raise Problem(400, "CobOperacaoInvalida", "Cobrança inválida.",
                      "O campo %s não respeita o schema." % field)


def create_charge(txid, body, charges):
    if not TXID.match(txid):
        raise Problem(400, "CobOperacaoInvalida", "Cobrança inválida.", "O txid não respeita o schema.")
    if txid in charges:
        raise Problem(400, "CobOperacaoInvalida", "Operação inválida.", "O txid informado já foi utilizado.")
    valor = (body.get("valor") or {}).get("original")
    check_amount(valor, "cob.valor.original")
    chave = body.get("chave")
    if not isinstance(chave, str) or not chave or len(chave) > 77:
        raise Problem(400, "CobOperacaoInvalida", "Cobrança inválida.", "O campo cob.chave não respeita o schema.")
    expiracao = (body.get("calendario") or {}).get("expiracao", 86400)
    if not isinstance(expiracao, int) or expiracao <= 0:
        raise Problem(400, "CobOperacaoInvalida", "Cobrança inválida.",
                      "O campo cob.calendario.expiracao não respeita o schema.")
    loc_id = len(charges) + 1
    location = "127.0.0.1:%d/qr/v2/%s" % (SERVER_PORT, secrets.token_hex(16))
    cob = {
        "calendario": {"criacao": rfc3339(utc_now()), "expiracao": expiracao},
        "txid": txid,
        "revisao": 0,
        "loc": {"id": loc_id, "location": location, "tipoCob": "cob"},
        "location": location,
        "status": "ATIVA",
        "valor": {"original": valor, "modalidadeAlteracao": 0},
        "chave": chave,
        "pixCopiaECola": copia_e_cola(location, valor),
    }
    for optional in ("devedor", "solicitacaoPagador", "infoAdicionais"):
        if optional in body:
            cob[optional] = body[optional]
    charges[txid] = cob
    return cob


def revise_charge(txid, body, charges, mode, pix_list):
    cob = charges.get(txid)
    if cob is None:
        raise Problem(404, "NaoEncontrado", "Não Encontrado", "Cobrança não encontrada para o txid informado.")
    if cob["status"] == "ATIVA" and expired(cob):
        cob["status"] = "REMOVIDA_PELO_PSP"
    if cob["status"] == "ATIVA" and mode.get("pay") == "before_cancel":
        pay(cob, pix_list)
    if cob["status"] != "ATIVA":
        raise Problem(400, "CobOperacaoInvalida", "Operação inválida.",
                      "A cobrança está %s e não pode ser revisada." % cob["status"])
    status = body.get("status")
    if status is not None and status != "REMOVIDA_PELO_USUARIO_RECEBEDOR":
        raise Problem(400, "CobOperacaoInvalida", "Cobrança inválida.", "O campo cob.status não respeita o schema.")
    if "valor" in body:
        check_amount((body.get("valor") or {}).get("original"), "cob.valor.original")
        cob["valor"]["original"] = body["valor"]["original"]
        cob["pixCopiaECola"] = copia_e_cola(cob["location"], cob["valor"]["original"])
    if status:
        cob["status"] = status
    cob["revisao"] += 1
    if status and mode.get("pay") == "after_cancel":
        receive_pix(cob, pix_list)
    return cob


def find_pix(e2eid, pix_list):
    for p in pix_list:
        if p["endToEndId"] == e2eid:
            return p
    raise Problem(404, "NaoEncontrado", "Não Encontrado", "Pix não encontrado para o e2eid informado.")


def refund(e2eid, refund_id, body, pix_list):
    if not E2EID.match(e2eid) or not REFUND_ID.match(refund_id):
        raise Problem(400, "PixDevolucaoInvalida", "Devolução inválida.", "Identificador inválido.")
    pix = find_pix(e2eid, pix_list)
    valor = body.get("valor")
    if not isinstance(valor, str) or not AMOUNT.match(valor) or float(valor) <= 0:
        raise Problem(400, "PixDevolucaoInvalida", "Devolução inválida.", "O campo valor não respeita o schema.")
    refunds = pix.setdefault("devolucoes", [])
    for r in refunds:
        if r["id"] == refund_id:
            if r["valor"] != valor:
                raise Problem(400, "PixDevolucaoInvalida", "Devolução inválida.",
                              "Já existe uma devolução com este id e outro valor.")
            return r, False
    done = sum(round(float(r["valor"]) * 100) for r in refunds)
    if done + round(float(valor) * 100) > round(float(pix["valor"]) * 100):
        raise Problem(400, "PixDevolucaoInvalida", "Devolução inválida.",
                      "O valor da devolução excede o valor do Pix.")
    r = {"id": refund_id, "rtrId": "D" + new_e2eid()[1:], "valor": valor,
         "horario": {"solicitacao": rfc3339(utc_now())}, "status": "EM_PROCESSAMENTO"}
    refunds.append(r)
    return r, True


def list_pix(query, pix_list):
    try:
        inicio = parse_time(query["inicio"][0])
        fim = parse_time(query["fim"][0])
    except (KeyError, ValueError):
        raise Problem(400, "ConsultaInvalida", "Consulta inválida.", "inicio e fim são obrigatórios (RFC 3339).")
    txid = query.get("txid", [None])[0]
    present = query.get("txIdPresente", [None])[0]
    page = int(query.get("paginacao.paginaAtual", ["0"])[0])
    per_page = int(query.get("paginacao.itensPorPagina", ["100"])[0])
    if page < 0 or not 1 <= per_page <= 1000:
        raise Problem(400, "ConsultaInvalida", "Consulta inválida.", "Paginação fora dos limites.")
    found = [p for p in pix_list if inicio <= parse_time(p["horario"]) <= fim]
    if txid:
        found = [p for p in found if p.get("txid") == txid]
    if present == "true":
        found = [p for p in found if p.get("txid")]
    elif present == "false":
        found = [p for p in found if not p.get("txid")]
    pages = max(1, (len(found) + per_page - 1) // per_page)
    return {
        "parametros": {
            "inicio": query["inicio"][0], "fim": query["fim"][0],
            "paginacao": {"paginaAtual": page, "itensPorPagina": per_page,
                          "quantidadeDePaginas": pages, "quantidadeTotalDeItens": len(found)},
        },
        "pix": found[page * per_page:(page + 1) * per_page],
    }


# --- tokens -----------------------------------------------------------------

def digest(token):
    return hashlib.sha256(token.encode()).hexdigest()


def issue_token(headers, body, mode):
    auth = headers.get("Authorization", "")
    ok = False
    if auth.startswith("Basic "):
        try:
            ident, _, secret = base64.b64decode(auth[6:]).decode().partition(":")
            ok = ident == ARGS.client_id and secrets.compare_digest(secret, ARGS.client_secret)
        except (binascii.Error, UnicodeDecodeError):
            ok = False
    form = urllib.parse.parse_qs(body)
    if form.get("grant_type", [""])[0] != "client_credentials":
        return 400, {"error": "unsupported_grant_type"}
    if not ok:
        return 401, {"error": "invalid_client"}
    ttl = int(mode.get("token_ttl", 3600))
    token = secrets.token_urlsafe(32)
    with StateLock():
        tokens = read_json("tokens.json", {})
        now = time.time()
        tokens = {k: v for k, v in tokens.items() if v > now}
        tokens[digest(token)] = now + ttl
        write_json("tokens.json", tokens)
    return 200, {"access_token": token, "token_type": "Bearer", "expires_in": ttl,
                 "scope": "cob.write cob.read pix.read pix.write"}


def token_valid(headers):
    auth = headers.get("Authorization", "")
    if not auth.startswith("Bearer "):
        return False
    expiry = read_json("tokens.json", {}).get(digest(auth[7:].strip()))
    return expiry is not None and expiry > time.time()


# --- HTTP -------------------------------------------------------------------

def log(entry):
    with open(state_path("requests.log"), "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def take_one(mode, key):
    """Counts a one-shot switch down in mode.json; True when it fired."""
    count = int(mode.get(key, 0) or 0)
    if count <= 0:
        return False
    mode[key] = count - 1
    write_json("mode.json", mode)
    return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, status, body, problem=False):
        data = json.dumps(body, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        kind = "application/problem+json" if problem else "application/json"
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        log({"method": self.command, "path": self.path, "status": status})

    def drop(self):
        log({"method": self.command, "path": self.path, "status": 0, "drop": True})
        self.close_connection = True
        try:
            self.connection.shutdown(2)
        except OSError:
            pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        mode = read_json("mode.json", {})
        delay = int(mode.get("delay_ms", 0) or 0)
        if delay > 0:
            time.sleep(delay / 1000.0)
        if path in ("/oauth/token", "/api/v2/oauth/token"):
            if self.command != "POST":
                return self.answer(405, {"error": "invalid_request"})
            status, body = issue_token(self.headers, raw, mode)
            return self.answer(status, body)
        if not path.startswith("/api/v2/"):
            return self.answer(404, Problem(404, "NaoEncontrado", "Não Encontrado").body(), True)
        with StateLock():
            mode = read_json("mode.json", {})
            if take_one(mode, "fail5xx"):
                p = Problem(503, "ServicoIndisponivel", "Serviço Indisponível",
                            "Serviço não está disponível no momento.")
                return self.answer(503, p.body(), True)
            if take_one(mode, "drop"):
                return self.drop()
        if not token_valid(self.headers):
            return self.answer(401, {"error": "invalid_token"})
        try:
            body = json.loads(raw) if raw else {}
            if not isinstance(body, dict):
                raise ValueError
        except ValueError:
            p = Problem(400, "RequisicaoInvalida", "Requisição inválida.", "O corpo não é um JSON válido.")
            return self.answer(400, p.body(), True)
        parts = [urllib.parse.unquote(x) for x in path[len("/api/v2/"):].split("/")]
        try:
            status, out = self.route(parts, body, urllib.parse.parse_qs(url.query), mode)
        except Problem as p:
            return self.answer(p.status, p.body(), True)
        self.answer(status, out)

    def route(self, parts, body, query, mode):
        with StateLock():
            charges = read_json("charges.json", {})
            meta = read_json("charge_meta.json", {})
            pix_list = read_json("pix.json", [])
            try:
                return self.dispatch(parts, body, query, mode, charges, meta, pix_list)
            finally:
                # A refusal can come after a change (paid just before the removal): keep it.
                write_json("charges.json", charges)
                write_json("charge_meta.json", meta)
                write_json("pix.json", pix_list)

    def dispatch(self, parts, body, query, mode, charges, meta, pix_list):
        verb = self.command
        if len(parts) == 2 and parts[0] == "cob":
            txid = parts[1]
            if verb == "PUT":
                return 201, public(create_charge(txid, body, charges))
            if verb == "PATCH":
                return 200, public(revise_charge(txid, body, charges, mode, pix_list))
            if verb == "GET":
                cob = charges.get(txid)
                if cob is None:
                    raise Problem(404, "NaoEncontrado", "Não Encontrado",
                                  "Cobrança não encontrada para o txid informado.")
                settle_on_read(cob, meta.setdefault(txid, {}), mode, pix_list)
                if cob.get("pix"):
                    cob["pix"] = [find_pix(p["endToEndId"], pix_list) for p in cob["pix"]]
                return 200, public(cob)
        if parts == ["pix"] and verb == "GET":
            return 200, list_pix(query, pix_list)
        if len(parts) == 2 and parts[0] == "pix" and verb == "GET":
            return 200, find_pix(parts[1], pix_list)
        if len(parts) == 4 and parts[0] == "pix" and parts[2] == "devolucao":
            if verb == "PUT":
                r, created = refund(parts[1], parts[3], body, pix_list)
                return (201 if created else 200), r
            if verb == "GET":
                for r in find_pix(parts[1], pix_list).get("devolucoes", []):
                    if r["id"] == parts[3]:
                        r["status"] = "DEVOLVIDO"
                        r["horario"].setdefault("liquidacao", rfc3339(utc_now()))
                        return 200, r
                raise Problem(404, "NaoEncontrado", "Não Encontrado", "Devolução não encontrada.")
        raise Problem(404, "NaoEncontrado", "Não Encontrado", "Recurso não encontrado.")

    do_GET = do_PUT = do_PATCH = do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up or fails the TLS handshake is not the mock's fault.
        pass


SERVER_PORT = 0


def control(command, rest):
    with StateLock():
        if command == "expire-tokens":
            write_json("tokens.json", {})
            return 0
        if command == "pay":
            if len(rest) != 1:
                print("pay needs a txid", file=sys.stderr)
                return 2
            charges = read_json("charges.json", {})
            pix_list = read_json("pix.json", [])
            cob = charges.get(rest[0])
            if cob is None:
                print("no charge %s" % rest[0], file=sys.stderr)
                return 1
            if cob["status"] == "ATIVA" and expired(cob):
                cob["status"] = "REMOVIDA_PELO_PSP"
            if cob["status"] == "ATIVA":
                pay(cob, pix_list)
            elif cob["status"].startswith("REMOVIDA"):
                receive_pix(cob, pix_list)
            else:
                print("charge %s is already %s" % (rest[0], cob["status"]), file=sys.stderr)
                return 1
            write_json("charges.json", charges)
            write_json("pix.json", pix_list)
            return 0
    print("unknown command %s" % command, file=sys.stderr)
    return 2


def main():
    global ARGS, SERVER_PORT
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--ca")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--client-id", default="mercalo")
    p.add_argument("--client-secret", default="segredo-teste")
    p.add_argument("--merchant-name", default="LOJA TESTE")
    p.add_argument("--merchant-city", default="SAO PAULO")
    p.add_argument("command", nargs="*")
    ARGS = p.parse_args()
    os.makedirs(ARGS.state, exist_ok=True)
    if ARGS.command:
        return control(ARGS.command[0], ARGS.command[1:])
    if not (ARGS.cert and ARGS.key and ARGS.ca):
        p.error("--cert, --key and --ca are needed to serve")
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(ARGS.cert, ARGS.key)
    ctx.load_verify_locations(ARGS.ca)
    ctx.verify_mode = ssl.CERT_REQUIRED
    httpd = Server(("127.0.0.1", ARGS.port), Handler)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True, do_handshake_on_connect=False)
    SERVER_PORT = httpd.server_address[1]
    with open(state_path("port.tmp"), "w") as f:
        f.write(str(SERVER_PORT))
    os.replace(state_path("port.tmp"), state_path("port"))
    # The same port on standard output, for a caller that waits on a pipe.
    print(SERVER_PORT, flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
