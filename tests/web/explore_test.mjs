// explore_test.mjs: checks the study page (explore.html) in headless Chromium, driven by playwright-core
// and served by this script on 127.0.0.1 alone, against the native langton-sim: what the page shows and
// what it saves must be what the tool prints and writes for the same run, byte for byte.
//
// Usage: node explore_test.mjs CHECK --site DIR --sim LANGTON-SIM --chromium PATH [--out FOLDER]
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { decodePng } from "./png.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, "package.json"))("playwright-core");

function parseArguments(argv) {
    const options = { check: argv[0] };
    for (let index = 1; index < argv.length; index += 2)
        options[argv[index].replace(/^--/, "")] = argv[index + 1];
    for (const name of ["check", "site", "sim", "chromium"])
        if (!options[name])
            throw new Error(`missing --${name}`);
    return options;
}

function check(condition, message) {
    if (!condition)
        throw new Error(message);
}

// --- langton-sim ------------------------------------------------------------------------------------

const scratch = mkdtempSync(join(tmpdir(), "langton-explore-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
let scratchFiles = 0;
const scratchFile = (text, extension = ".txt") => {
    const path = join(scratch, `file-${++scratchFiles}${extension}`);
    writeFileSync(path, text);
    return path;
};

// Its standard output, or its standard error with failed set.
function sim(options, args) {
    const run = spawnSync(options.sim, args, { encoding: "latin1", maxBuffer: 1 << 28 });
    return { status: run.status, out: run.stdout, error: run.stderr };
}
function simOut(options, args) {
    const run = sim(options, args);
    check(run.status === 0, `langton-sim ${args.join(" ")} failed (${run.status}): ${run.error}`);
    return run.out;
}

// The census line langton-sim writes for generation n, from its grids of n and n - 1 (the census of a
// far generation would be a file of as many lines).
function censusFromGrids(grid, before) {
    const cells = text => text.trim().split(/\s+/).map(Number);
    const now = cells(grid), then = before ? cells(before) : null;
    const census = new Array(10).fill(0);
    now.forEach((state, index) => {
        census[state >= 0 && state <= 7 ? state : 8] += 1;
        if (then && then[index] !== state)
            census[9] += 1;
    });
    return census;
}

// The seed loop as a tight RLE pattern, as another program would write it.
const SeedRows = [" 22222222", "2170140142", "2022222202", "272    212", "212    212", "202    212", "272    212",
                  "21222222122222", "20710710711111", " 2222222222222"];
function seedAsRle() {
    const width = Math.max(...SeedRows.map(row => row.length));
    const letter = digit => (digit === " " || digit === "0" ? "." : String.fromCharCode(64 + Number(digit)));
    const rows = SeedRows.map(row => {
        let text = "";
        for (let at = 0; at < row.length;) {
            let end = at;
            while (end < row.length && letter(row[end]) === letter(row[at]))
                ++end;
            text += (end - at > 1 ? String(end - at) : "") + letter(row[at]);
            at = end;
        }
        return text.replace(/\d*\.$/, "");
    });
    return `#C the seed loop, drawn by hand\r\nx = ${width}, y = ${SeedRows.length}, rule = langton\r\n${rows.join("$\r\n")}!\r\n`;
}

// --- the server and the page ------------------------------------------------------------------------

const ContentTypes = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript",
                       ".wasm": "application/wasm" };

// Serves the site; setup.missing: files that are not there, setup.headers: headers for every answer.
async function startServer(site, setup = {}) {
    const server = createServer((request, response) => {
        const path = new URL(request.url, "http://127.0.0.1").pathname;
        const name = path === "/" ? "index.html" : path.slice(1);
        for (const [header, value] of Object.entries(setup.headers || {}))
            response.setHeader(header, value);
        let body;
        try {
            if ((setup.missing || []).includes(name))
                throw new Error("missing");
            body = readFileSync(join(site, name));
        } catch {
            response.writeHead(404, { "Content-Type": "text/plain" });
            response.end("not found");
            return;
        }
        response.writeHead(200, { "Content-Type": ContentTypes[extname(name)] || "text/plain" });
        response.end(body);
    });
    await new Promise(done => server.listen(0, "127.0.0.1", done));
    return { stop: () => { server.closeAllConnections(); server.close(); }, url: `http://127.0.0.1:${server.address().port}/` };
}

// The site's strictest policy that lets WebAssembly run, as the viewer's page runs under it.
const StrictPolicy = { "Content-Security-Policy": "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'" };

async function openStudy(options, { query = "", setup = {}, viewport = { width: 1280, height: 900 }, ready = true } = {}) {
    const { stop, url } = await startServer(options.site, { headers: StrictPolicy, ...setup });
    const browser = await chromium.launch({ executablePath: options.chromium, headless: true,
                                            args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
    const context = await browser.newContext({ viewport, acceptDownloads: true });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", error => problems.push(`page error: ${error.message}`));
    page.on("console", message => {
        if ((message.type() === "error" || message.type() === "warning")
            && !(setup.expectFailedLoads && /Failed to load resource/.test(message.text()))
            && !(setup.expectRefusals && /Refused to|Content Security Policy/.test(message.text())))
            problems.push(`console ${message.type()}: ${message.text()}`);
    });
    if (setup.initScript)
        await page.addInitScript(setup.initScript);
    await page.goto(setup.url || `${url}explore.html${query}`);
    if (ready)
        await page.waitForFunction(() => document.querySelectorAll("#census tbody tr").length === 10, null, { timeout: 20000 })
            .catch(() => { throw new Error(`the page did not start: ${problems.join("; ")}`); });
    const close = async () => {
        await browser.close();
        stop();
    };
    return { page, url, problems, close };
}

async function withStudy(options, settings, body) {
    const session = await openStudy(options, settings);
    try {
        await body(session.page, session);
    } catch (error) {
        if (session.problems.length)
            error.message += `\nand on the page: ${session.problems.join("\n")}`;
        throw error;
    } finally {
        await session.close();
    }
    check(session.problems.length === 0, session.problems.join("\n"));
}

// Waits until the page shows the generation and works on nothing.
async function settled(page, generation) {
    await page.waitForFunction(at => document.getElementById("generation").textContent === at
                                     && document.getElementById("stop").disabled
                                     && document.getElementById("progress").hidden,
                               String(generation), { timeout: 30000 })
        .catch(async () => {
            throw new Error(`the page shows generation ${await page.locator("#generation").innerText()}, not ${generation}`);
        });
}

async function goTo(page, generation) {
    await page.fill("#goto", String(generation));
    await page.click("#goto-form button[type=submit]");
    await settled(page, generation);
}

// What a button makes, saved through the link the page then offers, as text (latin1, so that a binary
// file's bytes are kept).
async function saved(page, button) {
    const before = await page.locator("#save-link").getAttribute("href");
    await page.click(button);
    await page.waitForFunction(before => {
        const link = document.getElementById("save-link");
        return !link.hidden && link.getAttribute("href") !== before;
    }, before, { timeout: 30000 }).catch(async error => {
        throw new Error(`${button} offered nothing at generation ${await page.locator("#generation").innerText()}: the page says`
                        + ` '${await page.locator("#message").innerText()}' (${error.message})`);
    });
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: 30000 }), page.click("#save-link")]);
    const name = download.suggestedFilename();
    check(await page.locator("#save-link").innerText() === `Save ${name} (${(await download.createReadStream().then(async stream => {
        let size = 0;
        for await (const chunk of stream)
            size += chunk.length;
        return size;
    })).toLocaleString("en")} bytes)`, `the link reads ${await page.locator("#save-link").innerText()}`);
    return { name, text: readFileSync(await download.path(), "latin1") };
}

