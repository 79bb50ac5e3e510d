// page_test.mjs: checks the page of the browser build in headless Chromium, driven by playwright-core
// (tests/web/package.json) and served by this script on 127.0.0.1 alone.
//
// Usage: node page_test.mjs CHECK --site DIR --sim LANGTON-SIM --chromium PATH
// The canvas is held to the pictures of the native langton-sim pixel for pixel. The test holds the
// program before chosen frames through hooks it injects; the page as shipped shows no such control.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { decodePng } from "./png.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, "package.json"))("playwright-core");

const Width = 640;
const Height = 480;

function parseArguments(argv) {
    const options = { check: argv[0] };
    for (let index = 1; index < argv.length; index += 2)
        options[argv[index].replace(/^--/, "")] = argv[index + 1];
    for (const name of ["check", "site", "sim", "chromium"])
        if (!options[name])
            throw new Error(`missing --${name}`);
    return options;
}

// --- the server -----------------------------------------------------------------------------------

const ContentTypes = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript",
                       ".wasm": "application/wasm" };

// Serves the site folder, with langton.txt as the check wants it: given text, 404 or a server error,
// or answered by ruleFile.respond itself (slow, stalled and huge bodies). setup.types gives other
// content types by extension (null: none at all), setup.missing files that are not there,
// setup.stalled files whose request is never answered, setup.bodies other bodies for files by name
// and setup.headers headers for every answer (a Content-Security-Policy, say).
async function startServer(site, ruleFile, setup = {}) {
    const requests = [];
    const server = createServer((request, response) => {
        const path = new URL(request.url, "http://127.0.0.1").pathname;
        requests.push(path);
        const name = path === "/" ? "index.html" : path.slice(1);
        for (const [header, value] of Object.entries(setup.headers || {}))
            response.setHeader(header, value);
        if ((setup.stalled || []).includes(name))
            return;
        if (name === "langton.txt" && ruleFile.respond) {
            ruleFile.respond(request, response);
            return;
        }
        if (name === "langton.txt" && ruleFile.status !== 200) {
            response.writeHead(ruleFile.status, { "Content-Type": "text/plain" });
            response.end("no rules here");
            return;
        }
        let body;
        try {
            if ((setup.missing || []).includes(name))
                throw new Error("missing");
            body = name === "langton.txt" ? ruleFile.body
                 : setup.bodies && name in setup.bodies ? setup.bodies[name] : readFileSync(join(site, name));
        } catch {
            response.writeHead(404, { "Content-Type": "text/plain" });
            response.end("not found");
            return;
        }
        const types = { ...ContentTypes, ...setup.types };
        const type = extname(name) in types ? types[extname(name)] : "text/plain";
        response.writeHead(200, type === null ? {} : { "Content-Type": type });
        response.end(body);
    });
    await new Promise(done => server.listen(0, "127.0.0.1", done));
    const stop = () => {
        server.closeAllConnections();
        server.close();
    };
    return { server, stop, requests, url: `http://127.0.0.1:${server.address().port}/` };
}

// Rule files that come as the checks want them. Each notes how many bytes went out and whether the
// page closed the connection before the end.
function answeredRules(start) {
    const sent = { bytes: 0, closedEarly: false, finished: false };
    return {
        sent,
        respond(request, response) {
            response.on("close", () => { sent.closedEarly = !sent.finished; });
            const write = chunk => {
                sent.bytes += chunk.length;
                return response.write(chunk);
            };
            const end = () => {
                sent.finished = true;
                response.end();
            };
            start(response, write, end);
        },
    };
}

// The head, then the tail again and again to the given size, as fast as the connection takes it.
function hugeRules(head, tail, size) {
    return answeredRules((response, write, end) => {
        response.writeHead(200, { "Content-Type": "text/plain" });
        let left = size - head.length;
        const pump = () => {
            while (!response.destroyed && left > 0) {
                const chunk = left >= tail.length ? tail : tail.subarray(0, left);
                left -= chunk.length;
                if (!write(chunk)) {
                    response.once("drain", pump);
                    return;
                }
            }
            if (left <= 0)
                end();
        };
        write(head);
        pump();
    });
}

