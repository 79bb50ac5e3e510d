// explore-bench.mjs: the study page's goals in headless Chromium, each browser a fresh one on 127.0.0.1:
//   far    from the click on Go to generation 10^9 shown (number, census, repeat and picture), on a page
//          whose rule file has just loaded, so that the repeat is found first: --runs fresh pages.
//   run    running Langton's table from generation 0 for --seconds at each pace: generations a second,
//          and the page's own animation frames meanwhile (their rate, and the longest gap between two).
//   size   the study page's files and its module, gzipped, and the viewer's beside them; with --before,
//          another build's site (the commit before the study page, say), whether each of the viewer's
//          files is byte for byte the same there.
//
// Usage: node bench/explore-bench.mjs --site build-web/site [--goal far|run|size|all] [--chromium PATH]
//                                     [--seconds 5] [--runs 9] [--before DIR]
// Needs playwright-core (bash scripts/build-web.sh installs it into tests/web/node_modules).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { benchOptions, chromium, startServer } from "./web-site.mjs";

const options = benchOptions("explore-bench.mjs", { seconds: "5", goal: "all", runs: "9", before: "" });
const goals = options.goal === "all" ? ["far", "run", "size"] : options.goal.split(",");

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function withPage(body) {
    const { server, url } = await startServer(options.site);
    const browser = await chromium.launch({ executablePath: options.chromium, headless: true,
                                            args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
    try {
        const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
        await page.goto(`${url}explore.html`);
        await page.waitForFunction(() => document.querySelectorAll("#census tbody tr").length === 10);
        return await body(page);
    } finally {
        await browser.close();
        server.close();
    }
}

// Milliseconds from the submit to the page showing the generation, settled.
const timeGoTo = (page, generation) => page.evaluate(generation => new Promise(resolve => {
    const shown = document.getElementById("generation");
    const start = performance.now();
    const observer = new MutationObserver(() => {
        if (shown.textContent === generation && document.getElementById("progress").hidden) {
            observer.disconnect();
            resolve(performance.now() - start);
        }
    });
    observer.observe(shown, { childList: true, characterData: true, subtree: true });
    document.getElementById("goto").value = generation;
    document.getElementById("goto-form").requestSubmit();
}), generation);

async function far() {
    const first = [], again = [], reloaded = [];
    for (let run = 0; run < Number(options.runs); ++run)
        await withPage(async page => {
            first.push(await timeGoTo(page, "1000000000"));
            again.push(await timeGoTo(page, "1000000001"));
            // The same table read again: the repeat is searched for anew, by a module the browser has
            // by now compiled fully.
            await page.click("#site-rules");
            await page.waitForFunction(() => document.getElementById("generation").textContent === "0");
            reloaded.push(await timeGoTo(page, "1000000000"));
        });
    const line = values => `median ${median(values).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms`;
    console.log(`far: generation 10^9 after the rule file loaded (${first.length} pages): ${line(first)}`);
    console.log(`far: then generation 10^9 + 1: ${line(again)}`);
    console.log(`far: generation 10^9 after the same rule file is read again: ${line(reloaded)}`);
}

async function run() {
    const seconds = Number(options.seconds);
    for (const pace of ["1", "20", "most"])
        await withPage(async page => {
            await page.selectOption("#pace", pace);
            const result = await page.evaluate(seconds => new Promise(resolve => {
                const shown = document.getElementById("generation");
                let frames = 0, longest = 0, last = 0, begin = 0, from = 0;
                const tick = now => {
                    if (last)
                        longest = Math.max(longest, now - last);
                    last = now;
                    frames += 1;
                    if (now - begin < seconds * 1000)
                        requestAnimationFrame(tick);
                    else {
                        const generations = Number(shown.textContent) - from;
                        document.getElementById("run").click();
                        resolve({ generations: generations / ((now - begin) / 1000), fps: frames / ((now - begin) / 1000), longest });
                    }
                };
                document.getElementById("run").click();
                // Counted from the first frame after the run began.
                setTimeout(() => requestAnimationFrame(now => {
                    begin = last = now;
                    from = Number(shown.textContent);
                    requestAnimationFrame(tick);
                }), 500);
            }), seconds);
            console.log(`run: pace ${pace === "most" ? "as many as a frame allows" : `${pace} a frame`}: `
                        + `${Math.round(result.generations)} generations/s, the page at ${result.fps.toFixed(1)} frames/s, `
                        + `longest frame ${result.longest.toFixed(1)} ms`);
        });
}

function size() {
    const gzipped = name => gzipSync(readFileSync(join(options.site, name)), { level: 9 }).length;
    const total = names => names.reduce((sum, name) => sum + gzipped(name), 0);
    const study = ["explore.html", "explore.css", "explore.js", "explore-engine.js", "explore-engine.wasm"];
    for (const name of study)
        console.log(`size: ${name} ${gzipped(name)} bytes gzipped`);
    console.log(`size: the study page's code and module: ${total(study)} bytes gzipped (goal: 81920)`);
    const viewer = ["index.html", "page.css", "page.js", "start.js", "langton.js", "langton.wasm"];
    console.log(`size: the viewer's page, for reference: ${total(viewer)} bytes gzipped`);
    if (options.before)
        for (const name of viewer) {
            const [now, then] = [options.site, options.before].map(site => readFileSync(join(site, name)));
            console.log(`size: the viewer's ${name}: ${now.equals(then) ? "the same bytes as" : `${now.length} bytes against`}`
                        + ` ${then.length} in ${options.before}`);
        }
}

for (const goal of goals)
    await { far, run, size }[goal]();
