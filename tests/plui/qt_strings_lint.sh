#!/usr/bin/env bash
# Fails when project sources hand narrow texts to Qt directly: GBK bytes
# through QString::fromUtf8 or fromLocal8Bit are garbled, and tr() would do
# the same. Texts reach Qt through pl::ui::Q and FromQ only.
set -euo pipefail
cd "$(dirname "$0")/../.."
pattern='QString::fromUtf8\("|fromLocal8Bit\(|(^|[^A-Za-z0-9_:.>])tr\("'
hits=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" \
  app platform rzutils rzembedded report brisko peerdock tools tests bench 2>/dev/null || true)
if [ -n "$hits" ]; then
  echo "narrow texts handed to Qt directly (use pl::ui::Q):"
  echo "$hits"
  exit 1
fi
