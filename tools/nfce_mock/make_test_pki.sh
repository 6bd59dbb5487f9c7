#!/usr/bin/env bash
# Creates a throw-away CA, a server certificate for 127.0.0.1/localhost and a
# client (company) certificate as PEM and PKCS#12, for the local NFC-e service.
# Usage: make_test_pki.sh <folder> [p12-password]
set -euo pipefail
dir=$1
pass=${2:-1234}
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Mercalo Test CA"
cat > server.ext <<X
subjectAltName=IP:127.0.0.1,DNS:localhost
X
q openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
q openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 -extfile server.ext
q openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj "/CN=EMPRESA TESTE:11222333000181"
q openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 30
q openssl pkcs12 -export -inkey client.key -in client.pem -out client.p12 -passout "pass:$pass"
chmod 600 ./*.key client.p12
