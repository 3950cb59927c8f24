#!/usr/bin/env bash
# Signs a Windows exe in place with osslsigncode (Authenticode, SHA-256), from the certificate and
# key in PARKANCHOR_SIGN_PFX (a PKCS#12 file) and its password in PARKANCHOR_SIGN_PASS. The password
# goes through a pipe, never on a command line.
#   scripts/sign.sh path/to/parkanchor.exe
set -euo pipefail

exe=${1:?usage: scripts/sign.sh EXE}
: "${PARKANCHOR_SIGN_PFX:?PARKANCHOR_SIGN_PFX names no certificate}"
[ -f "$PARKANCHOR_SIGN_PFX" ] || { echo "sign: no such file: $PARKANCHOR_SIGN_PFX" >&2; exit 1; }

# osslsigncode will not overwrite a file: it writes into a fresh folder beside the exe.
source "$(dirname "$0")/lib/cleanup.sh"
work=$(mktemp -d "$(dirname "$exe")/sign.XXXXXX")
cleanup_rm "$work"
signed=$work/$(basename "$exe")
# The pipe is named /dev/stdin, not "-": Debian 12's osslsigncode (2.5) takes "-" for a file of
# that name and fails.
printf '%s' "${PARKANCHOR_SIGN_PASS:-}" |
  osslsigncode sign -pkcs12 "$PARKANCHOR_SIGN_PFX" -readpass /dev/stdin -h sha256 -n Parkanchor \
    -in "$exe" -out "$signed" >/dev/null
chmod --reference="$exe" "$signed"
mv -f "$signed" "$exe"
echo "sign: signed $(basename "$exe") (SHA-256) with $(basename "$PARKANCHOR_SIGN_PFX")"