async function censusShown(page) {
    return page.$$eval("#census tbody tr", rows => rows.map(row => Number(row.cells[1].textContent.replace(/,/g, ""))));
}

async function canvasPixels(page, id = "picture") {
    const encoded = await page.evaluate(id => {
        const canvas = document.getElementById(id);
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
    }, id);
    return Buffer.from(encoded, "base64");
}

async function setFile(page, input, name, text) {
    await page.setInputFiles(input, { name, mimeType: "text/plain", buffer: Buffer.from(text, "latin1") });
}

// --- the checks -----------------------------------------------------------------------------------

// In this order; then a whole number of periods on from 10^9 and back to one within the repeat at a whole
// number of periods from its start (the page steps through one period to reach those), and to one before it.
const Generations = [0, 1, 2, 37, 1500, 10000, 1000000000];

// For each table and start, at each generation: the grid (as text and as RLE), the picture, the census
// and the repeat line as langton-sim gives them, and below 10^4 + 1 the whole census file.
async function matchesTheTool(options, { rules, rulesName, pattern, at }) {
    const simArgs = ["--rules", rules];
    if (pattern)
        simArgs.push("--start", scratchFile(pattern, ".rle"));
    if (at)
        simArgs.push("--at", at.join(","));
    await withStudy(options, {}, async page => {
        if (rulesName) {
            await setFile(page, "#rules-file", rulesName, readFileSync(rules, "latin1"));
            await page.waitForFunction(name => document.getElementById("rules-name").textContent.includes(name), rulesName);
        }
        if (pattern) {
            await page.fill("#pattern-text", pattern);
            if (at) {
                await page.fill("#at-x", String(at[0]));
                await page.fill("#at-y", String(at[1]));
            }
            await page.click("#use-pattern");
            await page.waitForFunction(() => /pasted/.test(document.getElementById("pattern-name").textContent));
        }
        const cycle = /repeats from generation (\d+) with period (\d+)/.exec(simOut(options, [...simArgs, "--generations", "1000000000", "--cycle"]));
        check(cycle, "the run does not repeat within 10^9 generations");
        const [from, period] = [Number(cycle[1]), Number(cycle[2])];
        for (const generation of [...Generations, 1e9 + 3 * period, from + 3 * period, Math.max(0, from - 5)]) {
            const what = `${rulesName || "langton.txt"}${pattern ? " from a pattern" : ""}, generation ${generation}`;
            await goTo(page, generation);
            const run = [...simArgs, "--generations", String(generation)];
            const grid = simOut(options, [...run, "--dump", "-"]);
            const gridSaved = await saved(page, "#save-grid");
            check(gridSaved.text === grid, `${what}: the grid saved is not langton-sim's`);
            check(gridSaved.name === `langton-${generation}.txt`, `${what}: saved as ${gridSaved.name}`);
            const rle = await saved(page, "#save-rle");
            check(rle.text === simOut(options, [...run, "--rle", "-"]), `${what}: the RLE saved is not langton-sim's`);
            const before = generation > 0
                ? simOut(options, [...simArgs, "--generations", String(generation - 1), "--dump", "-"]) : null;
            const census = await censusShown(page);
            const expected = censusFromGrids(grid, before);
            check(JSON.stringify(census) === JSON.stringify(expected), `${what}: census ${census}, langton-sim's ${expected}`);
            const repeat = simOut(options, [...run, "--cycle"]).trim();
            const shown = await page.locator("#repeat").innerText();
            check(shown === `First repeat: ${repeat}`, `${what}: the page says '${shown}', langton-sim '${repeat}'`);
            if (generation <= 10000) {
                const table = await saved(page, "#save-census");
                check(table.text === simOut(options, [...run, "--census", "-"]), `${what}: the census saved is not langton-sim's`);
            }
            const png = join(scratch, "picture.png");
            simOut(options, [...run, "--png", png]);
            check((await saved(page, "#save-png")).text === readFileSync(png, "latin1"), `${what}: the PNG saved is not langton-sim's`);
            if (generation > 0) {
                // The tool draws no picture of generation 0, which no iteration has drawn; the page shows its grid.
                const pixels = await canvasPixels(page);
                check(Buffer.compare(pixels, decodePng(png).rgba) === 0, `${what}: the picture shown is not langton-sim's`);
            }
        }
    });
}

