// web-site.mjs: what the browser benchmarks share: their options, playwright-core and Chromium, and a
// server of the site on 127.0.0.1.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { execSync } from "node:child_process";

const here = dirname(fileURLToPath(import.meta.url));
export const { chromium } = createRequire(join(here, "..", "tests", "web", "package.json"))("playwright-core");

// --name value pairs over the defaults; --site is required. Chromium is found on PATH unless named.
export function benchOptions(script, defaults) {
    const options = { chromium: "", ...defaults };
    for (let index = 2; index < process.argv.length; index += 2)
        options[process.argv[index].replace(/^--/, "")] = process.argv[index + 1];
    if (!options.site)
        throw new Error(`usage: node bench/${script} --site DIR [--chromium PATH] [--seconds N] (see the script for more)`);
    options.chromium ||= execSync("command -v chromium || command -v chromium-browser", { shell: "/bin/sh" })
                             .toString().trim();
    return options;
}

const ContentTypes = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript",
                       ".wasm": "application/wasm",
                       ".txt": "text/plain" };

// The site's files, and pages of the benchmark's own at fixed paths. Cross-origin isolated, so that
// performance.now() counts in 5 microsecond steps, not 100.
export async function startServer(site, fixedPages = {}) {
    const server = createServer((request, response) => {
        const path = new URL(request.url, "http://127.0.0.1").pathname;
        const headers = { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp",
                          "Cache-Control": "no-store" };
        const fixed = fixedPages[path];
        if (fixed) {
            response.writeHead(200, { ...headers, "Content-Type": ContentTypes[".html"] });
            response.end(fixed);
            return;
        }
        const name = path === "/" ? "index.html" : path.slice(1);
        try {
            const body = readFileSync(join(site, name));
            response.writeHead(200, { ...headers, "Content-Type": ContentTypes[extname(name)] || "text/plain" });
            response.end(body);
        } catch {
            response.writeHead(404, headers);
            response.end();
        }
    });
    await new Promise(done => server.listen(0, "127.0.0.1", done));
    return { server, url: `http://127.0.0.1:${server.address().port}/` };
}
