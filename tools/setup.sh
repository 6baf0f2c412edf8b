#!/usr/bin/env bash
# Installs everything the build, the application and the tests need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git clang libclang-rt-14-dev
    juce-modules-source
    # Platform workaround: the framework's web view (Debian's JUCE 7.0.5) opens the unversioned
    # libgtk-3.so and libwebkit2gtk-4.0.so at run time, which only these -dev packages provide;
    # without them the editor is a blank rectangle. No longer needed when it opens the versioned
    # names (app.window then passes with only the runtime packages).
    libgtk-3-dev libwebkit2gtk-4.0-dev libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxext-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libexpat1-dev
    xvfb xauth x11-utils imagemagick zip unzip python3
    python3-fonttools python3-brotli libxtst-dev
    python3-numpy python3-pil
    chromium
    jackd2 xdotool
    tesseract-ocr tesseract-ocr-eng
)
# The machine may carry its own Node.js; Debian's would conflict with it.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # jackd2 asks whether to enable realtime priority; the tests run it without.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page tests drive Debian's chromium through playwright-core; never let npm fetch a browser.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/tests/web/package.json" ] && { [ ! -d "$here/tests/web/node_modules/playwright-core" ] || [ ! -d "$here/tests/web/node_modules/eslint" ]; }; then
    (cd "$here/tests/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
# The editor's fonts are cut from open font packages; their install scripts (telemetry) never run.
if [ ! -d "$here/tools/fonts/node_modules/@fontsource-variable/archivo" ] ||
    [ ! -d "$here/tools/fonts/node_modules/@ibm/plex-mono" ]; then
    (cd "$here/tools/fonts" && IBM_TELEMETRY_DISABLED=true npm ci --ignore-scripts --no-audit --no-fund)
fi