const checks = {
    async LangtonsTableAsTheTool(options) {
        await matchesTheTool(options, { rules: resolve(options.site, "langton.txt") });
    },
    async ChaoticTableAsTheTool(options) {
        await matchesTheTool(options, { rules: join(here, "tables", "chaotic.txt"), rulesName: "chaotic.txt" });
    },
    async UsersPatternAsTheTool(options) {
        await matchesTheTool(options, { rules: resolve(options.site, "langton.txt"), pattern: seedAsRle(), at: [40, 30] });
        await matchesTheTool(options, { rules: resolve(options.site, "langton.txt"), pattern: seedAsRle() });
    },

    // The animation of a run to the generation shown, with --every and --delay: byte for byte the tool's,
    // for a run that repeats within it and one past its repeat by far.
    async AnimationsAsTheTool(options) {
        const tables = [["langton.txt", resolve(options.site, "langton.txt")], ["chaotic.txt", join(here, "tables", "chaotic.txt")]];
        const rows = [
            { generation: 37, every: "1", delay: "" },
            { generation: 1500, every: "15", delay: "50" },
            { generation: 6000, every: "7", delay: "0" },
            { generation: 1000000000, every: "25000000", delay: "1234" },
        ];
        await withStudy(options, {}, async page => {
            for (const [name, rules] of tables) {
                await setFile(page, "#rules-file", name, readFileSync(rules, "latin1"));
                await page.waitForFunction(name => document.getElementById("rules-name").textContent === `Rules: ${name}`, name);
                for (const { generation, every, delay } of rows) {
                    await goTo(page, generation);
                    await page.fill("#gif-every", every);
                    await page.fill("#gif-delay", delay);
                    const gif = join(scratch, "animation.gif");
                    simOut(options, ["--rules", rules, "--generations", String(generation), "--every", every,
                                     ...(delay ? ["--delay", delay] : []), "--gif", gif]);
                    const animation = await saved(page, "#save-gif");
                    check(animation.name === `langton-${generation}.gif`, `saved as ${animation.name}`);
                    check(animation.text === readFileSync(gif, "latin1"),
                          `${name}, generation ${generation}, every ${every}, delay '${delay}': the GIF is not langton-sim's`);
                }
            }
        });
    },

    // Every control: the keys, step by N, run and pause, the pace, zoom and the cell under the pointer,
    // the address that holds the view, a long job stopped, a pattern dropped on the page, the plot.
    async Controls(options) {
        const rules = resolve(options.site, "langton.txt");
        const gridAt = generation => simOut(options, ["--rules", rules, "--generations", String(generation), "--dump", "-"]);
        let address = null;
        await withStudy(options, {}, async page => {
            await page.locator("body").click({ position: { x: 5, y: 5 } });
            await page.keyboard.press("ArrowRight");
            await settled(page, 1);
            await page.fill("#step-count", "10");
            await page.click("#step");
            await settled(page, 11);
            check((await saved(page, "#save-grid")).text === gridAt(11), "step by 10: not generation 11");

            // Space runs and pauses, at each pace; the generation is where it paused, exactly.
            for (const pace of ["1", "most"]) {
                await page.selectOption("#pace", pace);
                const from = Number(await page.locator("#generation").innerText());
                await page.locator("body").click({ position: { x: 5, y: 5 } });
                await page.keyboard.press(" ");
                await page.waitForFunction(at => Number(document.getElementById("generation").textContent) >= at + 30, from);
                check(await page.locator("#run").innerText() === "Pause", "running, the button does not say Pause");
                await page.keyboard.press(" ");
                await page.waitForFunction(() => document.getElementById("run").textContent === "Run");
                const paused = await page.locator("#generation").innerText();
                await page.waitForTimeout(200);
                check(await page.locator("#generation").innerText() === paused, `pace ${pace}: it runs on after the pause`);
                check((await saved(page, "#save-grid")).text === gridAt(paused), `pace ${pace}: paused at ${paused}, not its grid`);
            }

            // The plot has the states' colours in it.
            const plot = await canvasPixels(page, "plot");
            let red = 0;
            for (let at = 0; at < plot.length; at += 4)
                red += plot[at] > 150 && plot[at + 1] < 60 && plot[at + 2] < 60;
            check(red > 100, `the plot has ${red} pixels of state 2's red`);

            // Zoom and the cell under the pointer, at 1x and at 4x, and the address.
            await goTo(page, 1500);
            const cells = gridAt(1500).trim().split("\n").map(row => row.split(" ").map(Number));
            for (const zoom of [1, 4]) {
                await page.locator("#zoom").fill(String(zoom));
                const box = await page.locator("#picture").boundingBox();
                check(Math.round(box.width) === (zoom === 1 ? 640 : 640 * zoom), `zoom ${zoom}: the picture is ${box.width} wide`);
                for (const [x, y] of [[100, 100], [107, 104], [3, 3]]) {
                    await page.locator("#field").evaluate((field, [x, y, zoom]) => {
                        field.scrollLeft = Math.max(0, x * 2 * zoom - 100);
                        field.scrollTop = Math.max(0, y * 2 * zoom - 100);
                    }, [x, y, zoom]);
                    await page.locator("#field").scrollIntoViewIfNeeded();
                    const now = await page.locator("#picture").boundingBox();
                    await page.mouse.move(now.x + (x * 2 + 1) * zoom, now.y + (y * 2 + 1) * zoom);
                    await page.waitForFunction(text => document.getElementById("pointer").textContent === text,
                                               `Cell (${x}, ${y}): state ${cells[y][x]}`, { timeout: 5000 })
                        .catch(async () => { throw new Error(`zoom ${zoom}, cell (${x}, ${y}): ${await page.locator("#pointer").innerText()}`); });
                }
            }
            // Dragging pans the zoomed field.
            const scroll = () => page.locator("#field").evaluate(field => [field.scrollLeft, field.scrollTop]);
            const [left, top] = await scroll();
            const box = await page.locator("#field").boundingBox();
            await page.mouse.move(box.x + 300, box.y + 200);
            await page.mouse.down();
            await page.mouse.move(box.x + 200, box.y + 150, { steps: 5 });
            await page.mouse.up();
            const [leftAfter, topAfter] = await scroll();
            check(leftAfter === left + 100 && topAfter === top + 50, `dragged from (${left}, ${top}) to (${leftAfter}, ${topAfter})`);
            address = page.url();
            check(/[?&]generation=1500(&|$)/.test(address) && /[?&]zoom=4(&|$)/.test(address), `the address is ${address}`);

            // A long job on a table that never settles shows its progress and stops where it got to.
            await setFile(page, "#rules-file", "churning.txt", readFileSync(join(here, "tables", "churning.txt"), "latin1"));
            await page.waitForFunction(() => document.getElementById("rules-name").textContent.includes("churning"));
            await settled(page, 0);
            await page.fill("#goto", "100000000");
            await page.click("#goto-form button[type=submit]");
            await page.waitForFunction(() => !document.getElementById("progress").hidden
                                             && /of 100000000/.test(document.getElementById("progress-text").textContent));
            await page.waitForTimeout(300);
            await page.click("#stop");
            await page.waitForFunction(() => document.getElementById("stop").disabled && document.getElementById("progress").hidden);
            const stopped = await page.locator("#generation").innerText();
            check(Number(stopped) > 0 && Number(stopped) < 1e8, `stopped at ${stopped}`);
            const churning = join(here, "tables", "churning.txt");
            check((await saved(page, "#save-grid")).text
                  === simOut(options, ["--rules", churning, "--generations", stopped, "--dump", "-"]), `stopped at ${stopped}: not its grid`);

            // A pattern dropped on the page becomes generation 0.
            await page.evaluate(text => {
                const transfer = new DataTransfer();
                transfer.items.add(new File([text], "dropped.rle", { type: "text/plain" }));
                document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
            }, seedAsRle());
            await page.waitForFunction(() => /dropped\.rle/.test(document.getElementById("pattern-name").textContent));
            await goTo(page, 5);
            check((await saved(page, "#save-grid")).text
                  === simOut(options, ["--rules", churning, "--start", scratchFile(seedAsRle(), ".rle"), "--generations", "5", "--dump", "-"]),
                  "the dropped pattern: not generation 5 from it");

            // A rule file dropped on the page is the table; Back to 0 goes back to generation 0.
            await page.evaluate(text => {
                const transfer = new DataTransfer();
                transfer.items.add(new File([text], "dropped.txt", { type: "text/plain" }));
                document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
            }, readFileSync(rules, "latin1"));
            await page.waitForFunction(() => document.getElementById("rules-name").textContent === "Rules: dropped.txt");
            await goTo(page, 7);
            await page.click("#restart");
            await settled(page, 0);
            check((await saved(page, "#save-grid")).text
                  === simOut(options, ["--rules", rules, "--start", scratchFile(seedAsRle(), ".rle"), "--dump", "-"]),
                  "Back to 0: not generation 0 of the dropped pattern");
        });
        // The address opens at that moment.
        await withStudy(options, { query: new URL(address).search }, async page => {
            await settled(page, 1500);
            check(await page.locator("#zoom-value").innerText() === "4×", "the address's zoom is not taken");
            check((await saved(page, "#save-grid")).text === gridAt(1500), "the address's generation: not its grid");
        });
    },

    // Malformed text is refused as langton-sim refuses it, line and column, and nothing changes.
    async Refusals(options) {
        const rules = resolve(options.site, "langton.txt");
        const patterns = [
            "x = 3, y = 1\nBZB!",
            "x = 3, y = 1\nB2B",
            "x = 2, y = 2\nB$3B!",
            "x = 3\nBBB!",
            "x = 400, y = 1\nB!",
            "#C on the frame\nx = 1, y = 1\nB!",
            "no header at all",
        ];
        const generations = ["-1", "12a", "9223372036854775808", ""];
        // --every and --delay of the animation, at generation 3, and too many frames for the page.
        const animations = [["0", ""], ["x", ""], ["1", "-5"], ["1", "655351"], ["4", ""]];
        await withStudy(options, {}, async page => {
            for (const [index, pattern] of patterns.entries()) {
                const at = index === 5 ? ["0", "7"] : ["", ""];
                const path = scratchFile(pattern, ".rle");
                const run = sim(options, ["--rules", rules, "--start", path, ...(at[0] ? ["--at", at.join(",")] : [])]);
                check(run.status === 2, `langton-sim takes ${JSON.stringify(pattern)}`);
                const reason = run.error.trim().replace(`langton-sim: pattern '${path}', `, "");
                await page.fill("#pattern-text", pattern);
                await page.fill("#at-x", at[0]);
                await page.fill("#at-y", at[1]);
                await page.click("#use-pattern");
                await page.waitForFunction(() => document.getElementById("message").textContent !== "");
                const says = await page.locator("#message").innerText();
                check(says === `That pattern cannot start the run: ${reason}.`, `${JSON.stringify(pattern)}: the page says '${says}', langton-sim '${reason}'`);
                check(await page.locator("#pattern-name").innerText() === "Generation 0: the seed loop", `${JSON.stringify(pattern)}: generation 0 changed`);
                await page.click("#save-grid"); // clears the message
                await page.waitForFunction(() => document.getElementById("message").textContent === "");
            }
            await goTo(page, 3);
            for (const text of generations) {
                const run = sim(options, ["--rules", rules, "--generations", text]);
                check(run.status === 2, `langton-sim takes --generations '${text}'`);
                const reason = run.error.trim().replace(/^langton-sim: /, "").replace(/ \(see --help\)$/, "");
                await page.fill("#goto", text);
                await page.click("#goto-form button[type=submit]");
                await page.waitForFunction(() => document.getElementById("message").textContent !== "");
                const says = await page.locator("#message").innerText();
                check(says === `That generation cannot be gone to: ${reason}.`, `'${text}': the page says '${says}', langton-sim '${reason}'`);
                check(await page.locator("#generation").innerText() === "3", `'${text}': the generation changed`);
                await page.click("#save-grid");
                await page.waitForFunction(() => document.getElementById("message").textContent === "");
            }
            for (const [every, delay] of animations) {
                const run = sim(options, ["--rules", rules, "--generations", "3", "--every", every,
                                          ...(delay ? ["--delay", delay] : []), "--gif", join(scratch, "refused.gif")]);
                check(run.status === 2, `langton-sim takes --every '${every}' --delay '${delay}'`);
                const reason = run.error.trim().replace(/^langton-sim: /, "").replace(/ \(see --help\)$/, "");
                await page.fill("#gif-every", every);
                await page.fill("#gif-delay", delay);
                await page.click("#save-gif");
                await page.waitForFunction(() => /cannot be written/.test(document.getElementById("message").textContent));
                const says = await page.locator("#message").innerText();
                check(says === `The animation cannot be written: ${reason}.`, `--every '${every}' --delay '${delay}': the page says '${says}', langton-sim '${reason}'`);
            }
            await goTo(page, 100010);
            await page.fill("#gif-every", "10");
            await page.fill("#gif-delay", "");
            await page.click("#save-gif");
            await page.waitForFunction(() => /cannot be written/.test(document.getElementById("message").textContent));
            check(/an animation of 10001 frames is more than the page writes \(10000\)/.test(await page.locator("#message").innerText()),
                  `too many frames: the page says '${await page.locator("#message").innerText()}'`);
        });
    },

    // When it cannot start, it says why; without the site's rule file it runs the table of zeros.
    async StartsOrSaysWhyNot(options) {
        const cases = [
            { name: "served without explore-engine.wasm", setup: { missing: ["explore-engine.wasm"], expectFailedLoads: true },
              says: [/explore-engine\.wasm/, /404/] },
            { name: "served without explore-engine.js", setup: { missing: ["explore-engine.js"], expectFailedLoads: true },
              says: [/explore-engine\.js/, /server did not give it/] },
            { name: "a policy that forbids workers",
              setup: { headers: { "Content-Security-Policy": "worker-src 'none'" }, expectRefusals: true },
              says: [/Content-Security-Policy/, /worker-src/, /explore-engine\.js/] },
            { name: "a policy that forbids WebAssembly",
              setup: { headers: { "Content-Security-Policy": "default-src 'self'" }, expectRefusals: true },
              says: [/Content-Security-Policy/, /WebAssembly/, /'wasm-unsafe-eval'/] },
            { name: "opened from file://", setup: { url: pathToFileURL(resolve(options.site, "explore.html")).href },
              says: [/over http/] },
            { name: "a browser that cannot draw from a worker",
              setup: { initScript: () => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; } },
              says: [/cannot run/, /OffscreenCanvas/] },
        ];
        for (const item of cases)
            await withStudy(options, { setup: item.setup, ready: false }, async page => {
                await page.waitForFunction(() => /cannot|could not/.test(document.getElementById("status").textContent), null,
                                           { timeout: 10000 })
                    .catch(() => { throw new Error(`${item.name}: the page does not say why`); });
                const says = await page.locator("#status").innerText();
                for (const words of item.says)
                    check(words.test(says), `${item.name}: the page says: ${says}`);
            });
        await withStudy(options, { setup: { missing: ["langton.txt"], expectFailedLoads: true } }, async page => {
            check(/langton\.txt could not be read \(404/.test(await page.locator("#status").innerText()),
                  `without langton.txt the page says: ${await page.locator("#status").innerText()}`);
            await goTo(page, 1);
            const zeros = scratchFile("");
            check((await saved(page, "#save-grid")).text === simOut(options, ["--rules", zeros, "--generations", "1", "--dump", "-"]),
                  "without langton.txt, generation 1 is not the table of zeros'");
        });
    },

    // Files as users have them, picked as they are on disk: each gives what langton-sim makes of it.
    // A file of a hundred megabytes is read only as far as the reader needs.
    async OddFiles(options) {
        const langton = readFileSync(resolve(options.site, "langton.txt"));
        const big = 100 << 20;
        const padded = (head, filler) => {
            const bytes = Buffer.alloc(big, filler);
            head.copy(bytes);
            return bytes;
        };
        const cases = [
            { name: "rules.txt", rules: padded(langton, "12\n") },
            { name: "empty.txt", rules: Buffer.alloc(0) },
            { name: "binary.txt", rules: Buffer.from(Array.from({ length: 4096 }, (_, index) => (index * 37 + 11) & 255)) },
            { name: "crlf.txt", rules: Buffer.from(langton.toString("latin1").replace(/\n/g, "\r\n"), "latin1") },
            { name: "trailing.rle", pattern: padded(Buffer.from(seedAsRle()), "#") },
            { name: "bom.rle", pattern: Buffer.concat([Buffer.from([0xEF, 0xBB, 0xBF]), Buffer.from(seedAsRle())]) },
        ];
        await withStudy(options, {}, async page => {
            for (const item of cases) {
                const path = join(scratch, item.name);
                writeFileSync(path, item.rules || item.pattern);
                if (item.rules) {
                    await page.setInputFiles("#rules-file", path);
                    await page.waitForFunction(name => document.getElementById("rules-name").textContent === `Rules: ${name}`, item.name);
                } else {
                    await page.setInputFiles("#pattern-file", path);
                    await page.waitForFunction(name => document.getElementById("pattern-name").textContent.includes(name), item.name);
                }
                await settled(page, 0);
                await goTo(page, 40);
                const args = item.rules ? ["--rules", path] : ["--rules", resolve(options.site, "langton.txt"), "--start", path];
                check((await saved(page, "#save-grid")).text === simOut(options, [...args, "--generations", "40", "--dump", "-"]),
                      `${item.name}: generation 40 is not langton-sim's`);
                await page.click("#seed");
                await page.waitForFunction(() => document.getElementById("pattern-name").textContent === "Generation 0: the seed loop");
                await page.click("#site-rules");
                await page.waitForFunction(() => document.getElementById("rules-name").textContent === "Rules: the site's langton.txt");
                rmSync(path);
            }
        });
    },

    // At a phone's width nothing is wider than the screen but the field, which scrolls in its box.
    async PhoneWidth(options) {
        await withStudy(options, { viewport: { width: 360, height: 740 } }, async page => {
            const wide = await page.evaluate(() => [...document.querySelectorAll("body *")]
                .filter(element => element.getBoundingClientRect().right > innerWidth + 1 && !element.closest("#field"))
                .map(element => element.tagName + (element.id ? `#${element.id}` : "")));
            check(wide.length === 0, `wider than the screen: ${wide.join(", ")}`);
            check(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), "the page scrolls sideways");
            // Every control has a label.
            const unlabelled = await page.evaluate(() => [...document.querySelectorAll("input, select, textarea, button")]
                .filter(element => !(element.labels && element.labels.length) && !element.textContent.trim())
                .map(element => element.id));
            check(unlabelled.length === 0, `controls without a label: ${unlabelled.join(", ")}`);
        });
    },
};

