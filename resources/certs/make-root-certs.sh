#!/usr/bin/env bash
# Makes the demo root and intermediate certificates of the certificate item that the test PKI
# (tests/fixtures/pki) does not have: every name of root-certs.list but root.der and operation-ca01.der,
# which are copies of the test PKI's "Root CA" and "Operation CA01". Only the certificates are kept.
# The outputs are committed; the build does not run this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ca.cnf" <<'CNF'
[ca]
default_ca = local
[local]
database = $ENV::CADIR/index.txt
new_certs_dir = $ENV::CADIR
serial = $ENV::CADIR/serial
policy = anything
unique_subject = no
copy_extensions = none
[anything]
countryName = optional
organizationName = optional
commonName = supplied
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF

# issue <file name> <common name> <issuer file name or "self"> <rsa|sm2>
issue() {
  local name=$1 cn=$2 issuer=$3 type=$4
  local dir=$work/$name; mkdir -p "$dir"; touch "$dir/index.txt"; echo 01 >"$dir/serial"
  local sigopt=() vfyopt=() md=sha256
  if [ "$type" = sm2 ]; then
    openssl genpkey -algorithm SM2 -out "$work/$name.key" 2>/dev/null
    sigopt=(-sigopt distid:0103206273620427)
    vfyopt=(-vfyopt distid:0103206273620427)
    md=sm3
  else
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/$name.key" 2>/dev/null
  fi
  openssl req -new -key "$work/$name.key" -subj "/C=CN/O=VRNQCA/CN=$cn" -out "$dir/req.csr" "${sigopt[@]}" 2>/dev/null
  local ca=(-selfsign -keyfile "$work/$name.key") cadir=$dir
  if [ "$issuer" != self ]; then
    ca=(-cert "$work/$issuer.pem" -keyfile "$work/$issuer.key")
    cadir=$work/$issuer
  fi
  CADIR=$cadir openssl ca -batch -notext -config "$work/ca.cnf" -extfile "$work/ca.cnf" -extensions ca_ext \
    -md "$md" "${sigopt[@]}" "${vfyopt[@]}" -startdate 20200101000000Z -enddate 20450101000000Z "${ca[@]}" \
    -in "$dir/req.csr" -out "$work/$name.pem" 2>/dev/null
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
