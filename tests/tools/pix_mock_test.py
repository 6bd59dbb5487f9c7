#!/usr/bin/env python3
"""The local PIX provider behaves as the counter's tests assume: if it drifts,
those tests would pass or fail for the wrong reason."""
import base64
import http.client
import json
import os
import ssl
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MOCK = os.path.join(ROOT, "tools", "pix_mock", "pix_mock.py")
PKI = os.path.join(ROOT, "tools", "nfce_mock", "make_test_pki.sh")


def crc16(text):
    crc = 0xFFFF
    for byte in text.encode():
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return "%04X" % crc


class PixMockTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.pki = os.path.join(cls.tmp.name, "pki")
        subprocess.run(["bash", PKI, cls.pki, "1234"], check=True)
        cls.state = os.path.join(cls.tmp.name, "state")
        cls.proc = subprocess.Popen([sys.executable, MOCK, "--state", cls.state,
                                     "--cert", os.path.join(cls.pki, "server.pem"),
                                     "--key", os.path.join(cls.pki, "server.key"),
                                     "--ca", os.path.join(cls.pki, "ca.pem")], stdout=subprocess.PIPE, text=True)
        # The mock prints its port once it listens; an empty line means it died first.
        line = cls.proc.stdout.readline()
        if not line.strip():
            raise RuntimeError("mock did not start")
        cls.port = int(line)
        cls.ctx = ssl.create_default_context(cafile=os.path.join(cls.pki, "ca.pem"))
        cls.ctx.load_cert_chain(os.path.join(cls.pki, "client.pem"), os.path.join(cls.pki, "client.key"))
        cls.token = cls.call("POST", "/oauth/token", raw="grant_type=client_credentials",
                             basic=("mercalo", "segredo-teste"))[1]["access_token"]

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait()
        cls.proc.stdout.close()
        cls.tmp.cleanup()

    @classmethod
    def call(cls, method, path, body=None, raw=None, basic=None, token=None, ctx=None):
        conn = http.client.HTTPSConnection("127.0.0.1", cls.port, context=ctx or cls.ctx, timeout=10)
        headers = {}
        if basic:
            headers["Authorization"] = "Basic " + base64.b64encode(("%s:%s" % basic).encode()).decode()
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        elif token is not False:
            headers["Authorization"] = "Bearer " + (token or cls.token)
        data = raw if raw is not None else (json.dumps(body) if body is not None else None)
        conn.request(method, path, body=data, headers=headers)
        resp = conn.getresponse()
        text = resp.read().decode()
        conn.close()
        return resp.status, (json.loads(text) if text else None)

    def mode(self, **kw):
        tmp = os.path.join(self.state, "mode.json.tmp")
        with open(tmp, "w") as f:
            json.dump(kw, f)
        os.replace(tmp, os.path.join(self.state, "mode.json"))

    def charge(self, txid, amount="10.50", expiry=300):
        return self.call("PUT", "/api/v2/cob/" + txid,
                         {"calendario": {"expiracao": expiry}, "valor": {"original": amount}, "chave": "loja@x.com"})

    def test_charge_payload_is_a_br_code_with_a_valid_crc(self):
        self.mode(pay="never")
        status, cob = self.charge("T" * 26 + "01")
        self.assertEqual(201, status)
        payload = cob["pixCopiaECola"]
        self.assertTrue(payload.startswith("000201010212"))
        self.assertIn("540510.50", payload)
        self.assertEqual(crc16(payload[:-4]), payload[-4:])

    def test_credentials_certificate_and_token_are_required(self):
        self.assertEqual(401, self.call("POST", "/oauth/token", raw="grant_type=client_credentials",
                                        basic=("mercalo", "errado"))[0])
        self.assertEqual(401, self.call("GET", "/api/v2/pix/x", token=False)[0])
        no_cert = ssl.create_default_context(cafile=os.path.join(self.pki, "ca.pem"))
        with self.assertRaises((ssl.SSLError, ConnectionError)):
            self.call("GET", "/api/v2/cob/" + "T" * 28, ctx=no_cert)

    def test_one_txid_is_one_charge(self):
        self.mode(pay="never")
        self.assertEqual(201, self.charge("T" * 26 + "02")[0])
        status, problem = self.charge("T" * 26 + "02", amount="99.00")
        self.assertEqual(400, status)
        self.assertTrue(problem["type"].endswith("CobOperacaoInvalida"))
        self.assertEqual("10.50", self.call("GET", "/api/v2/cob/" + "T" * 26 + "02")[1]["valor"]["original"])

    def test_payment_and_cancel_races(self):
        cases = [  # mode, PATCH status, then GET status, Pix listed for the txid
            ({"pay": "on_poll", "pay_on_poll": 2}, None, ["ATIVA", "CONCLUIDA"], 1),
            ({"pay": "after_cancel"}, 200, ["REMOVIDA_PELO_USUARIO_RECEBEDOR"], 1),
            ({"pay": "before_cancel"}, 400, ["CONCLUIDA"], 1),
            ({"pay": "never"}, 200, ["REMOVIDA_PELO_USUARIO_RECEBEDOR"], 0),
        ]
        for n, (mode, patch, reads, listed) in enumerate(cases):
            with self.subTest(mode=mode):
                txid = "R" * 26 + "%02d" % n
                self.mode(**mode)
                self.charge(txid)
                if patch is not None:
                    status, _ = self.call("PATCH", "/api/v2/cob/" + txid,
                                          {"status": "REMOVIDA_PELO_USUARIO_RECEBEDOR"})
                    self.assertEqual(patch, status)
                self.assertEqual(reads, [self.call("GET", "/api/v2/cob/" + txid)[1]["status"] for _ in reads])
                found = self.call("GET", "/api/v2/pix?inicio=2000-01-01T00:00:00Z&fim=2100-01-01T00:00:00Z"
                                  "&txid=" + txid)[1]
                self.assertEqual(listed, found["parametros"]["paginacao"]["quantidadeTotalDeItens"])

    def test_switches_fire_the_given_number_of_times(self):
        txid = "S" * 28
        self.mode(pay="never")
        self.charge(txid)
        self.mode(pay="never", fail5xx=1, drop=1)
        self.assertEqual(503, self.call("GET", "/api/v2/cob/" + txid)[0])
        with self.assertRaises((http.client.HTTPException, ConnectionError, ssl.SSLError)):
            self.call("GET", "/api/v2/cob/" + txid)
        self.assertEqual(200, self.call("GET", "/api/v2/cob/" + txid)[0])

    def test_refunds_are_idempotent_by_id_and_capped_at_the_pix(self):
        txid = "D" * 28
        self.mode(pay="now")
        self.charge(txid, amount="5.00")
        e2e = self.call("GET", "/api/v2/cob/" + txid)[1]["pix"][0]["endToEndId"]
        base = "/api/v2/pix/%s/devolucao/" % e2e
        self.assertEqual(201, self.call("PUT", base + "a1", {"valor": "3.00"})[0])
        self.assertEqual(200, self.call("PUT", base + "a1", {"valor": "3.00"})[0])
        self.assertEqual(400, self.call("PUT", base + "a2", {"valor": "2.01"})[0])
        self.assertEqual(201, self.call("PUT", base + "a3", {"valor": "2.00"})[0])
        self.assertEqual("DEVOLVIDO", self.call("GET", base + "a1")[1]["status"])

    def test_expired_tokens_are_refused_until_a_new_one(self):
        txid = "E" * 28
        self.mode(pay="never")
        self.charge(txid)
        subprocess.run([sys.executable, MOCK, "--state", self.state, "expire-tokens"], check=True)
        self.assertEqual(401, self.call("GET", "/api/v2/cob/" + txid)[0])
        type(self).token = self.call("POST", "/oauth/token", raw="grant_type=client_credentials",
                                     basic=("mercalo", "segredo-teste"))[1]["access_token"]
        self.assertEqual(200, self.call("GET", "/api/v2/cob/" + txid)[0])


if __name__ == "__main__":
    unittest.main()
