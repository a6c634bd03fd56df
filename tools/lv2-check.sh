#!/usr/bin/env bash
# Checks the built LV2 bundle: lilv finds it under its stable URI, and lv2_validate reports nothing
# beyond the known faults of JUCE's own .ttl generator (listed below with the reason each stays).
# Usage: tools/lv2-check.sh "<path to Tamo Synth 2.lv2>"
set -euo pipefail
bundle=$(realpath "${1:?bundle path}")
uri="urn:quenlabs:tamo-synth-2"

[[ -f "$bundle/manifest.ttl" ]] || { echo "no manifest.ttl in $bundle"; exit 1; }
grep -q "<$uri>" "$bundle/manifest.ttl" || { echo "manifest does not carry <$uri>"; exit 1; }

# lilv must find exactly our plug-in in the bundle's folder, with its name and binary.
info=$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri")
grep -q "Name: *Tamo Synth 2" <<<"$info" || { echo "lv2info does not know $uri:"; echo "$info"; exit 1; }
grep -q "Binary:.*libTamo%20Synth%202.so\|Binary:.*libTamo Synth 2.so" <<<"$info" \
    || { echo "lv2info shows no binary for $uri"; exit 1; }

# One line per error: message | subject | predicate | object. lv2_validate does not quote its
# arguments, so it gets names relative to the bundle (whose path has spaces).
report=$(cd "$bundle" && lv2_validate ./*.ttl 2>&1 || true)
errors=$(awk '/^error:/ { if (e != "") print e; e = $0; n = 0; next }
              e != "" && n < 3 && NF > 0 { gsub(/^ +/, ""); e = e " | " $0; n++; next }
              END { if (e != "") print e }' <<<"$report")

# Known and accepted, all written by JUCE's generator, none ours to change:
#  - doap:maintainer and doap:release on the plug-in, which the doap schema wants on a doap:Project;
#  - ui:noUserResize given as extension data and opts:interface as an optional feature of the UI;
#  - the program presets' state property <URI:Program>, which JUCE defines nowhere and labels nowhere.
known='doap#maintainer|doap#release|ui#noUserResize|options#interface|'"$uri"':Program'
unexpected=$(grep -Ev "$known" <<<"$errors" || true)

echo "lv2_validate: $(grep -c . <<<"$errors" || true) error(s), all from JUCE's generator unless listed below"
if [[ -n "$unexpected" ]]; then
    echo "Unexpected lv2_validate errors:"
    echo "$unexpected"
    exit 1
fi
