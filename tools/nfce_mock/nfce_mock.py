#!/usr/bin/env python3
"""Local NFC-e authorisation service for tests and training.

HTTPS on loopback with a client certificate required. Answers the SOAP 1.2
calls of NFeAutorizacao4, NFeStatusServico4, NFeConsultaProtocolo4,
NFeRecepcaoEvento4 and NFeInutilizacao4.

State lives in a folder, so a test can steer the service and read what it did,
and so a restarted service still knows the keys it authorised:
  mode.json        {"mode": "ok" | "reject" | "timeout" | "drop", "cStat": 778, "xMotivo": "..."}
                   read on every call; "drop" authorises and then closes mid-answer.
  authorised.json  key -> {nProt, dhRecbto, count, number}; events and voids too.
  requests.log     one JSON line per call.
  port             the listening port, written once the server is ready.

Usage: nfce_mock.py --state DIR --cert server.pem --key server.key --ca ca.pem
                    [--port 0] [--schema nfe_v4.00.xsd]
--schema names the NF-e 4.00 schema with the IBS/CBS groups (resources/schema/nfe).
"""
import argparse
import datetime
import http.server
import json
import os
import re
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

NS = "http://www.portalfiscal.inf.br/nfe"
LOCK = threading.Lock()
ARGS = None


def now_text():
    return datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=-3))).strftime("%Y-%m-%dT%H:%M:%S-03:00")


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
        json.dump(value, f, indent=1)
    os.replace(tmp, state_path(name))


def log(entry):
    with open(state_path("requests.log"), "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def tag(xml, name):
    m = re.search(r"<(?:\w+:)?%s(?:\s[^>]*)?>([^<]*)</(?:\w+:)?%s>" % (name, name), xml)
    return m.group(1) if m else ""


def element(xml, name):
    """Exact text of the first <name ...>...</name> element (bytes kept for the signature)."""
    m = re.search(r"<%s[\s>].*?</%s>" % (name, name), xml, re.S)
    return m.group(0) if m else ""


def run_tool(args, data):
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False, encoding="utf-8") as f:
        f.write(data)
        path = f.name
    try:
        r = subprocess.run(args + [path], capture_output=True, text=True, timeout=30)
        return r.returncode == 0
    finally:
        os.unlink(path)


def signature_ok(xml, id_element):
    if not xml:
        return False
    if "xmlns=" not in xml.split(">", 1)[0]:
        xml = xml.replace(">", ' xmlns="%s">' % NS, 1)
    return run_tool(["xmlsec1", "--verify", "--trusted-pem", ARGS.ca, "--id-attr:Id", id_element], xml)


def schema_ok(nfe):
    if not ARGS.schema:
        return True
    return run_tool(["xmllint", "--noout", "--schema", ARGS.schema], nfe)


# First issue dates on which each regime's items must carry det/imposto/IBSCBS:
# the normal regime (CRT 3) and the Simples Nacional regimes (CRT 1, 2 and 4).
IBSCBS_FROM = {"3": datetime.date(2026, 1, 5), "1": datetime.date(2027, 1, 4), "2": datetime.date(2027, 1, 4),
               "4": datetime.date(2027, 1, 4)}


def item_without_ibscbs(nfe):
    """nItem of the first item lacking the IBS/CBS group when the document needs it; "" otherwise."""
    since = IBSCBS_FROM.get(tag(nfe, "CRT"))
    try:
        issued = datetime.date.fromisoformat(tag(nfe, "dhEmi")[:10])
    except ValueError:
        return ""
    if since is None or issued < since:
        return ""
    for m in re.finditer(r'<det nItem="(\d+)">(.*?)</det>', nfe, re.S):
        if "<IBSCBS>" not in m.group(2):
            return m.group(1)
    return ""


def envelope(service, body):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">'
            '<soap:Body><nfeResultMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/%s">%s</nfeResultMsg>'
            '</soap:Body></soap:Envelope>' % (service, body))


def prot(key, cstat, motivo, nprot="", dh=None):
    dh = dh or now_text()
    inner = "<tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic><chNFe>%s</chNFe><dhRecbto>%s</dhRecbto>" % (key, dh)
    if nprot:
        inner += "<nProt>%s</nProt>" % nprot
    inner += "<cStat>%s</cStat><xMotivo>%s</xMotivo>" % (cstat, motivo)
    return '<protNFe versao="4.00"><infProt>%s</infProt></protNFe>' % inner


def next_protocol(state):
    state["_seq"] = state.get("_seq", 0) + 1
    return "1352%011d" % state["_seq"]


def number_of(key):
    # CNPJ + model + series + number: the same document whatever its emission type
    return key[6:34]