// One byte every interval milliseconds; with stallAfter, nothing more after that many bytes; with
// noHeaders, the request is never answered at all.
function slowRules(bytes, interval, { stallAfter = Infinity, noHeaders = false } = {}) {
    return answeredRules((response, write, end) => {
        if (noHeaders)
            return;
        response.writeHead(200, { "Content-Type": "text/plain" });
        let at = 0;
        const timer = setInterval(() => {
            if (at >= Math.min(bytes.length, stallAfter)) {
                clearInterval(timer);
                if (at >= bytes.length)
                    end();
                return;
            }
            write(bytes.subarray(at, at + 1));
            at += 1;
        }, interval);
        response.on("close", () => clearInterval(timer));
    });
}

// --- the expected pictures ------------------------------------------------------------------------

function expectedPicture(options, rulePath, generation, scratch) {
    const output = join(scratch, `generation-${generation}.png`);
    const run = spawnSync(options.sim, ["--rules", rulePath, "--generations", String(generation), "--png", output],
                          { encoding: "utf8" });
    if (run.status !== 0)
        throw new Error(`langton-sim failed (${run.status}): ${run.stderr}`);
    const picture = decodePng(output);
    if (picture.width !== Width || picture.height !== Height)
        throw new Error(`langton-sim drew ${picture.width} by ${picture.height}`);
    return picture.rgba;
}

function blackPicture() {
    const rgba = Buffer.alloc(Width * Height * 4);
    for (let pixel = 0; pixel < Width * Height; ++pixel)
        rgba[pixel * 4 + 3] = 255;
    return rgba;
}

function differingPixels(actual, expected) {
    let count = 0, first = -1;
    for (let pixel = 0; pixel < Width * Height; ++pixel) {
        const at = pixel * 4;
        if (actual[at] !== expected[at] || actual[at + 1] !== expected[at + 1] || actual[at + 2] !== expected[at + 2]
            || actual[at + 3] !== expected[at + 3]) {
            if (first < 0) first = pixel;
            ++count;
        }
    }
    return { count, first };
}

// --- the page -------------------------------------------------------------------------------------

// Injected before the page's scripts: counts frames, holds the program before the frames it is told
// of, and notes the exit and how many generations were shown when Close was clicked.
function installHooks(holdBefore) {
    const hooks = {
        frames: 0, shown: 0, heldBefore: 0, release: null, exitCode: null, shownAtClose: null,
        beforeFrame() {
            this.frames += 1;
            if (!holdBefore.includes(this.frames))
                return undefined;
            this.heldBefore = this.frames;
            return new Promise(resume => {
                this.release = () => { this.heldBefore = 0; this.release = null; resume(); };
            });
        },
        afterFrame() { this.shown += 1; },
        // Where the program runs in a worker, the frames it had shown when the close request reached it,
        // which a click on the page may see one frame late.
        closeArrived(shown) { this.shownAtClose = shown; },
        exited(code) { this.exitCode = code; },
    };
    globalThis.langtonTestHooks = hooks;
    addEventListener("DOMContentLoaded", () => {
        document.getElementById("close").addEventListener("click", () => {
            if (hooks.shownAtClose === null)
                hooks.shownAtClose = hooks.shown;
        }, true);
    });
}

// Injected before the page's scripts: a browser whose workers take no stream handed over (DataCloneError).
function refuseStreamTransfers() {
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, transfer) {
        if (Array.isArray(transfer) && transfer.some(item => item instanceof ReadableStream))
            throw new DOMException("ReadableStream could not be transferred", "DataCloneError");
        return post.call(this, message, transfer);
    };
}

async function canvasPixels(page) {
    const encoded = await page.evaluate(() => {
        // Read through a copy made for reading, so that the page's own context stays as the page made it.
        const canvas = document.getElementById("screen");
        const copy = document.createElement("canvas");
        copy.width = canvas.width;
        copy.height = canvas.height;
        const context = copy.getContext("2d", { willReadFrequently: true });
        context.drawImage(canvas, 0, 0);
        const bytes = context.getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let start = 0; start < bytes.length; start += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
        return btoa(text);
    });
    return Buffer.from(encoded, "base64");
}

async function waitForHold(page, frame) {
    await page.waitForFunction(at => globalThis.langtonTestHooks.heldBefore === at, frame, { timeout: 60000 });
}

async function release(page) {
    await page.evaluate(() => globalThis.langtonTestHooks.release());
}

