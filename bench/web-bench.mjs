// web-bench.mjs: the figures of the browser build, side by side in one run, in headless Chromium:
//   - the program's own work per frame with a busy field: the step, the render pass and the copy as the
//     module times them, the put, and all of it as the page sees it (with ASYNCIFY's rewind and the
//     hooks' own calls),
//   - the browser's whole CPU per frame, against an idle page that only runs an animation-frame loop, and
//     against the least a changing canvas costs: a page like the program's that puts one pixel a frame,
//   - the .wasm and .js gzipped,
//   - the time from navigation to the first frame on the canvas, served on 127.0.0.1.
//
// Usage: node bench/web-bench.mjs --site build-web/site [--chromium PATH] [--seconds 10]
// Needs playwright-core (bash scripts/build-web.sh installs it into tests/web/node_modules).
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { execSync } from "node:child_process";
import { benchOptions, chromium, startServer } from "./web-site.mjs";

const options = benchOptions("web-bench.mjs", { seconds: "10" });
const seconds = Number(options.seconds);

// The busy field: from this frame on, the colony covers much of the field and grows at many places.
const BusyFrom = 1500;

const IdlePage = `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body>
<script>let frames = 0; (function tick() { frames += 1; requestAnimationFrame(tick); })();
globalThis.idleFrames = () => frames;</script></body></html>`;

// The program's page less the program: the same canvas and button, one pixel put at each animation frame,
// alternately black and white, so that the browser composites a changed canvas every frame.
const OnePixelPage = `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>body { margin: 0; } #window { display: flex; align-items: flex-start; gap: 8px; }
#screen { display: block; width: 640px; height: 480px; image-rendering: pixelated; background: #000; }</style>
</head><body><div id="window"><canvas id="screen" width="640" height="480"></canvas><button>Close</button></div>
<script>const context = document.getElementById("screen").getContext("2d", { alpha: false });
const pixel = new ImageData(1, 1); let frames = 0;
(function tick() { frames += 1; pixel.data.fill(frames % 2 ? 255 : 0); pixel.data[3] = 255;
  context.putImageData(pixel, 320, 240); requestAnimationFrame(tick); })();
globalThis.idleFrames = () => frames;</script></body></html>`;

// The browser this script started: its child process whose name begins so.
function browserPid() {
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
            const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
            if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === process.pid && name.startsWith("chrom"))
                return Number(entry);
        } catch { /* ended meanwhile */ }
    }
    throw new Error("the browser's process was not found");
}

// Nanoseconds on a CPU of every thread of the browser and of every process it started.
function browserCpuNanoseconds(rootPid) {
    const parents = new Map();
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
            parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
        } catch { /* ended meanwhile */ }
    }
    const tree = new Set([rootPid]);
    for (let grown = true; grown;) {
        grown = false;
        for (const [pid, parent] of parents)
            if (tree.has(parent) && !tree.has(pid)) {
                tree.add(pid);
                grown = true;
            }
    }
    let total = 0;
    for (const pid of tree) {
        let tasks = [];
        try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
        for (const task of tasks) {
            try { total += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, "latin1").split(" ")[0]); } catch { /* ended */ }
        }
    }
    return total;
}

function installHooks(busyFrom) {
    const hooks = {
        shown: 0, before: [], after: [], put: [], inside: [], firstFrame: null,
        beforeFrame(workMilliseconds) {
            if (this.shown >= busyFrom) {
                this.before.push(performance.now());
                this.inside.push(workMilliseconds);
            }
        },
        afterFrame(putMilliseconds) {
            this.shown += 1;
            if (this.firstFrame === null) this.firstFrame = performance.now();
            if (this.shown >= busyFrom) {
                this.after.push(performance.now());
                this.put.push(putMilliseconds);
            }
        },
    };
    globalThis.langtonTestHooks = hooks;
}

async function measureCpu(browserPid, page, countFrames) {
    const frames0 = await countFrames();
    const cpu0 = browserCpuNanoseconds(browserPid);
    await page.waitForTimeout(seconds * 1000);
    const cpu1 = browserCpuNanoseconds(browserPid);
    const frames1 = await countFrames();
    return { frames: frames1 - frames0, cpuMsPerFrame: (cpu1 - cpu0) / 1e6 / (frames1 - frames0) };
}

