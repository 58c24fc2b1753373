#!/usr/bin/env bash
# Makes the certificates the simulators and the tests use, into the folder $1:
#   ca.crt / ca.key            the test CA that tests trust
#   server.crt / server.key    server certificate signed by the test CA for the
#                              simulator hosts (qiv-site.test, qiv-vendor.test,
#                              localhost, 127.0.0.1)
#   rogue_ca.crt               a CA nobody trusts
#   rogue_server.crt / .key    the same names, signed by the rogue CA
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
san="subjectAltName=DNS:qiv-site.test,DNS:*.qiv-site.test,DNS:qiv-vendor.test,DNS:localhost,IP:127.0.0.1"

make_ca() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 3650 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_server() { # name ca
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=qiv-site.test" 2>/dev/null
  printf '%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' "$san" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -out "$1.crt" \
    -days 3650 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
make_ca ca "QIV Test CA"
make_server server ca
make_ca rogue_ca "QIV Rogue CA"
make_server rogue_server rogue_ca
chmod 600 ./*.key
echo "test certificates in $out"