// setup: what startServer takes; url, a page to open in place of the server's; initScript, run before
// the page's own scripts.
async function openPage(options, ruleFile, holdBefore, setup = {}) {
    const { stop, requests, url } = await startServer(options.site, ruleFile, setup);
    const profile = mkdtempSync(join(tmpdir(), "langton-chromium-"));
    const browser = await chromium.launchPersistentContext(profile, {
        executablePath: options.chromium,
        headless: true,
        args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
        viewport: { width: 1024, height: 768 },
    });
    const page = browser.pages()[0] || await browser.newPage();
    const problems = [];
    page.on("pageerror", error => problems.push(`page error: ${error.message}`));
    page.on("console", message => {
        if (message.type() !== "error" && message.type() !== "warning")
            return;
        // The browser's own note of a rule file that the server refused, which the page means to survive.
        const location = message.location().url || "";
        if (ruleFile.status !== 200 && location.endsWith("/langton.txt") && /Failed to load resource/.test(message.text()))
            return;
        // And of a file that could not be had where the check makes it so: the page is to say that itself.
        if (setup.missing && /Failed to load resource/.test(message.text()))
            return;
        if (setup.url && /Fetch API cannot load file:|blocked by CORS policy|Failed to load resource/.test(message.text()))
            return;
        // And of what the server's policy refused, where the check makes it refuse what the program needs.
        if (setup.refusals && setup.refusals.test(message.text()))
            return;
        problems.push(`console ${message.type()}: ${message.text()}`);
    });
    page.on("dialog", dialog => {
        problems.push(`dialog: ${dialog.type()} ${dialog.message()}`);
        dialog.dismiss().catch(() => {});
    });
    await page.addInitScript(installHooks, holdBefore);
    if (setup.initScript)
        await page.addInitScript(setup.initScript);
    await page.goto(setup.url || url);
    const close = async () => {
        await page.close({ runBeforeUnload: true }).catch(() => {});
        await browser.close();
        stop();
        rmSync(profile, { recursive: true, force: true });
    };
    return { page, browser, problems, requests, close };
}

function check(condition, message) {
    if (!condition)
        throw new Error(message);
}

async function expectCanvas(page, expected, what) {
    const { count, first } = differingPixels(await canvasPixels(page), expected);
    check(count === 0, `${what}: ${count} pixels differ, the first at (${first % Width}, ${Math.floor(first / Width)})`);
}

// The canvas at each generation, held before the frame that follows it.
async function checkGenerations(options, ruleFile, rulePath, generations, setup = {}) {
    const scratch = mkdtempSync(join(tmpdir(), "langton-page-"));
    const session = await openPage(options, ruleFile, generations.map(generation => generation + 1), setup);
    try {
        for (const generation of generations) {
            await waitForHold(session.page, generation + 1);
            const expected = rulePath ? expectedPicture(options, rulePath, generation, scratch) : blackPicture();
            await expectCanvas(session.page, expected, `generation ${generation}`);
            await release(session.page);
        }
    } finally {
        await session.close();
        rmSync(scratch, { recursive: true, force: true });
    }
    check(session.problems.length === 0, session.problems.join("\n"));
}