const launchOptions = {
    executablePath: options.chromium, headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
};
const { server, url } = await startServer(options.site, { "/idle.html": IdlePage, "/one-pixel.html": OnePixelPage });
const figures = {};
try {
    // The idle page, the one-pixel page and the program, each alone in a browser of its own.
    for (const [name, file] of [["idle", "idle.html"], ["onePixel", "one-pixel.html"]]) {
        const browser = await chromium.launch(launchOptions);
        const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
        await page.goto(url + file);
        await page.waitForTimeout(2000);
        figures[name] = await measureCpu(browserPid(), page, () => page.evaluate(() => globalThis.idleFrames()));
        await browser.close();
    }
    {
        const browser = await chromium.launch(launchOptions);
        const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
        await page.addInitScript(installHooks, BusyFrom);
        await page.goto(url);
        await page.waitForFunction(from => globalThis.langtonTestHooks.shown >= from + 60, BusyFrom,
                                   { timeout: 120000, polling: 500 });
        const hooksShown = () => page.evaluate(() => globalThis.langtonTestHooks.shown);
        figures.program = await measureCpu(browserPid(), page, hooksShown);
        const work = await page.evaluate(() => {
            const { before, after, put, inside } = globalThis.langtonTestHooks;
            const frames = [];
            // A frame's work: from the end of the put before it to the start of its wait, and its own
            // put. after[i] and put[i] are of frame BusyFrom + i, before[i] of the frame after it.
            for (let index = 0; index < before.length && index + 1 < put.length; ++index)
                frames.push(before[index] - after[index] + put[index + 1]);
            frames.sort((a, b) => a - b);
            const mean = frames.reduce((sum, value) => sum + value, 0) / frames.length;
            const average = values => values.reduce((sum, value) => sum + value, 0) / values.length;
            return { frames: frames.length, mean, median: frames[frames.length >> 1],
                     p90: frames[Math.floor(frames.length * 0.9)], putMean: average(put), insideMean: average(inside) };
        });
        figures.work = work;
        await browser.close();
    }
    // First frames: a fresh browser for each navigation, so that nothing is cached or compiled already.
    const firsts = [];
    for (let run = 0; run < 7; ++run) {
        const browser = await chromium.launch(launchOptions);
        const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
        await page.addInitScript(installHooks, 1e9);
        await page.goto(url);
        await page.waitForFunction(() => globalThis.langtonTestHooks.firstFrame !== null);
        firsts.push(await page.evaluate(() => globalThis.langtonTestHooks.firstFrame));
        await browser.close();
    }
    firsts.sort((a, b) => a - b);
    figures.firstFrame = { median: firsts[firsts.length >> 1], min: firsts[0], max: firsts[firsts.length - 1] };
} finally {
    server.close();
}

const gzipped = name => gzipSync(readFileSync(join(options.site, name)), { level: 9 }).length;
const sizes = { js: gzipped("langton.js"), wasm: gzipped("langton.wasm") };

const ratio = figures.program.cpuMsPerFrame / figures.idle.cpuMsPerFrame;
const line = (figure, value, goal) => console.log(`| ${figure} | ${value} | ${goal} |`);
console.log(`Chromium ${execSync(`${options.chromium} --version 2>/dev/null`).toString().trim()}, ${seconds} s per CPU figure`);
console.log("| figure | measured | goal |\n|---|---|---|");
line(`step + pass + copy per frame, field busy (frames ${BusyFrom}+, ${figures.work.frames} frames)`,
     `${figures.work.insideMean.toFixed(3)} ms in the module, + ${figures.work.putMean.toFixed(3)} put; with the page's glue ${figures.work.mean.toFixed(3)} mean, ${figures.work.median.toFixed(3)} median, ${figures.work.p90.toFixed(3)} p90`,
     "<= 0.15 ms");
line("browser's whole CPU per frame, program vs idle rAF page",
     `${figures.program.cpuMsPerFrame.toFixed(2)} vs ${figures.idle.cpuMsPerFrame.toFixed(2)} ms (${ratio.toFixed(2)}x; ${figures.program.frames} and ${figures.idle.frames} frames)`,
     "<= 1.6x");
line("browser's whole CPU per frame, a page that puts one pixel of a like canvas a frame, vs the idle page",
     `${figures.onePixel.cpuMsPerFrame.toFixed(2)} ms (${(figures.onePixel.cpuMsPerFrame / figures.idle.cpuMsPerFrame).toFixed(2)}x; ${figures.onePixel.frames} frames)`,
     "");
line(".wasm + .js, gzipped", `${((sizes.wasm + sizes.js) / 1000).toFixed(1)} kB (${sizes.wasm} + ${sizes.js} bytes)`, "<= 40 kB");
line("first frame after navigation, 127.0.0.1 (7 fresh browsers)",
     `${figures.firstFrame.median.toFixed(0)} ms median (${figures.firstFrame.min.toFixed(0)}-${figures.firstFrame.max.toFixed(0)})`, "<= 100 ms");
