// web-bench.mjs: the figures of the browser build in headless Chromium, each goal one command that
// prints both sides, the build measured (--site) and, with --before, another build of the site beside
// it in the same run, each browser a fresh one on 127.0.0.1:
//   work   the module's own work per frame with a busy field (the step, the render pass, the poll
//          and making the changes opaque, as the module times them), cold: at the browser's animation
//          frames, between which its own work empties the caches; and hot: frames back to back, with
//          no browser work between them. Also the put, and all of it as the page sees it (ASYNCIFY's rewind and the hooks' calls).
//   cpu    the browser's whole CPU per frame (every thread of every process) against an idle page that
//          only runs an animation-frame loop; and, for reference, the least a changing canvas costs: a
//          page like the program's that puts one pixel a frame, from the main thread and from an
//          OffscreenCanvas in a worker. A page whose program runs in a worker is asked for its count of
//          frames now and then, so that no message goes between the threads at every frame.
//   first  the time from navigation to the first frame on the canvas, against the plainest page that
//          fetches the same rule file and then puts one frame on a like canvas (as the page's thread
//          hears of it: for a program in a worker, when its message comes).
//   size   the .wasm and .js gzipped.
//
// Usage: node bench/web-bench.mjs --site build-web/site [--before DIR] [--goal work|cpu|first|size|all]
//                                 [--chromium PATH] [--seconds 10] [--runs 7] [--rounds 2]
// Needs playwright-core (bash scripts/build-web.sh installs it into tests/web/node_modules). For the
// before side, build another commit's site into a folder outside the repository, e.g.
//   git worktree add /tmp/before COMMIT && (cd /tmp/before && bash scripts/build-web.sh)
//   node bench/web-bench.mjs --site build-web/site --before /tmp/before/build-web/site
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { execSync } from "node:child_process";
import { benchOptions, chromium, startServer } from "./web-site.mjs";

const options = benchOptions("web-bench.mjs", { seconds: "10", goal: "all", runs: "7", rounds: "2", before: "" });
const seconds = Number(options.seconds);
const goals = options.goal === "all" ? ["work", "cpu", "first", "size"] : options.goal.split(",");
const sites = [["after", options.site], ...(options.before ? [["before", options.before]] : [])];

// The busy field: from this frame on, the colony covers much of the field and grows at many places.
const BusyFrom = 1500;
const WorkFrames = 600;

const IdlePage = `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body>
<script>let frames = 0; (function tick() { frames += 1; requestAnimationFrame(tick); })();
globalThis.idleFrames = () => frames;</script></body></html>`;

const CanvasPage = body => `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>body { margin: 0; } #window { display: flex; align-items: flex-start; gap: 8px; }
#screen { display: block; width: 640px; height: 480px; image-rendering: pixelated; background: #000; }</style>
</head><body><div id="window"><canvas id="screen" width="640" height="480"></canvas><button>Close</button></div>
<script>${body}</script></body></html>`;

// The program's page less the program: the same canvas and button, one pixel put at each animation frame,
// alternately black and white, so that the browser composites a changed canvas every frame.
const OnePixel = `let frames = 0; const pixel = new ImageData(1, 1);
function tick() { frames += 1; pixel.data.fill(frames % 2 ? 255 : 0); pixel.data[3] = 255;
  context.putImageData(pixel, 320, 240); requestAnimationFrame(tick); }`;
const OnePixelPage = CanvasPage(`const context = document.getElementById("screen").getContext("2d", { alpha: false });
${OnePixel} tick(); globalThis.idleFrames = () => frames;`);
// The same from a worker, which draws on the canvas through an OffscreenCanvas.
const OnePixelWorkerPage = CanvasPage(`const offscreen = document.getElementById("screen").transferControlToOffscreen();
const source = \`let context = null; ${OnePixel.replace(/`/g, "\\`")}
onmessage = event => { if (event.data.canvas) { context = event.data.canvas.getContext("2d", { alpha: false }); tick(); }
  else postMessage(frames); };\`;
const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
worker.postMessage({ canvas: offscreen }, [offscreen]);
globalThis.idleFrames = () => new Promise(done => { worker.onmessage = event => done(event.data); worker.postMessage({}); });`);

// The plainest page that fetches the rule file and then shows a frame: the first frame's floor.
const PlainFirstFramePage = CanvasPage(`const context = document.getElementById("screen").getContext("2d", { alpha: false });
fetch("langton.txt", { cache: "no-store" }).then(response => response.text()).then(text => {
  requestAnimationFrame(() => {
    const image = new ImageData(640, 480); image.data.fill(255); image.data[0] = text.length & 255;
    context.putImageData(image, 0, 0);
    globalThis.langtonTestHooks.afterFrame(0);
  });
});`);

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