const checks = {
    async PictureIsAGeneration(options) {
        const rulePath = resolve(options.site, "langton.txt");
        await checkGenerations(options, { status: 200, body: readFileSync(rulePath) }, rulePath, [1, 2, 37, 150, 600]);
    },

    async BlackFieldWithoutRules(options) {
        await checkGenerations(options, { status: 404 }, null, [1, 2, 20]);
    },

    async UnreadableRulesGiveBlackField(options) {
        await checkGenerations(options, { status: 500 }, null, [1, 5]);
    },

    // Whatever the file holds, the page's reader makes of it what the desktop's does: here new states
    // outside the palette (drawn grey), a line too short, junk, no final newline and CRLF endings.
    async OddTableAsOnTheDesktop(options) {
        const scratch = mkdtempSync(join(tmpdir(), "langton-odd-"));
        const rulePath = join(scratch, "odd.txt");
        const lines = readFileSync(resolve(options.site, "langton.txt"), "latin1").split("\n").filter(line => line);
        lines[3] = lines[3].slice(0, 5) + "9";
        lines[7] = lines[7].slice(0, 5) + "8";
        lines.splice(10, 0, "12", "hello", "");
        writeFileSync(rulePath, lines.join("\r\n"), "latin1");
        try {
            await checkGenerations(options, { status: 200, body: readFileSync(rulePath) }, rulePath, [1, 2, 25]);
        } finally {
            rmSync(scratch, { recursive: true, force: true });
        }
    },

    // Held or running freely, a click on Close shows exactly one more generation, then the program
    // ends with 0, the canvas stays and the page says so in one line.
    async CloseShowsOneMoreGeneration(options) {
        const rulePath = resolve(options.site, "langton.txt");
        const ruleFile = { status: 200, body: readFileSync(rulePath) };
        const scratch = mkdtempSync(join(tmpdir(), "langton-close-"));
        try {
            for (const held of [true, false]) {
                const session = await openPage(options, ruleFile, held ? [11] : []);
                try {
                    const { page } = session;
                    if (held) {
                        await waitForHold(page, 11);
                        await page.click("#close");
                        await release(page);
                    } else {
                        // A flood of clicks on the canvas first, which must not delay the close.
                        await page.waitForFunction(() => globalThis.langtonTestHooks.shown >= 25);
                        await page.evaluate(() => {
                            const canvas = document.getElementById("screen");
                            for (let click = 0; click < 5000; ++click)
                                canvas.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
                        });
                        await page.click("#close");
                    }
                    await page.waitForFunction(() => globalThis.langtonTestHooks.exitCode !== null, null, { timeout: 10000 });
                    const state = await page.evaluate(() => {
                        const hooks = globalThis.langtonTestHooks;
                        return { exitCode: hooks.exitCode, shown: hooks.shown, shownAtClose: hooks.shownAtClose };
                    });
                    check(state.exitCode === 0, `exit code ${state.exitCode}`);
                    check(state.shown === state.shownAtClose + 1,
                          `${state.shown} generations shown, ${state.shownAtClose} when Close was clicked`);
                    const final = expectedPicture(options, rulePath, state.shown, scratch);
                    await expectCanvas(page, final, `the last generation, ${state.shown}`);
                    const ended = page.locator("#ended");
                    check(await ended.isVisible(), "the page does not say that the program ended");
                    check(/ended/.test(await ended.innerText()) && /reload/i.test(await ended.innerText()),
                          `the ended line says: ${await ended.innerText()}`);
                    check(await ended.locator('a[href="explore.html"]').count() === 1, "the ended line does not link the study page");
                    await page.waitForTimeout(400);
                    await expectCanvas(page, final, "the canvas after the end");
                    const after = await page.evaluate(() => globalThis.langtonTestHooks.frames);
                    check(after === state.shown, `${after} frames were begun after the end`);
                    // Another click does nothing more.
                    await page.click("#close", { force: true }).catch(() => {});
                    await page.waitForTimeout(100);
                    await expectCanvas(page, final, "the canvas after another click");
                } finally {
                    await session.close();
                }
                check(session.problems.length === 0, session.problems.join("\n"));
            }
        } finally {
            rmSync(scratch, { recursive: true, force: true });
        }
    },

    // Until the program runs, the page says that it loads; a click on Close then ends the program at
    // once with 0, stops the download and leaves the canvas black: while the rule file trickles in,
    // when it stalls after a few bytes or before any answer, and while the module has not come.
    async CloseWhileLoading(options) {
        const rules = readFileSync(resolve(options.site, "langton.txt"));
        const cases = [
            { name: "a byte of the rule file every 100 ms", ruleFile: slowRules(rules, 100), waitFor: 3 },
            { name: "the rule file stalls after 10 bytes", ruleFile: slowRules(rules, 1, { stallAfter: 10 }), waitFor: 10 },
            { name: "the rule file is never answered", ruleFile: slowRules(rules, 1, { noHeaders: true }), waitFor: 0 },
            { name: "the module is never answered", ruleFile: { status: 200, body: rules },
              setup: { stalled: ["langton.wasm"] } },
        ];
        for (const item of cases) {
            const session = await openPage(options, item.ruleFile, [], item.setup);
            const { page } = session;
            try {
                const sent = item.ruleFile.sent;
                const waitedFor = item.setup ? "/langton.wasm" : "/langton.txt";
                for (let tries = 0; !session.requests.includes(waitedFor) || (sent && sent.bytes < item.waitFor); ++tries) {
                    check(tries < 200, `${item.name}: the server did not get as far as the check wants`);
                    await page.waitForTimeout(50);
                }
                const status = page.locator("#status");
                check(await status.isVisible(), `${item.name}: the page does not say that it loads`);
                const says = await status.innerText();
                check(/loading/i.test(says) && /langton\.txt/.test(says), `${item.name}: the page says: ${says}`);
                await page.click("#close");
                await page.waitForFunction(() => globalThis.langtonTestHooks.exitCode !== null, null, { timeout: 3000 })
                    .catch(() => { throw new Error(`${item.name}: Close did not end the program`); });
                const exitCode = await page.evaluate(() => globalThis.langtonTestHooks.exitCode);
                check(exitCode === 0, `${item.name}: exit code ${exitCode}`);
                check(await page.locator("#ended").isVisible(), `${item.name}: the page does not say that the program ended`);
                check(!(await status.isVisible()), `${item.name}: the page still says: ${await status.innerText()}`);
                if (sent) {
                    for (let tries = 0; !sent.closedEarly; ++tries) {
                        check(tries < 100, `${item.name}: the download of langton.txt went on after the close`);
                        await page.waitForTimeout(50);
                    }
                }
                await page.waitForTimeout(300);
                const frames = await page.evaluate(() => globalThis.langtonTestHooks.frames);
                check(frames === 0, `${item.name}: the program showed ${frames} frames after a close while loading`);
                // Nothing drawn: the canvas's black background shows.
                await expectCanvas(page, Buffer.alloc(Width * Height * 4), `${item.name}: the canvas`);
            } finally {
                await session.close();
            }
            check(session.problems.length === 0, `${item.name}: ${session.problems.join("\n")}`);
        }
    },

    // Rule files far larger than what the reader uses: the page shows the colony as the desktop does
    // for the same bytes, and stops the download once the reader can use no more.
    async HugeRuleFiles(options) {
        const lines = readFileSync(resolve(options.site, "langton.txt"), "latin1").split("\n").filter(line => line);
        const repeated = (text, size) => Buffer.from(text.repeat(Math.ceil(size / text.length)).slice(0, size), "latin1");
        const huge = 2.2e9;
        const cases = [
            { name: "2.2 GB of lines after the 219 rules", head: lines.join("\n") + "\n",
              tail: repeated("9999999 no rule of the table\n", 1 << 20), size: huge, stops: true },
            { name: "the last rule's line runs on for 2.2 GB", head: lines.join("\n") + " and then",
              tail: repeated(" the same line", 1 << 20), size: huge, stops: true },
            { name: "40 MB of blanks before the first rule, CR LF ends", head: " ".repeat(40e6) + lines.join("\r\n"),
              tail: Buffer.from("\r\n"), size: 40e6 + lines.join("\r\n").length + 2, stops: false },
            { name: "2.2 GB after the rules, in a browser that cannot hand a stream to a worker",
              head: lines.join("\n") + "\n", tail: repeated("9999999 no rule of the table\n", 1 << 20), size: huge,
              stops: true, setup: { initScript: refuseStreamTransfers } },
        ];
        const scratch = mkdtempSync(join(tmpdir(), "langton-huge-"));
        try {
            for (const item of cases) {
                // What langton-sim reads: the bytes that the page is sent up to the first whole tail.
                const rulePath = join(scratch, "rules.txt");
                const head = Buffer.from(item.head, "latin1");
                writeFileSync(rulePath, Buffer.concat([head, item.tail]));
                const ruleFile = hugeRules(head, item.tail, item.size);
                await checkGenerations(options, ruleFile, rulePath, [1, 37], item.setup).catch(error => {
                    throw new Error(`${item.name}: ${error.message}`);
                });
                if (item.stops)
                    check(ruleFile.sent.closedEarly && ruleFile.sent.bytes < 100e6,
                          `${item.name}: ${ruleFile.sent.bytes} bytes sent before the page closed the connection`);
                else
                    check(ruleFile.sent.finished, `${item.name}: the file was not sent to its end`);
            }
        } finally {
            rmSync(scratch, { recursive: true, force: true });
        }
    },

    // Each way the page can be kept from starting the program, and the strictest policy under which it
    // must run: the page either runs the program (its first frame, and one more generation after Close,
    // pixel for pixel) or says the one true reason, names the file or the policy and what to do, and
    // turns its Close button off, within a few seconds.
    async StartsOrSaysWhyNot(options) {
        const rulePath = resolve(options.site, "langton.txt");
        const rules = readFileSync(rulePath);
        const script = readFileSync(resolve(options.site, "langton.js"));
        const module = readFileSync(resolve(options.site, "langton.wasm"));
        const folder = mkdtempSync(join(tmpdir(), "langton-file-"));
        cpSync(options.site, folder, { recursive: true });
        const policy = value => ({ "Content-Security-Policy": value });
        const refusedBy = /Refused to|Content Security Policy/;
        const cases = [
            { name: "opened from file://", setup: { url: pathToFileURL(join(folder, "index.html")).href },
              says: [/over http/, /langton\.wasm/, /server/] },
            { name: "served without langton.wasm", setup: { missing: ["langton.wasm"] },
              says: [/could not be loaded/, /did not give langton\.wasm/, /404/] },
            { name: "langton.wasm cut short", setup: { bodies: { "langton.wasm": module.subarray(0, module.length >> 1) } },
              says: [/could not be loaded/, /langton\.wasm is not a module/], not: /did not give/ },
            { name: "served without langton.js", setup: { missing: ["langton.js"] },
              says: [/could not be loaded/, /did not give langton\.js/, /404/] },
            { name: "langton.js empty", setup: { bodies: { "langton.js": Buffer.alloc(0) } },
              says: [/could not be loaded/, /langton\.js is empty/], not: /did not give/ },
            { name: "langton.js cut short", setup: { bodies: { "langton.js": script.subarray(0, script.length >> 1) } },
              says: [/could not be loaded/, /langton\.js does not run/, /SyntaxError/], not: /did not give/ },
            { name: "served without start.js", setup: { missing: ["start.js"] },
              says: [/could not be loaded/, /did not give start\.js/, /404/] },
            { name: "a policy that forbids workers",
              setup: { headers: policy("worker-src 'none'"), refusals: refusedBy },
              says: [/Content-Security-Policy/, /worker/, /worker-src/], not: /did not give/ },
            { name: "a policy that forbids WebAssembly",
              setup: { headers: policy("default-src 'self'"), refusals: refusedBy },
              says: [/Content-Security-Policy/, /WebAssembly/, /'wasm-unsafe-eval'/], not: /did not give/ },
            { name: "in a browser that cannot draw from a worker",
              setup: { initScript: () => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; } },
              says: [/cannot run/, /worker/] },
            { name: "the strictest policy that lets WebAssembly run", runs: true,
              setup: { headers: policy("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'") } },
        ];
        const scratch = mkdtempSync(join(tmpdir(), "langton-start-"));
        try {
            for (const item of cases) {
                const session = await openPage(options, { status: 200, body: rules }, item.runs ? [2] : [], item.setup);
                const { page } = session;
                try {
                    if (item.runs) {
                        await waitForHold(page, 2).catch(() => { throw new Error(`${item.name}: no first frame`); });
                        await expectCanvas(page, expectedPicture(options, rulePath, 1, scratch), `${item.name}: generation 1`);
                        await page.click("#close");
                        await release(page);
                        await page.waitForFunction(() => globalThis.langtonTestHooks.exitCode !== null, null, { timeout: 10000 })
                            .catch(() => { throw new Error(`${item.name}: Close did not end the program`); });
                        const { exitCode, shown } = await page.evaluate(() => {
                            const hooks = globalThis.langtonTestHooks;
                            return { exitCode: hooks.exitCode, shown: hooks.shown };
                        });
                        check(exitCode === 0 && shown === 2, `${item.name}: exit code ${exitCode} after ${shown} generations`);
                        await expectCanvas(page, expectedPicture(options, rulePath, 2, scratch), `${item.name}: generation 2`);
                        check(await page.locator("#ended").isVisible(), `${item.name}: the page does not say the program ended`);
                        continue;
                    }
                    await page.waitForFunction(() => {
                        const status = document.getElementById("status");
                        return status && !/^Loading/.test(status.innerText);
                    }, null, { timeout: 10000 }).catch(() => { throw new Error(`${item.name}: the page does not say why`); });
                    // A reason found out later (the server's answer, a policy's report) would come by now.
                    await page.waitForTimeout(300);
                    const status = page.locator("#status");
                    const says = await status.innerText();
                    check(await status.isVisible(), `${item.name}: the page says nothing`);
                    for (const words of item.says)
                        check(words.test(says), `${item.name}: the page says: ${says}`);
                    check(!item.not || !item.not.test(says), `${item.name}: the page says: ${says}`);
                    check(await page.locator("#close").isDisabled(), `${item.name}: Close is still on`);
                    check(!(await page.locator("#ended").isVisible()), `${item.name}: the page says the program ended`);
                } finally {
                    await session.close();
                }
                check(session.problems.length === 0, `${item.name}: ${session.problems.join("\n")}`);
            }
        } finally {
            rmSync(folder, { recursive: true, force: true });
            rmSync(scratch, { recursive: true, force: true });
        }
    },

    // Whatever type the server gives the module, the page works and the console stays quiet.
    async ServerTypesGiveNoWarnings(options) {
        const rulePath = resolve(options.site, "langton.txt");
        for (const type of ["application/octet-stream", null, "application/wasm; charset=binary"])
            await checkGenerations(options, { status: 200, body: readFileSync(rulePath) }, rulePath, [1, 37],
                                   { types: { ".wasm": type } })
                .catch(error => { throw new Error(`langton.wasm typed ${type}: ${error.message}`); });
    },

    // A hidden tab in the background gets no animation frames: the loop is paced by them there, and goes
    // on from the same generation once the tab is in front again. Counted in frames, not in time: in the
    // frames that the tab behind gets (an animation-frame loop of the test's own beside the program's)
    // and in those of the tab in front, which go on under any load.
    async BackgroundTabPauses(options) {
        const rulePath = resolve(options.site, "langton.txt");
        const scratch = mkdtempSync(join(tmpdir(), "langton-background-"));
        const session = await openPage(options, { status: 200, body: readFileSync(rulePath) }, []);
        try {
            const { page } = session;
            await page.evaluate(() => {
                const hooks = globalThis.langtonTestHooks;
                hooks.animationFrames = 0;
                const next = () => {
                    if (!document.hidden)
                        hooks.animationFrames += 1;
                    requestAnimationFrame(next);
                };
                requestAnimationFrame(next);
            });
            const state = () => page.evaluate(() => {
                const hooks = globalThis.langtonTestHooks;
                return { shown: hooks.shown, frames: hooks.frames, animationFrames: hooks.animationFrames };
            });
            await page.waitForFunction(() => globalThis.langtonTestHooks.shown >= 20);
            // Headless Chromium never hides a tab behind another (document.hidden stays false there), and
            // a page that draws from a worker gets every animation frame behind it: the page is hidden as
            // a browser hides a tab in the background, and the test's loop counts only the frames that a
            // shown page gets.
            const setHidden = hidden => page.evaluate(hidden => {
                Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
                Object.defineProperty(document, "visibilityState", { configurable: true,
                                                                     get: () => (hidden ? "hidden" : "visible") });
                document.dispatchEvent(new Event("visibilitychange"));
            }, hidden);
            const other = await session.browser.newPage();
            await other.bringToFront();
            await setHidden(true);
            const framesInFront = count => other.evaluate(count => new Promise(done => {
                let frames = 0;
                const next = () => (++frames >= count ? done() : requestAnimationFrame(next));
                requestAnimationFrame(next);
            }), count);
            // The switch is through once the tab behind gets far fewer frames than the one in front.
            let behind = await state();
            for (let tries = 0; ; ++tries) {
                await framesInFront(30);
                const now = await state();
                const got = now.animationFrames - behind.animationFrames;
                behind = now;
                if (got <= 5)
                    break;
                check(tries < 20, `the tab behind still gets ${got} animation frames while the tab in front draws 30`);
            }
            await framesInFront(60);
            const later = await state();
            const given = later.animationFrames - behind.animationFrames;
            check(later.shown - behind.shown <= given,
                  `${later.shown - behind.shown} frames shown in the background, where the page got ${given} animation frames`);
            // The program has begun its next frame and waits for it.
            check(later.frames === later.shown + 1, `${later.frames} frames begun, ${later.shown} shown`);
            await setHidden(false);
            await page.bringToFront();
            await page.waitForFunction(at => globalThis.langtonTestHooks.shown >= at + 20, later.shown);
            await page.click("#close");
            await page.waitForFunction(() => globalThis.langtonTestHooks.exitCode !== null, null, { timeout: 10000 });
            const last = (await state()).shown;
            await expectCanvas(page, expectedPicture(options, rulePath, last, scratch), `generation ${last}`);
        } finally {
            await session.close();
            rmSync(scratch, { recursive: true, force: true });
        }
        check(session.problems.length === 0, session.problems.join("\n"));
    },

    // The title, the canvas at the upper left at 640 by 480 CSS pixels, unsmoothed, the Close button
    // beside it, nothing else shown; leaving the page asks the user nothing.
    async PageLayout(options) {
        const rulePath = resolve(options.site, "langton.txt");
        const session = await openPage(options, { status: 200, body: readFileSync(rulePath) }, [3]);
        try {
            const { page } = session;
            await waitForHold(page, 3);
            const layout = await page.evaluate(() => {
                const canvas = document.getElementById("screen");
                const button = document.getElementById("close");
                const box = canvas.getBoundingClientRect();
                const buttonBox = button.getBoundingClientRect();
                const shown = [...document.body.querySelectorAll("*")].filter(element =>
                    element.tagName !== "SCRIPT" && element.getClientRects().length > 0 && element.children.length === 0);
                return {
                    title: document.title, canvas: [box.left, box.top, box.width, box.height],
                    size: [canvas.width, canvas.height], rendering: getComputedStyle(canvas).imageRendering,
                    button: button.textContent.trim(), buttonLeft: buttonBox.left, buttonTop: buttonBox.top,
                    shown: shown.map(element => element.tagName).sort(), text: document.body.innerText.trim(),
                    canvases: document.querySelectorAll("canvas").length,
                };
            });
            check(layout.title === "Langton's loops", `title ${layout.title}`);
            check(JSON.stringify(layout.canvas) === "[0,0,640,480]", `canvas box ${layout.canvas}`);
            check(JSON.stringify(layout.size) === "[640,480]", `canvas size ${layout.size}`);
            check(layout.rendering === "pixelated", `image-rendering ${layout.rendering}`);
            check(layout.canvases === 1, `${layout.canvases} canvases`);
            check(layout.button === "Close" && layout.buttonLeft >= 640 && layout.buttonTop < 480,
                  `button ${layout.button} at (${layout.buttonLeft}, ${layout.buttonTop})`);
            check(JSON.stringify(layout.shown) === '["BUTTON","CANVAS"]', `shown: ${layout.shown}`);
            check(layout.text === "Close", `the page reads: ${layout.text}`);
            await release(page);
        } finally {
            await session.close();
        }
        check(session.problems.length === 0, session.problems.join("\n"));
        check(session.requests.includes("/langton.txt"), `the page did not fetch langton.txt: ${session.requests}`);
        // The study page beside it in the site costs the viewer's page nothing: none of its files is fetched.
        check(!session.requests.some(path => /explore/.test(path)), `the page fetched the study page's files: ${session.requests}`);
    },
};

// Not a check: the page's picture for the README, at a generation where the colony has grown.
async function screenshot(options) {
    const rulePath = resolve(options.site, "langton.txt");
    const session = await openPage(options, { status: 200, body: readFileSync(rulePath) }, [801]);
    try {
        await waitForHold(session.page, 801);
        await session.page.screenshot({ path: options.out, clip: { x: 0, y: 0, width: 720, height: 480 } });
        await release(session.page);
    } finally {
        await session.close();
    }
    check(session.problems.length === 0, session.problems.join("\n"));
}
checks.Screenshot = screenshot;

const options = parseArguments(process.argv.slice(2));
if (!checks[options.check]) {
    console.error(`unknown check ${options.check}; the checks are ${Object.keys(checks).join(", ")}`);
    process.exit(2);
}
try {
    await checks[options.check](options);
    console.log(`${options.check}: passed`);
} catch (error) {
    console.error(`${options.check}: FAILED: ${error.stack || error}`);
    process.exit(1);
}