def autorizacao(body, mode):
    nfe = element(body, "NFe")
    key = tag(body, "chNFe") or (re.search(r'Id="NFe([0-9A-Z]{44})"', nfe) or [None, ""])[1]
    ret = "<tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic>"
    if not nfe or not key:
        return ret + "<cStat>215</cStat><xMotivo>Rejeição: Falha no schema XML</xMotivo>", key, 215, False
    if not schema_ok(nfe):
        return ret + "<cStat>225</cStat><xMotivo>Rejeição: Falha no Schema XML da NFe</xMotivo>", key, 225, False
    if not signature_ok(nfe, "infNFe"):
        return ret + "<cStat>297</cStat><xMotivo>Rejeição: Assinatura difere do calculado</xMotivo>", key, 297, False
    missing = item_without_ibscbs(nfe)
    if missing:
        return ret + "<cStat>1115</cStat><xMotivo>Rejeição: IBS/CBS não informado [nItem: %s]</xMotivo>" % missing, \
            key, 1115, False
    head = ret + "<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF><dhRecbto>%s</dhRecbto>" % now_text()
    with LOCK:
        state = read_json("authorised.json", {})
        if key in state:
            state[key]["duplicates"] = state[key].get("duplicates", 0) + 1
            write_json("authorised.json", state)
            return head + prot(key, 204, "Rejeição: Duplicidade de NF-e [nRec:%s]" % state[key]["nProt"]), key, 204, False
        for other, v in state.items():
            if not other.startswith("_") and v.get("number") == number_of(key) and v.get("kind") == "nfe":
                return head + prot(key, 539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso "
                                   "[chNFe: %s][nRec:%s]" % (other, v["nProt"])), key, 539, False
        if mode.get("mode") == "reject":
            cstat = int(mode.get("cStat", 778))
            motivo = mode.get("xMotivo", "Rejeição: Informado NCM inexistente")
            return head + prot(key, cstat, motivo), key, cstat, False
        nprot = next_protocol(state)
        dh = now_text()
        state[key] = {"nProt": nprot, "dhRecbto": dh, "count": 1, "number": number_of(key), "kind": "nfe"}
        write_json("authorised.json", state)
    return head + prot(key, 100, "Autorizado o uso da NF-e", nprot, dh), key, 100, True


def consulta(body):
    key = tag(body, "chNFe")
    state = read_json("authorised.json", {})
    ret = "<tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic>"
    v = state.get(key)
    if not v or v.get("kind") != "nfe":
        return ret + "<cStat>217</cStat><xMotivo>Rejeição: NF-e não consta na base de dados da SEFAZ</xMotivo>"\
            "<cUF>35</cUF><chNFe>%s</chNFe>" % key, key, 217
    cstat = 101 if v.get("cancelled") else 100
    motivo = "Cancelamento de NF-e homologado" if cstat == 101 else "Autorizado o uso da NF-e"
    return ret + "<cStat>%d</cStat><xMotivo>%s</xMotivo><cUF>35</cUF><dhRecbto>%s</dhRecbto><chNFe>%s</chNFe>%s" % (
        cstat, motivo, now_text(), key, prot(key, 100, "Autorizado o uso da NF-e", v["nProt"], v["dhRecbto"])), key, cstat


def evento(body):
    ev = element(body, "evento")
    key = tag(ev, "chNFe")
    tp = tag(ev, "tpEvento")
    head = "<idLote>%s</idLote><tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic><cOrgao>35</cOrgao>" % tag(body, "idLote")
    if not signature_ok(ev, "infEvento"):
        return head + "<cStat>297</cStat><xMotivo>Rejeição: Assinatura difere do calculado</xMotivo>", key, 297
    with LOCK:
        state = read_json("authorised.json", {})
        v = state.get(key)
        if not v or v.get("kind") != "nfe":
            cstat, motivo, nprot = 217, "Rejeição: NF-e não consta na base de dados da SEFAZ", ""
        elif tp != "110111":
            cstat, motivo, nprot = 490, "Rejeição: Evento não suportado", ""
        elif v.get("cancelled"):
            cstat, motivo, nprot = 573, "Rejeição: Duplicidade de Evento", ""
        elif tag(ev, "nProt") != v["nProt"]:
            cstat, motivo, nprot = 222, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado", ""
        else:
            nprot = next_protocol(state)
            v["cancelled"] = True
            write_json("authorised.json", state)
            cstat, motivo = 135, "Evento registrado e vinculado a NF-e"
    inner = ("<tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic><cOrgao>35</cOrgao><cStat>%d</cStat>"
             "<xMotivo>%s</xMotivo><chNFe>%s</chNFe><tpEvento>%s</tpEvento><nSeqEvento>%s</nSeqEvento>"
             "<dhRegEvento>%s</dhRegEvento>" % (cstat, motivo, key, tp, tag(ev, "nSeqEvento") or "1", now_text()))
    if nprot:
        inner += "<nProt>%s</nProt>" % nprot
    return head + '<cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>' \
        '<retEvento versao="1.00"><infEvento>%s</infEvento></retEvento>' % inner, key, cstat


