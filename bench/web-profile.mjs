// web-profile.mjs: where the page's time goes with a busy field: V8's sampling profile of the program's
// page in headless Chromium, from frame 1500 on, as milliseconds a frame for each function (wasm ones by
// name) and for the browser's own work on the page's thread ("(program)").
//
// The wasm functions have names only in a build that keeps them:
//   NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-web-profile -DLANGTON_TESTS=OFF \
//       -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
//   cmake --build build-web-profile -j 6 --target langton
//   node bench/web-profile.mjs --site build-web-profile/site [--chromium PATH] [--seconds 8]
// Note that the optimizer inlines every function with one caller, so in the build as shipped the step,
// the pass and the present show as main; in the profile build they are kept apart only when
// -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=20 is added to the link flags too.
import { benchOptions, chromium, startServer } from "./web-site.mjs";

const options = benchOptions("web-profile.mjs", { seconds: "8" });
const { server, url } = await startServer(options.site);
const browser = await chromium.launch({ executablePath: options.chromium, headless: true,
                                        args: ["--disable-gpu", "--disable-quic", "--no-first-run"] });
try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    await page.addInitScript(() => { globalThis.langtonTestHooks = { shown: 0, afterFrame() { this.shown += 1; } }; });
    await page.goto(url);
    await page.waitForFunction(() => globalThis.langtonTestHooks.shown >= 1500, null, { timeout: 120000, polling: 200 });
    const session = await page.context().newCDPSession(page);
    await session.send("Profiler.enable");
    await session.send("Profiler.setSamplingInterval", { interval: 25 });
    const shown = () => page.evaluate(() => globalThis.langtonTestHooks.shown);
    const first = await shown();
    await session.send("Profiler.start");
    await page.waitForTimeout(Number(options.seconds) * 1000);
    const { profile } = await session.send("Profiler.stop");
    const frames = await shown() - first;
    const nodes = new Map(profile.nodes.map(node => [node.id, node]));
    const self = new Map();
    profile.samples.forEach((id, index) => {
        const frame = nodes.get(id).callFrame;
        const name = frame.functionName || `(anonymous, ${frame.url.split("/").pop()})`;
        self.set(name, (self.get(name) || 0) + (profile.timeDeltas[index + 1] || 0));
    });
    console.log(`${frames} frames; milliseconds a frame, own time:`);
    for (const [name, microseconds] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20))
        console.log(`${(microseconds / 1000 / frames).toFixed(3).padStart(8)}  ${name.slice(0, 100)}`);
} finally {
    await browser.close();
    server.close();
}