// Not a check: pictures of the page into the folder --out names.
async function screenshots(options) {
    const out = options.out || ".";
    await withStudy(options, {}, async page => {
        await goTo(page, 1500);
        await page.screenshot({ path: join(out, "explore-default.png"), fullPage: true });
        await page.locator("#zoom").fill("4");
        await page.locator("#field").evaluate(field => { field.scrollLeft = 700; field.scrollTop = 700; });
        await page.mouse.move(300, 400);
        await page.waitForTimeout(200);
        await page.screenshot({ path: join(out, "explore-zoomed.png") });
        await page.locator("#zoom").fill("1");
        await goTo(page, 6000);
        await page.locator("#plot").screenshot({ path: join(out, "explore-plot.png") });
        await setFile(page, "#rules-file", "chaotic.txt", readFileSync(join(here, "tables", "chaotic.txt"), "latin1"));
        await page.waitForFunction(() => document.getElementById("rules-name").textContent.includes("chaotic"));
        await goTo(page, 3000);
        await page.screenshot({ path: join(out, "explore-table.png"), fullPage: true });
    });
    await withStudy(options, { viewport: { width: 390, height: 844 }, query: "?generation=800" }, async page => {
        await settled(page, 800);
        await page.screenshot({ path: join(out, "explore-phone.png"), fullPage: true });
    });
}
checks.Screenshots = screenshots;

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
