#!/usr/bin/env bash
# Builds the browser version with emscripten (in build-web/), runs its tests: the platform-free suite
# under node and the page in headless Chromium, against a native langton-sim built in
# build-web/native/. Leaves build-web/site/, which any static web server serves as it is (the viewer's
# page, index.html, and the study page, explore.html), and the screenshots build-web/web-page.png and
# build-web/explore-*.png; LANGTON_UPDATE_SCREENSHOT=1 writes web-page.png, explore-default.png and
# explore-zoomed.png to docs/, the README's pictures, instead. Fails if anything fails. LANGTON_JOBS sets the parallel jobs (default:
# every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/deps.sh web
folder=build-web
jobs=${LANGTON_JOBS:-$(nproc)}
screenshot=$folder/web-page.png
[ "${LANGTON_UPDATE_SCREENSHOT:-}" != 1 ] || screenshot=docs/web-page.png
# emcc's JavaScript tools find Debian's acorn there, whichever node runs them.
export NODE_PATH=/usr/share/nodejs

# playwright-core alone, as the lock file fixes it; it downloads no browser.
installed=$(node -p 'require("./tests/web/node_modules/playwright-core/package.json").version' 2>/dev/null || true)
locked=$(node -p 'require("./tests/web/package-lock.json").packages["node_modules/playwright-core"].version')
if [ "$installed" != "$locked" ]; then
    step "npm ci: playwright-core $locked from the npm registry" \
        env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund
fi
step "configuring $folder/native/" cmake -S . -B "$folder/native" -DCMAKE_BUILD_TYPE=Release \
    -DLANGTON_TESTS=OFF -DLANGTON_BENCHMARKS=OFF -DLANGTON_TOOLS=ON
step "building $folder/native/langton-sim ($jobs jobs)" cmake --build "$folder/native" -j "$jobs" --target langton-sim
chromium_path=${LANGTON_CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
step "configuring $folder/" emcmake cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release \
    -DLANGTON_NATIVE_SIM="$PWD/$folder/native/langton-sim" -DLANGTON_CHROMIUM="$chromium_path"
step "building $folder/ ($jobs jobs)" cmake --build "$folder" -j "$jobs"
step "testing $folder/ in node and Chromium ($jobs at a time)" \
    ctest --test-dir "$folder" --output-on-failure -j "$jobs"

node tests/web/page_test.mjs Screenshot --site "$folder/site" --sim "$folder/native/langton-sim" \
    --chromium "$chromium_path" --out "$screenshot"
echo "The page's picture: $screenshot"
node tests/web/explore_test.mjs Screenshots --site "$folder/site" --sim "$folder/native/langton-sim" \
    --chromium "$chromium_path" --out "$folder"
if [ "${LANGTON_UPDATE_SCREENSHOT:-}" = 1 ]; then
    cp "$folder/explore-default.png" "$folder/explore-zoomed.png" docs/
fi
echo "The study page's pictures: $folder/explore-*.png"
for file in "$folder"/site/*; do
    printf '%8d bytes, %7d gzipped  %s\n' "$(stat -c %s "$file")" "$(gzip -9c "$file" | wc -c)" "$file"
done
echo "The pages: $folder/site (python3 -m http.server --bind 127.0.0.1 -d $folder/site; explore.html is the study page)"