function installHooks({ busyFrom, hot }) {
    const hooks = {
        backToBackFrames: hot, // a program in a worker answers its own requests then (worker.js)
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

// Hooks that only count frames, or note the first: a program in a worker is then sent no hold at each
// frame, and one that the page's hooks can ask for its count (presentedFrames) sends nothing a frame.
function countingHooks(workerCounts) {
    const hooks = { shown: 0, firstFrame: null };
    if (!workerCounts)
        hooks.afterFrame = function () {
            this.shown += 1;
            if (this.firstFrame === null) this.firstFrame = performance.now();
        };
    globalThis.langtonTestHooks = hooks;
}
const framesShown = page => page.evaluate(() => {
    const hooks = globalThis.langtonTestHooks;
    return hooks.presentedFrames ? hooks.presentedFrames() : hooks.shown;
});
// Whether the site's program runs in a worker, which can count its frames itself.
const inWorker = site => ["index.html", "page.js"].some(name => {
    try {
        return readFileSync(join(site, name), "utf8").includes("transferControlToOffscreen");
    } catch {
        return false; // a site from before the page's script had a file of its own
    }
});

// Frames back to back: an animation-frame request is answered at once through a message, so that the
// browser does nothing between two frames but this page's own work.
function backToBackFrames() {
    const channel = new MessageChannel();
    const waiting = [];
    channel.port1.onmessage = () => waiting.shift()(performance.now());
    globalThis.requestAnimationFrame = callback => {
        waiting.push(callback);
        channel.port2.postMessage(0);
        return waiting.length;
    };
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

async function withPage(url, body, setup = async () => {}) {
    const browser = await chromium.launch(launchOptions);
    try {
        const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
        await setup(page);
        await page.goto(url);
        return await body(page);
    } finally {
        await browser.close();
    }
}

// The module's work in WorkFrames frames of the busy field.
async function measureWork(url, hot) {
    return withPage(url, async page => {
        await page.waitForFunction(until => globalThis.langtonTestHooks.shown >= until, BusyFrom + WorkFrames + 2,
                                   { timeout: 180000, polling: 200 });
        return page.evaluate(count => {
            const { before, after, put, inside } = globalThis.langtonTestHooks;
            const frames = [];
            // A frame's work: from the end of the put before it to the start of its wait, and its own
            // put. after[i] and put[i] are of frame BusyFrom + i, before[i] of the frame after it.
            for (let index = 0; index < count; ++index)
                frames.push(before[index] - after[index] + put[index + 1]);
            const average = values => values.reduce((sum, value) => sum + value, 0) / values.length;
            const sorted = [...frames].sort((a, b) => a - b);
            return { frames: frames.length, mean: average(frames), median: sorted[sorted.length >> 1],
                     putMean: average(put.slice(1, count + 1)), insideMean: average(inside.slice(0, count)),
                     insideMedian: [...inside.slice(0, count)].sort((a, b) => a - b)[count >> 1] };
        }, WorkFrames);
    }, async page => {
        if (hot)
            await page.addInitScript(backToBackFrames);
        await page.addInitScript(installHooks, { busyFrom: BusyFrom, hot });
    });
}

const servers = [];
const urls = {};
for (const [side, site] of sites) {
    const started = await startServer(site, { "/idle.html": IdlePage, "/one-pixel.html": OnePixelPage,
                                              "/one-pixel-worker.html": OnePixelWorkerPage,
                                              "/plain.html": PlainFirstFramePage });
    servers.push(started.server);
    urls[side] = started.url;
}
const chromiumVersion = execSync(`${options.chromium} --version 2>/dev/null`).toString().trim();
const line = (...cells) => console.log(`| ${cells.join(" | ")} |`);
const ms = value => value.toFixed(3);
console.log(`${chromiumVersion}; ${execSync("grep -m1 'model name' /proc/cpuinfo").toString().split(":")[1].trim()}`);
try {
    if (goals.includes("work")) {
        // Interleaved, so that a change in the machine's load falls on both sides alike.
        const results = {};
        for (let round = 0; round < Number(options.rounds); ++round)
            for (const [side] of sites)
                for (const hot of [false, true]) {
                    const result = await measureWork(urls[side], hot);
                    (results[`${side} ${hot ? "hot" : "cold"}`] ||= []).push(result);
                }
        console.log(`\nThe module's work per frame, frames ${BusyFrom} to ${BusyFrom + WorkFrames} (${options.rounds} browsers each, interleaved); goal: after cold <= half of before cold`);
        line("build, frames", "module: mean (median) ms", "put ms", "all the page sees, mean (median) ms");
        line("---", "---", "---", "---");
        const means = {};
        for (const [key, runs] of Object.entries(results)) {
            means[key] = runs.reduce((sum, run) => sum + run.insideMean, 0) / runs.length;
            line(key, runs.map(run => `${ms(run.insideMean)} (${ms(run.insideMedian)})`).join(", "),
                 runs.map(run => ms(run.putMean)).join(", "), runs.map(run => `${ms(run.mean)} (${ms(run.median)})`).join(", "));
        }
        if (means["before cold"])
            console.log(`after / before, module: cold ${(means["after cold"] / means["before cold"]).toFixed(2)}x, hot ${(means["after hot"] / means["before hot"]).toFixed(2)}x (goal cold <= 0.50x)`);
    }
    if (goals.includes("cpu")) {
        const figures = {};
        for (let round = 0; round < Number(options.rounds); ++round) {
            for (const [name, file] of [["idle page", "idle.html"], ["one pixel a frame", "one-pixel.html"],
                                        ["one pixel a frame from a worker", "one-pixel-worker.html"]])
                (figures[name] ||= []).push(await withPage(urls.after + file, async page => {
                    await page.waitForTimeout(2000);
                    return measureCpu(browserPid(), page, () => page.evaluate(() => globalThis.idleFrames()));
                }));
            for (const [side, site] of sites)
                (figures[`program, ${side}`] ||= []).push(await withPage(urls[side], async page => {
                    for (let tries = 0; await framesShown(page) < BusyFrom; ++tries) {
                        if (tries > 360)
                            throw new Error(`${side}: the program did not get to frame ${BusyFrom}`);
                        await page.waitForTimeout(500);
                    }
                    return measureCpu(browserPid(), page, () => framesShown(page));
                }, page => page.addInitScript(countingHooks, inWorker(site))));
        }
        const idle = figures["idle page"].reduce((sum, run) => sum + run.cpuMsPerFrame, 0) / figures["idle page"].length;
        console.log(`\nThe browser's whole CPU per frame, ${seconds} s each, ${options.rounds} rounds, interleaved; goal: the program <= 1.8x the idle page`);
        line("page", "ms a frame (frames)", "× the idle page");
        line("---", "---", "---");
        for (const [name, runs] of Object.entries(figures)) {
            const mean = runs.reduce((sum, run) => sum + run.cpuMsPerFrame, 0) / runs.length;
            line(name, runs.map(run => `${run.cpuMsPerFrame.toFixed(2)} (${run.frames})`).join(", "), `${(mean / idle).toFixed(2)}x`);
        }
    }
    if (goals.includes("first")) {
        // A fresh browser for each navigation, so that nothing is cached or compiled already.
        const pages = [["plain page fetching langton.txt", urls.after + "plain.html"], ...sites.map(([side]) => [`program, ${side}`, urls[side]])];
        const firsts = {};
        for (let run = 0; run < Number(options.runs); ++run)
            for (const [name, url] of pages)
                (firsts[name] ||= []).push(await withPage(url, async page => {
                    await page.waitForFunction(() => globalThis.langtonTestHooks.firstFrame !== null);
                    return page.evaluate(() => globalThis.langtonTestHooks.firstFrame);
                }, page => page.addInitScript(countingHooks, false)));
        console.log(`\nFirst frame after navigation, ms, ${options.runs} fresh browsers each, interleaved; goal: the program no later than the plain page`);
        line("page", "median", "range");
        line("---", "---", "---");
        for (const [name, values] of Object.entries(firsts)) {
            values.sort((a, b) => a - b);
            line(name, values[values.length >> 1].toFixed(0), `${values[0].toFixed(0)}-${values[values.length - 1].toFixed(0)}`);
        }
    }
    if (goals.includes("size")) {
        console.log("\n.wasm + .js, gzipped; goal <= 40 kB");
        for (const [side, site] of sites) {
            const gzipped = name => gzipSync(readFileSync(join(site, name)), { level: 9 }).length;
            const wasm = gzipped("langton.wasm"), js = gzipped("langton.js");
            console.log(`${side}: ${((wasm + js) / 1000).toFixed(1)} kB (${wasm} + ${js} bytes)`);
        }
    }
} finally {
    for (const server of servers)
        server.close();
}