def inutilizacao(body):
    inut = element(body, "inutNFe")
    head = "<tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic><cUF>35</cUF>"
    if not signature_ok(inut, "infInut"):
        return "<infInut>%s<cStat>297</cStat><xMotivo>Rejeição: Assinatura difere do calculado</xMotivo></infInut>" \
            % head, "", 297
    cnpj, mod, serie = tag(inut, "CNPJ"), tag(inut, "mod"), int(tag(inut, "serie") or 0)
    ini, fim = int(tag(inut, "nNFIni") or 0), int(tag(inut, "nNFFin") or 0)
    with LOCK:
        state = read_json("authorised.json", {})
        used = [k for k, v in state.items() if not k.startswith("_") and v.get("kind") == "nfe"
                and k[6:20] == cnpj and k[20:22] == mod and int(k[22:25]) == serie and ini <= int(k[25:34]) <= fim]
        voids = state.setdefault("_voids", [])
        if used:
            cstat, motivo, nprot = 241, "Rejeição: Um número da faixa já foi utilizado", ""
        elif any(a <= fim and ini <= b for a, b in voids):
            cstat, motivo, nprot = 256, "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ", ""
        else:
            nprot = next_protocol(state)
            voids.append([ini, fim])
            write_json("authorised.json", state)
            cstat, motivo = 102, "Inutilização de número homologado"
    inner = head + "<cStat>%d</cStat><xMotivo>%s</xMotivo>" % (cstat, motivo)
    if nprot:
        inner += ("<ano>%s</ano><CNPJ>%s</CNPJ><mod>%s</mod><serie>%d</serie><nNFIni>%d</nNFIni><nNFFin>%d</nNFFin>"
                  "<dhRecbto>%s</dhRecbto><nProt>%s</nProt>" % (tag(inut, "ano"), cnpj, mod, serie, ini, fim,
                                                                now_text(), nprot))
    return '<retInutNFe versao="4.00"><infInut>%s</infInut></retInutNFe>' % inner, "%d-%d" % (ini, fim), cstat


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        mode = read_json("mode.json", {"mode": "ok"})
        path = self.path
        if mode.get("mode") == "timeout":
            log({"service": path, "mode": "timeout"})
            time.sleep(float(mode.get("seconds", 30)))
            self.close_connection = True
            return
        drop = False
        if "NFeAutorizacao4" in path:
            out, key, cstat, authorised = autorizacao(body, mode)
            out = '<retEnviNFe versao="4.00" xmlns="%s">%s</retEnviNFe>' % (NS, out)
            service = "NFeAutorizacao4"
            drop = mode.get("mode") == "drop" and authorised
        elif "NFeConsultaProtocolo4" in path:
            out, key, cstat = consulta(body)
            out = '<retConsSitNFe versao="4.00" xmlns="%s">%s</retConsSitNFe>' % (NS, out)
            service = "NFeConsultaProtocolo4"
        elif "NFeStatusServico4" in path:
            key, cstat = "", 107
            out = ('<retConsStatServ versao="4.00" xmlns="%s"><tpAmb>2</tpAmb><verAplic>MOCK-1.0</verAplic>'
                   '<cStat>107</cStat><xMotivo>Serviço em Operação</xMotivo><cUF>35</cUF><dhRecbto>%s</dhRecbto>'
                   '</retConsStatServ>' % (NS, now_text()))
            service = "NFeStatusServico4"
        elif "NFeRecepcaoEvento4" in path:
            out, key, cstat = evento(body)
            out = '<retEnvEvento versao="1.00" xmlns="%s">%s</retEnvEvento>' % (NS, out)
            service = "NFeRecepcaoEvento4"
        elif "NFeInutilizacao4" in path:
            out, key, cstat = inutilizacao(body)
            out = out.replace("<retInutNFe ", '<retInutNFe xmlns="%s" ' % NS, 1)
            service = "NFeInutilizacao4"
        else:
            self.send_error(404)
            return
        log({"service": service, "key": key, "cStat": cstat, "drop": drop})
        data = envelope(service, out).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if drop:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--ca", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--schema", default="")
    ARGS = p.parse_args()
    os.makedirs(ARGS.state, exist_ok=True)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(ARGS.cert, ARGS.key)
    ctx.load_verify_locations(ARGS.ca)
    ctx.verify_mode = ssl.CERT_REQUIRED
    httpd = Server(("127.0.0.1", ARGS.port), Handler)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    with open(state_path("port.tmp"), "w") as f:
        f.write(str(httpd.server_address[1]))
    os.replace(state_path("port.tmp"), state_path("port"))
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
