#!/usr/bin/env bash
# deps.sh - install what building, serving and testing fendra needs (Debian).
# Runs apt-get only for what is missing, so a second run is quick.
set -euo pipefail

pkgs=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
      dovecot-core dovecot-pop3d postfix lighttpd curl chromium faketime swaks
      hyperfine time mpop libgumbo-dev python3-html5lib tmux wamerican hunspell hunspell-en-us)
# Node.js may come from elsewhere than Debian; only ask for it when absent.
command -v node >/dev/null || pkgs+=(nodejs)
command -v npm >/dev/null || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "deps.sh: these packages are missing and need root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser tests drive Debian's chromium through playwright-core, never a
# downloaded browser.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$here/tests/e2e/node_modules/playwright-core" ] && command -v npm >/dev/null; then
  (cd "$here/tests/e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund \
     --silent >/dev/null 2>&1) || echo "deps.sh: playwright-core not installed" >&2
fi
