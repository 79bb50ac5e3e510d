// web-profile.mjs: where the page's time goes with a busy field: V8's sampling profile of the thread that
// runs the program (the page's worker) in headless Chromium, from frame 1500 on, as milliseconds a frame
// for each function (wasm ones by name) and for the browser's own work on that thread ("(program)").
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

// The profiler of the thread that runs the program: the page's worker, reached through the browser's
// session, or the page itself when the program runs there.
async function programProfiler(page) {
    const session = await browser.newBrowserCDPSession();
    const { targetInfos } = await session.send("Target.getTargets");
    const worker = targetInfos.find(target => target.type === "worker"
                                                 && /\/(start|langton)\.js$/.test(target.url));
    if (!worker) {
        const own = await page.context().newCDPSession(page);
        return { name: "the page's thread", send: (method, params) => own.send(method, params) };
    }
    const { sessionId } = await session.send("Target.attachToTarget", { targetId: worker.targetId, flatten: false });
    let last = 0;
    const waiting = new Map();
    session.on("Target.receivedMessageFromTarget", ({ message }) => {
        const reply = JSON.parse(message);
        if (waiting.has(reply.id)) {
            waiting.get(reply.id)(reply.result);
            waiting.delete(reply.id);
        }
    });
    return {
        name: "the worker",
        send: (method, params = {}) => new Promise(resolve => {
            const id = ++last;
            waiting.set(id, resolve);
            session.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id, method, params }) });
        }),
    };
}

try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    // A program in a worker counts its own frames (presentedFrames); one on the page's thread is counted here.
    await page.addInitScript(() => { globalThis.langtonTestHooks = { shown: 0, afterFrame() { this.shown += 1; } }; });
    await page.goto(url);
    const shown = () => page.evaluate(() => {
        const hooks = globalThis.langtonTestHooks;
        return hooks.presentedFrames ? hooks.presentedFrames() : hooks.shown;
    });
    while (await shown() < 1500)
        await page.waitForTimeout(200);
    const profiler = await programProfiler(page);
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.setSamplingInterval", { interval: 25 });
    const first = await shown();
    await profiler.send("Profiler.start");
    await page.waitForTimeout(Number(options.seconds) * 1000);
    const { profile } = await profiler.send("Profiler.stop");
    const frames = await shown() - first;
    const nodes = new Map(profile.nodes.map(node => [node.id, node]));
    const self = new Map();
    profile.samples.forEach((id, index) => {
        const frame = nodes.get(id).callFrame;
        const name = frame.functionName || `(anonymous, ${frame.url.split("/").pop()})`;
        self.set(name, (self.get(name) || 0) + (profile.timeDeltas[index + 1] || 0));
    });
    console.log(`${frames} frames, profiled on ${profiler.name}; milliseconds a frame, own time:`);
    for (const [name, microseconds] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20))
        console.log(`${(microseconds / 1000 / frames).toFixed(3).padStart(8)}  ${name.slice(0, 100)}`);
} finally {
    await browser.close();
    server.close();
}
