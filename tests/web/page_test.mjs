// page_test.mjs: checks the page of the browser build in headless Chromium, driven by playwright-core
// (tests/web/package.json) and served by this script on 127.0.0.1 alone.
//
// Usage: node page_test.mjs CHECK --site DIR --sim LANGTON-SIM --chromium PATH
// The canvas is held to the pictures of the native langton-sim pixel for pixel. The test holds the
// program before chosen frames through hooks it injects; the page as shipped shows no such control.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";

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

const ContentTypes = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };

// Serves the site folder, with langton.txt as the check wants it: given text, 404 or a server error.
async function startServer(site, ruleFile) {
    const requests = [];
    const server = createServer((request, response) => {
        const path = new URL(request.url, "http://127.0.0.1").pathname;
        requests.push(path);
        const name = path === "/" ? "index.html" : path.slice(1);
        if (name === "langton.txt" && ruleFile.status !== 200) {
            response.writeHead(ruleFile.status, { "Content-Type": "text/plain" });
            response.end("no rules here");
            return;
        }
        let body;
        try {
            body = name === "langton.txt" ? ruleFile.body : readFileSync(join(site, name));
        } catch {
            response.writeHead(404, { "Content-Type": "text/plain" });
            response.end("not found");
            return;
        }
        response.writeHead(200, { "Content-Type": ContentTypes[extname(name)] || "text/plain" });
        response.end(body);
    });
    await new Promise(done => server.listen(0, "127.0.0.1", done));
    return { server, requests, url: `http://127.0.0.1:${server.address().port}/` };
}

// --- the expected pictures ------------------------------------------------------------------------

// Decodes the 8-bit RGB PNG that langton-sim writes into RGBA bytes.
function decodePng(file) {
    const data = readFileSync(file);
    let offset = 8;
    const compressed = [];
    let width = 0, height = 0;
    while (offset < data.length) {
        const length = data.readUInt32BE(offset);
        const type = data.toString("latin1", offset + 4, offset + 8);
        const body = data.subarray(offset + 8, offset + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0)
                throw new Error(`${file}: not a plain 8-bit RGB PNG`);
        } else if (type === "IDAT") {
            compressed.push(body);
        }
        offset += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(compressed));
    const stride = width * 3;
    const rgb = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= 3 ? rgb[y * stride + x - 3] : 0;
            const up = y > 0 ? rgb[(y - 1) * stride + x] : 0;
            const upLeft = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const estimate = left + up - upLeft;
                const toLeft = Math.abs(estimate - left), toUp = Math.abs(estimate - up), toUpLeft = Math.abs(estimate - upLeft);
                predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
            }
            rgb[y * stride + x] = (line[x] + predicted) & 0xFF;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let pixel = 0; pixel < width * height; ++pixel) {
        rgba[pixel * 4] = rgb[pixel * 3];
        rgba[pixel * 4 + 1] = rgb[pixel * 3 + 1];
        rgba[pixel * 4 + 2] = rgb[pixel * 3 + 2];
        rgba[pixel * 4 + 3] = 255;
    }
    return { width, height, rgba };
}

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

async function openPage(options, ruleFile, holdBefore) {
    const { server, requests, url } = await startServer(options.site, ruleFile);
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
        problems.push(`console ${message.type()}: ${message.text()}`);
    });
    page.on("dialog", dialog => {
        problems.push(`dialog: ${dialog.type()} ${dialog.message()}`);
        dialog.dismiss().catch(() => {});
    });
    await page.addInitScript(installHooks, holdBefore);
    await page.goto(url);
    const close = async () => {
        await page.close({ runBeforeUnload: true }).catch(() => {});
        await browser.close();
        server.close();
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
async function checkGenerations(options, ruleFile, rulePath, generations) {
    const scratch = mkdtempSync(join(tmpdir(), "langton-page-"));
    const session = await openPage(options, ruleFile, generations.map(generation => generation + 1));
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

    // A tab in the background gets no animation frames: the loop waits there, and goes on from the
    // same generation once the tab is in front again.
    async BackgroundTabPauses(options) {
        const rulePath = resolve(options.site, "langton.txt");
        const scratch = mkdtempSync(join(tmpdir(), "langton-background-"));
        const session = await openPage(options, { status: 200, body: readFileSync(rulePath) }, []);
        try {
            const { page } = session;
            const shown = () => page.evaluate(() => globalThis.langtonTestHooks.shown);
            await page.waitForFunction(() => globalThis.langtonTestHooks.shown >= 20);
            const other = await session.browser.newPage();
            await other.bringToFront();
            await page.waitForTimeout(300);
            const hidden = await shown();
            await page.waitForTimeout(1500);
            const stillHidden = await shown();
            check(stillHidden - hidden <= 1, `${stillHidden - hidden} frames shown in the background`);
            await page.bringToFront();
            await page.waitForFunction(at => globalThis.langtonTestHooks.shown >= at + 20, stillHidden);
            await page.click("#close");
            await page.waitForFunction(() => globalThis.langtonTestHooks.exitCode !== null, null, { timeout: 10000 });
            const last = await shown();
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
