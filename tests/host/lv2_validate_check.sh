#!/usr/bin/env bash
# The built bundle's description, every .ttl of it, passes Debian's lv2_validate against the
# installed LV2 schemas without an error.
# Usage: lv2_validate_check.sh BUNDLE_DIR
set -euo pipefail
bundle=$1
command -v sord_validate >/dev/null || { echo "FAIL: sord_validate missing (Debian package sordi)"; exit 1; }
out=$(lv2_validate "$bundle"/*.ttl 2>&1) || true
summary=$(grep -E '^Found [0-9]+ errors' <<<"$out" || true)
if [ -z "$summary" ] || ! grep -q '^Found 0 errors' <<<"$summary"; then
    echo "$out" | grep -v '^Skipping file' | head -80
    echo "FAIL: ${summary:-lv2_validate printed no summary}"
    exit 1
fi
echo "lv2_validate: $summary"
