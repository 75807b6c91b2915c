#!/usr/bin/env bash
# Makes the demo root and intermediate certificates of the certificate check that the test PKI
# (tests/fixtures/pki) does not have: every file of root-certs.list but root.der and operation-ca01.der,
# which are copies of the test PKI's "Root CA" and "Operation CA01". Only the certificates are kept.
# The outputs are committed; the build does not run this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' \
  >"$work/ca.ext"

# issue <file name> <common name> <issuer file name or "self"> <rsa|sm2>
issue() {
  local name=$1 cn=$2 issuer=$3 type=$4 key=$work/$1.key
  local sign=(-sha256) verify=()
  if [ "$type" = sm2 ]; then
    openssl genpkey -algorithm SM2 -out "$key" 2>/dev/null
    sign=(-sm3 -sigopt distid:0103206273620427)
    verify=(-vfyopt distid:0103206273620427)
  else
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$key" 2>/dev/null
  fi
  local subject="/C=CN/O=VRNQCA/CN=$cn"
  if [ "$issuer" = self ]; then
    openssl req -x509 -new -key "$key" -subj "$subject" "${sign[@]}" -days 9000 -extensions ext \
      -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[ext]\n'; cat "$work/ca.ext") -out "$work/$name.pem"
  else
    openssl req -new -key "$key" -subj "$subject" "${sign[@]}" -out "$work/$name.csr"
    openssl x509 -req -in "$work/$name.csr" -CA "$work/$issuer.pem" -CAkey "$work/$issuer.key" -CAcreateserial \
      "${sign[@]}" "${verify[@]}" -days 9000 -extfile "$work/ca.ext" \
      -out "$work/$name.pem" 2>/dev/null
  fi
  openssl x509 -in "$work/$name.pem" -outform DER -out "$here/$name.der"
}

issue vrnqrootca "VRNQrootCA" self rsa
issue caroot-rsa-1 "caroot_rsa_1" self rsa
issue root-ca-test-rsa "Root CA Test" self rsa
issue root-ca-test-sm2 "Root CA Test" self sm2
issue sm2root-ca "SM2Root CA" self sm2
issue vrnq "VRNQ" vrnqrootca rsa
issue cayw-rsa-2 "cayw_rsa_2" caroot-rsa-1 rsa
issue operation-ca01-test "Operation CA01 Test" root-ca-test-rsa rsa
issue sm2operation-ca01-test "SM2Operation CA01 Test" root-ca-test-sm2 sm2
issue sm2operation-ca01 "SM2Operation CA01" sm2root-ca sm2
