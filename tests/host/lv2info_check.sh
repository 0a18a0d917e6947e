#!/usr/bin/env bash
# Debian's LV2 reader (lilv's lv2info) reads the built bundle without a complaint and sees
# our URI, name, maker address, audio ports, bypass port and thirteen parameters.
# Usage: lv2info_check.sh BUNDLE_DIR URI
set -euo pipefail
bundle=$1 uri=$2
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# lv2info needs an absolute search path (a relative one crashes it).
out=$(LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" lv2info "$uri" 2>"$errors")
fail() { echo "FAIL: $*"; echo "$out" | head -40; exit 1; }

[ -s "$errors" ] && { cat "$errors"; fail "lv2info wrote errors"; }
grep -q "^$uri\$" <<<"$out" || fail "URI not listed"
grep -Eq 'Name: +Torvane Demo$' <<<"$out" || fail "name"
grep -Eq 'Author Email: +mailto:support@bellwick.example$' <<<"$out" || fail "maker's address"
[ "$(grep -c 'lv2core#AudioPort' <<<"$out")" -eq 4 ] || fail "four audio ports"
grep -Eq 'Designation: +http://lv2plug.in/ns/lv2core#enabled' <<<"$out" || fail "bypass (enabled) port"
[ "$(grep -c 'a lv2:Parameter' "$bundle/dsp.ttl")" -eq 13 ] || fail "thirteen parameters"
echo "lv2info: clean, 4 audio ports, bypass port, 13 parameters"
