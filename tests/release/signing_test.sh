#!/usr/bin/env bash
# The release's signing step (scripts/sign.sh) with a throw-away self-signed certificate: the signed
# exe verifies against that certificate and no other, uses SHA-256, refuses a wrong password, and
# with its signature removed is the unsigned build again, byte for byte.
#   signing_test.sh SOURCE_DIR EXE
set -euo pipefail
src=$(cd "$1" && pwd)
exe=$2
source "$(dirname "$0")/../../scripts/lib/cleanup.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/parkanchor-sign.XXXXXX")
cleanup_rm "$work"
cd "$work"

make_cert() {  # make_cert NAME: NAME.pem (certificate) and NAME.pfx (certificate and key)
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Parkanchor $1" \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -out "$1.pfx" -passout pass:throwaway-pass
}
make_cert test
make_cert stranger

failures=0
# shellcheck disable=SC2317  # called through check
not() { ! "$@"; }
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

cp "$exe" signed.exe
check "signs with its certificate and password" env PARKANCHOR_SIGN_PFX=test.pfx \
  PARKANCHOR_SIGN_PASS=throwaway-pass bash "$src/scripts/sign.sh" signed.exe
check "the exe changed when signed" not cmp -s "$exe" signed.exe
osslsigncode verify -in signed.exe -CAfile test.pem >verify.log 2>&1 || true
check "verifies against its certificate" grep -q "^Signature verification: ok" verify.log
check "digest is SHA-256" grep -q "^Message digest algorithm *: SHA256" verify.log
check "does not verify against another certificate" \
  not osslsigncode verify -in signed.exe -CAfile stranger.pem >/dev/null 2>&1

osslsigncode remove-signature -in signed.exe -out unsigned-again.exe >/dev/null
check "signature removed gives the unsigned build" cmp "$exe" unsigned-again.exe

cp "$exe" wrong-pass.exe
check "a wrong password is refused" not env PARKANCHOR_SIGN_PFX=test.pfx PARKANCHOR_SIGN_PASS=wrong \
  bash "$src/scripts/sign.sh" wrong-pass.exe 2>/dev/null
check "and leaves the exe unsigned" cmp "$exe" wrong-pass.exe
exit "$failures"
