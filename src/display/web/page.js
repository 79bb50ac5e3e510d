// page.js: the page's side. The program runs in a worker (start.js, which loads langton.js) and draws on
// the canvas handed over to it, so that the page's own thread does no more than a page that shows
// nothing. The page fetches the rule file and the module at once and hands them over as they come,
// passes on what the user does, and says what it waits for, what kept the program from starting, and
// that it ended. It is a file of its own, with no inline script or style, so that a server's strict
// Content-Security-Policy (default-src 'self', with 'wasm-unsafe-eval' for the module) lets it run.
(function () {
    const closeClicked = 1, canvasClicked = 2, pageShown = 3, pageHidden = 4; // as DisplayWindow.cpp reads them
    const closeButton = document.getElementById("close");
    const canvas = document.getElementById("screen");
    const status = document.getElementById("status");
    const say = text => {
        status.textContent = text;
        status.hidden = !text;
    };

    let worker = null, loaded = false, started = false, over = false, failed = false, refusal = null;
    // The page gives up, says why (at once, or once it has found out), and its Close button is off. A
    // refusal by the server's policy is the reason even where it comes to light after what it made fail.
    const fail = reason => {
        if (over && !failed)
            return;
        finish();
        failed = true;
        Promise.resolve(reason).then(text => say(refusal || text));
    };
    const cannotRun = why => fail(`This browser cannot run the program: ${why}. A recent Chromium, Firefox or Safari can.`);
    const cannotLoad = why => fail(Promise.resolve(why).then(why => location.protocol == "file:"
        ? "The program cannot start from a page opened as a file: the browser does not let it load"
          + " langton.js and langton.wasm from the disk. Serve this folder over http with any web server (for example"
          + " python3 -m http.server --bind 127.0.0.1 in it) and open the page at the address the server gives."
        : `The program could not be loaded: ${why}. Serve the site's folder whole: index.html, page.css, page.js,`
          + " start.js, langton.js, langton.wasm and langton.txt."));
    const notGiven = (file, detail) => `the server did not give ${file}${detail ? ` (${detail})` : ""}`;

    // The server's Content-Security-Policy may forbid what the program needs: the worker, its scripts,
    // the module's download or WebAssembly itself. The browser tells which directive refused what.
    // Which of the program's files each kind of directive can keep from it (a refused rule file is no
    // rule file, as on the desktop).
    const neededFiles = [[/^(worker|child)-src$/, ["start.js"]], [/^script-src/, ["start.js", "langton.js"]],
                         [/^connect-src$/, ["langton.wasm"]]];
    const refused = ({ directive, blocked }) => {
        const policy = "The program cannot start: the server's Content-Security-Policy";
        if (/^wasm/.test(blocked))
            return `${policy} forbids WebAssembly (${directive} without 'wasm-unsafe-eval'). The server must allow`
                   + ` it, with 'wasm-unsafe-eval' in script-src, for the program to run here.`;
        let path = null;
        try {
            path = new URL(blocked, location.href).pathname;
        } catch {
            return null; // not a URL: not one of the program's files
        }
        const [, files] = neededFiles.find(([kind]) => kind.test(directive)) || [null, []];
        const file = files.find(name => path === new URL(name, location.href).pathname);
        if (!file)
            return null;
        const what = /^(worker|child)-src$/.test(directive) ? `the page's worker, ${file}`
                   : /^connect-src$/.test(directive) ? `the download of ${file}` : `the script ${file}`;
        return `${policy} forbids ${what} (${directive}). The server must allow what the page's own folder`
               + ` holds (${directive} 'self') for the program to run here.`;
    };
    const onRefusal = found => {
        if (started || (over && !failed) || refusal)
            return;
        refusal = refused(found);
        if (refusal)
            fail(refusal);
    };
    const onViolation = event => onRefusal({ directive: event.effectiveDirective || event.violatedDirective,
                                             blocked: event.blockedURI || "" });
    document.addEventListener("securitypolicyviolation", onViolation);

    // What became of a script that did not load: the server's answer, or a type a browser does not run.
    const whyNotLoaded = file => fetch(file, { cache: "no-store" }).then(response => {
        response.body && response.body.cancel().catch(() => {});
        const type = response.headers.get("Content-Type") || "";
        if (!response.ok)
            return notGiven(file, `${response.status} ${response.statusText}`.trim());
        if (!/^\s*(text|application)\/(x-)?(javascript|ecmascript)\s*(;|$)/i.test(type))
            return `the server gave ${file} as ${type ? type.trim() : "no type"}, which a browser does not run as a script`;
        return notGiven(file);
    }, () => notGiven(file));
    // What start.js found when it loaded the program's script.
    const scriptFailed = ({ name, message, whole, size }) => {
        if (name == "NetworkError")
            return whyNotLoaded("langton.js");
        if (whole === false)
            return size === 0 ? "the server's langton.js is empty"
                              : "the server's langton.js ends before the program does: it was cut short";
        return `the server's langton.js does not run (${name}: ${message})`;
    };

    const finish = () => {
        over = true;
        download.abort();
        closeButton.removeEventListener("click", onClose);
        canvas.removeEventListener("mousedown", onCanvas);
        document.removeEventListener("visibilitychange", onVisibility);
        closeButton.disabled = true;
        // The worker that ran the program stays, idle, so that the canvas keeps its last frame.
        if (worker && !started)
            worker.terminate();
    };
    const ended = code => {
        if (over)
            return;
        finish();
        say("");
        document.getElementById("ended").hidden = false;
        if (hooks && hooks.exited)
            hooks.exited(code);
    };
    // While the program runs, a click on Close is its window's close request. Before that it ends the
    // program at once: the downloads stop and the canvas stays black.
    const onClose = () => {
        if (started)
            worker.postMessage({ event: closeClicked });
        else
            ended(0);
    };
    const onCanvas = () => worker.postMessage({ event: canvasClicked });
    const onVisibility = () => worker.postMessage({ event: document.hidden ? pageHidden : pageShown });
    const download = new AbortController();
    // A test's hooks (never there as the page is shipped) are reached through messages, and only those
    // it has: without them the worker sends nothing a frame.
    const hooks = globalThis["langtonTestHooks"];

    if (typeof Worker == "undefined" || !canvas.transferControlToOffscreen)
        return cannotRun("it cannot draw on the canvas from a worker");

    // The worker first: it takes the browser longer to start one than to fetch both files.
    try {
        worker = new Worker("start.js");
    } catch {
        return cannotLoad(notGiven("start.js"));
    }

    // Both files are asked for while the worker starts. The module is read whole and compiled here (it
    // is small), so that whatever type the server gives it works without a word. Without a rule file
    // (or when it cannot be read) the program finds none, as on the desktop.
    const rules = fetch("langton.txt", { cache: "no-store", signal: download.signal })
        .then(response => response.ok && response.body ? response.body : null, () => null);
    const module = fetch("langton.wasm", { credentials: "same-origin", signal: download.signal })
        .then(response => {
            if (!response.ok)
                throw notGiven("langton.wasm", `${response.status} ${response.statusText}`.trim());
            return response.arrayBuffer();
        }, () => {
            throw notGiven("langton.wasm");
        })
        .then(bytes => {
            if (!bytes.byteLength)
                throw "the server's langton.wasm is empty";
            return WebAssembly.compile(bytes).catch(error => {
                // Where the policy's report does not come, the browser's own words may still name it.
                if (/Content.Security.Policy|\bCSP\b|wasm-unsafe-eval/i.test(error.message))
                    onRefusal({ directive: "script-src", blocked: "wasm-eval" });
                throw `the server's langton.wasm is not a module this browser can compile (${error.message})`;
            });
        });

    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ canvas: offscreen, hidden: document.hidden,
                         hooks: hooks && { beforeFrame: !!hooks.beforeFrame, afterFrame: !!hooks.afterFrame,
                                           backToBack: !!hooks.backToBackFrames, closeArrived: !!hooks.closeArrived } },
                       [offscreen]);
    if (hooks)
        hooks.presentedFrames = () => new Promise(resolve => {
            countWaiting.push(resolve);
            worker.postMessage({ count: true });
        });
    const countWaiting = [];
    module.then(compiled => worker.postMessage({ module: compiled }), why => {
        if (!over)
            cannotLoad(typeof why == "string" ? why : notGiven("langton.wasm", why && why.message));
    });
    // The body is handed over as a stream. Where the browser cannot hand one over, the worker asks for its
    // pieces one at a time, as it would read them from the stream, and the page reads no further ahead.
    let pieces = null;
    rules.then(body => {
        if (over)
            return;
        try {
            worker.postMessage({ rules: body }, body ? [body] : []);
        } catch {
            pieces = body.getReader();
            worker.postMessage({ rules: "pieces" });
        }
    });
    const nextPiece = () => pieces.read().then(
        ({ done, value }) => worker.postMessage({ piece: done ? null : value }, done ? [] : [value.buffer]),
        () => worker.postMessage({ piece: null })); // the end of the file, as in the worker

    closeButton.addEventListener("click", onClose);
    canvas.addEventListener("mousedown", onCanvas);
    document.addEventListener("visibilitychange", onVisibility);

    worker.onerror = event => {
        event.preventDefault();
        if (over)
            return;
        if (loaded)
            fail(`The program stopped: ${event.message || "an error"}. Reloading the page starts it again.`);
        else
            cannotLoad(whyNotLoaded("start.js"));
    };
    worker.onmessage = ({ data }) => {
        loaded = true;
        if (over)
            return;
        if ("closeArrived" in data)
            hooks.closeArrived(data.closeArrived);
        else if ("afterFrame" in data)
            hooks.afterFrame(data.afterFrame);
        else if ("beforeFrame" in data)
            Promise.resolve(hooks.beforeFrame(data.beforeFrame)).then(() => worker.postMessage({ release: true }));
        else if ("count" in data)
            countWaiting.shift()(data.count);
        else if (data.received)
            say(`Loading the rule file, langton.txt: ${data.received} bytes so far…`);
        else if (data.ready)
            say("Loading the rule file, langton.txt…");
        else if (data.started) {
            started = true;
            say("");
        } else if ("exited" in data)
            ended(data.exited);
        else if (data.title)
            document.title = data.title;
        else if (data.stopped)
            fail(`The program stopped: ${data.stopped}. Reloading the page starts it again.`);
        else if (data.morePieces)
            nextPiece();
        else if (data.enoughPieces)
            pieces.cancel().catch(() => {});
        else if (data.cannot)
            cannotRun(data.cannot);
        else if (data.refused)
            onRefusal(data.refused);
        else if (data.scriptFailed)
            cannotLoad(scriptFailed(data.scriptFailed)); // all that the worker's script will say
    };
})();
