// explore.js: the study page's side. The colony lives in a worker (explore-engine.js, the module with
// explore-worker.js before it), which draws the field on the canvas handed over to it; the page passes
// on what the user asks, shows the numbers the worker sends and draws the plot. A file of its own, with
// no inline script or style, for a server's strict Content-Security-Policy.
(function () {
    const $ = id => document.getElementById(id);
    const picture = $("picture"), field = $("field"), plot = $("plot");
    const runButton = $("run"), stopButton = $("stop"), message = $("message"), status = $("status");
    const say = (text, refusal = false) => {
        message.textContent = text;
        message.classList.toggle("refusal", refusal);
    };
    const fail = text => { status.textContent = text; document.body.classList.add("failed"); };
    const stateNames = ["0", "1", "2", "3", "4", "5", "6", "7", "other", "changed"];

    if (typeof Worker == "undefined" || !picture.transferControlToOffscreen || typeof WebAssembly != "object")
        return fail("This browser cannot run the study page: it needs WebAssembly and a canvas drawn from a"
                    + " worker (OffscreenCanvas). A recent Chromium, Firefox or Safari has both.");
    if (location.protocol == "file:")
        return fail("The study page cannot start from a page opened as a file: the browser does not let it load its"
                    + " worker and module from the disk. Serve this folder over http (for example python3 -m"
                    + " http.server --bind 127.0.0.1 in it) and open the page at the address the server gives.");

    // The server's Content-Security-Policy may forbid the worker or its script; the browser says which
    // directive refused what.
    let refusal = null;
    document.addEventListener("securitypolicyviolation", event => {
        const directive = event.effectiveDirective || event.violatedDirective || "";
        if (/^(worker|child|script)-src/.test(directive) && /explore-engine\.js$/.test(event.blockedURI || "")) {
            refusal = `The study page cannot start: the server's Content-Security-Policy forbids its worker, explore-engine.js`
                      + ` (${directive}). The server must allow what the page's own folder holds (${directive} 'self').`;
            fail(refusal);
        }
    });

    let worker;
    try {
        worker = new Worker("explore-engine.js");
    } catch (error) {
        return fail(`The study page cannot start its worker, explore-engine.js (${error.message}).`);
    }
    const send = data => worker.postMessage(data);
    const offscreen = picture.transferControlToOffscreen();
    worker.postMessage({ canvas: offscreen }, [offscreen]);

    // The address holds the view: generation, zoom and, where short enough, the pattern and its place.
    const query = new URLSearchParams(location.search);
    const shareable = { generation: query.get("generation") || "0", zoom: Number(query.get("zoom")) || 1,
                        pattern: query.get("pattern"), at: query.get("at") };
    const longestSharedPattern = 1500;
    const updateAddress = () => {
        const next = new URLSearchParams();
        if (shareable.generation !== "0")
            next.set("generation", shareable.generation);
        if (shareable.zoom !== 1)
            next.set("zoom", String(shareable.zoom));
        if (shareable.pattern && shareable.pattern.length <= longestSharedPattern) {
            next.set("pattern", shareable.pattern);
            if (shareable.at)
                next.set("at", shareable.at);
        }
        const search = next.toString();
        history.replaceState(null, "", search ? `?${search}` : location.pathname);
    };

    // --- what the worker says ---------------------------------------------------------------------------
    let palette = null, running = false, going = false, generation = "0";
    let pendingPattern = null; // sent, and not yet taken or refused
    const censusBody = $("census").tBodies[0];
    const hex = colour => `#${colour.toString(16).padStart(6, "0")}`;
    const buildCensus = () => {
        for (const [index, name] of stateNames.entries()) {
            const row = censusBody.insertRow();
            const head = document.createElement("th");
            head.scope = "row";
            if (index < 8) {
                const swatch = document.createElement("span");
                swatch.className = "swatch";
                swatch.style.background = hex(palette[index]);
                head.append(swatch);
            }
            head.append(index < 8 ? `state ${name}` : name === "other" ? "other states" : "changed since the one before");
            row.append(head);
            row.insertCell();
        }
    };
    const showView = view => {
        if (view.patternName !== undefined)
            patternTaken();
        generation = view.generation;
        $("generation").textContent = view.generation;
        document.title = `Generation ${view.generation}: Langton's loops study`;
        view.census.forEach((count, index) => {
            censusBody.rows[index].cells[1].textContent = count.toLocaleString("en");
        });
        $("repeat").textContent = `First repeat: ${view.repeat ? view.repeat.trim() : "not settled yet (the search past generation 262,144 is not complete)"}`;
        setBusy(view.going, view.running);
        if (view.arrived || !view.going) {
            $("progress").hidden = true;
            shareable.generation = view.generation;
            updateAddress();
        }
    };
    const setBusy = (busy, isRunning) => {
        going = busy && !isRunning;
        running = isRunning;
        runButton.textContent = running ? "Pause" : "Run";
        runButton.setAttribute("aria-pressed", String(running));
        stopButton.disabled = !going;
    };
    const showProgress = ({ generation: at, target }) => {
        $("progress").hidden = false;
        const fraction = Number(at) / Number(target);
        $("progress-bar").value = Number.isFinite(fraction) ? fraction : 0;
        $("progress-text").textContent = `generation ${at} of ${target}`;
        $("generation").textContent = at;
        stopButton.disabled = false;
    };
    // The file is offered as a link of its own, which the user's own click saves: a save begun by the
    // worker's answer, after the click on the button, is one that browsers may refuse as unasked for.
    const saveLink = $("save-link");
    const saveFile = ({ name, type, bytes }) => {
        if (saveLink.href)
            URL.revokeObjectURL(saveLink.href);
        $("progress").hidden = true;
        const blob = new Blob([bytes], { type });
        saveLink.href = URL.createObjectURL(blob);
        saveLink.download = name;
        saveLink.textContent = `Save ${name} (${blob.size.toLocaleString("en")} bytes)`;
        saveLink.hidden = false;
        saveLink.focus();
        say("");
    };
    const refusals = {
        pattern: reason => `That pattern cannot start the run: ${reason}.`,
        generation: reason => `That generation cannot be gone to: ${reason}.`,
        rle: reason => `The grid cannot be written: ${reason}.`,
        png: reason => `The picture cannot be written: ${reason}.`,
        gif: reason => `The animation cannot be written: ${reason}.`,
        census: reason => `The census cannot be written: ${reason}.`,
    };

    worker.onerror = event => {
        event.preventDefault();
        if (refusal)
            return;
        fail(palette ? `The study page's worker stopped: ${event.message || "an error"}. Reloading the page starts it again.`
                     : "The study page could not load its worker, explore-engine.js: the server did not give it, or"
                       + " gave it broken. Serve the site's folder whole.");
    };
    worker.onmessage = ({ data }) => {
        if (data.view)
            showView(data.view);
        else if (data.progress)
            showProgress(data.progress);
        else if (data.saving) {
            $("progress").hidden = false;
            $("progress-bar").value = data.saving.done / data.saving.total;
            $("progress-text").textContent = `writing the animation: generation ${data.saving.done} of ${data.saving.total}`;
        }
        else if (data.plot)
            drawPlot(data.plot);
        else if (data.cell)
            $("pointer").textContent = `Cell (${data.cell.x}, ${data.cell.y}): state ${data.cell.state}`;
        else if (data.file)
            saveFile(data.file);
        else if (data.refused) {
            $("progress").hidden = true;
            if (data.refused.what === "pattern")
                pendingPattern = null;
            say(refusals[data.refused.what](data.refused.reason), true);
        }
        else if (data.ready)
            started(data.ready);
        else if (data.failed)
            fail(`The study page stopped: ${data.failed}. Reloading the page starts it again.`);
        else if (data.cannot)
            fail(/Content.Security.Policy|wasm-eval|unsafe-eval/i.test(data.cannot)
                 ? "The study page cannot start: the server's Content-Security-Policy forbids WebAssembly. The server"
                   + " must allow it, with 'wasm-unsafe-eval' in script-src, for the page to run here."
                 : `The study page cannot start: ${data.cannot}. Serve the site's folder whole, with explore-engine.wasm.`);
    };

    const started = ({ palette: colours, rulesProblem }) => {
        palette = colours;
        status.textContent = rulesProblem ? `Note: ${rulesProblem}.` : "";
        buildCensus();
        send({ plotPoints: plot.width - 60 });
        setZoom(shareable.zoom);
        if (shareable.pattern) {
            const at = /^(\d+),(\d+)$/.exec(shareable.at || "");
            $("pattern-text").value = shareable.pattern;
            if (at) {
                $("at-x").value = at[1];
                $("at-y").value = at[2];
            }
            usePattern(shareable.pattern, "the pattern in the address");
        }
        if (shareable.generation !== "0") {
            $("goto").value = shareable.generation;
            send({ goTo: shareable.generation });
        }
    };

    // --- the plot ------------------------------------------------------------------------------------
    // States 1 to 7 in the viewer's colours and the changed cells in grey, over the generations run.
    const drawPlot = ({ generation: last, points }) => {
        const context = plot.getContext("2d");
        const left = 50, top = 10, bottom = plot.height - 30, right = plot.width - 10;
        const count = points.length / 10;
        context.fillStyle = "#111";
        context.fillRect(0, 0, plot.width, plot.height);
        let highest = 1;
        for (let point = 0; point < count; ++point)
            for (const series of [1, 2, 3, 4, 5, 6, 7, 9])
                highest = Math.max(highest, points[point * 10 + series]);
        context.strokeStyle = "#555";
        context.fillStyle = "#ccc";
        context.font = "12px sans-serif";
        context.lineWidth = 1;
        context.beginPath();
        context.moveTo(left, top);
        context.lineTo(left, bottom);
        context.lineTo(right, bottom);
        context.stroke();
        context.textAlign = "right";
        context.fillText(highest.toLocaleString("en"), left - 4, top + 10);
        context.fillText("cells", left - 4, top + 24);
        context.fillText("0", left - 4, bottom);
        context.textAlign = "left";
        context.fillText("generation 0", left, bottom + 16);
        context.textAlign = "right";
        context.fillText(`generation ${last}`, right, bottom + 16);
        const x = point => left + (right - left) * (count > 1 ? point / (count - 1) : 1);
        const y = value => bottom - (bottom - top) * value / highest;
        context.lineWidth = 1.5;
        for (const series of [9, 1, 2, 3, 4, 5, 6, 7]) {
            context.strokeStyle = series === 9 ? "#888" : hex(palette[series]);
            context.beginPath();
            let drawing = false;
            for (let point = 0; point < count; ++point) {
                const value = points[point * 10 + series];
                if (value < 0) {
                    drawing = false;
                    continue;
                }
                drawing ? context.lineTo(x(point), y(value)) : context.moveTo(x(point), y(value));
                drawing = true;
            }
            context.stroke();
        }
        // The key, across the top.
        context.textAlign = "left";
        let keyAt = left + 10;
        for (const series of [1, 2, 3, 4, 5, 6, 7, 9]) {
            const label = series === 9 ? "changed" : String(series);
            context.fillStyle = series === 9 ? "#888" : hex(palette[series]);
            context.fillRect(keyAt, top + 2, 10, 10);
            context.fillStyle = "#ccc";
            context.fillText(label, keyAt + 13, top + 11);
            keyAt += 22 + context.measureText(label).width;
        }
        const missing = points.some(value => value < 0);
        $("plot-caption").textContent = `Cells of states 1 to 7 (in their colours) and changed cells (grey) over generations`
            + ` 0 to ${last}; state 0, the ground, is left out.`
            + (missing ? " Generations past the first 262,144, before any repeat, are not kept and left blank." : "");
    };

    // --- the controls --------------------------------------------------------------------------------
    const pace = () => { const value = $("pace").value; return value === "most" ? value : Number(value); };
    const toggleRun = () => {
        say("");
        send({ run: !running, pace: pace() });
    };
    const step = () => {
        say("");
        const count = Math.max(1, Math.floor(Number($("step-count").value) || 1));
        send({ step: count });
    };
    runButton.addEventListener("click", toggleRun);
    $("step").addEventListener("click", step);
    $("pace").addEventListener("change", () => send({ pace: pace() }));
    $("goto-form").addEventListener("submit", event => {
        event.preventDefault();
        say("");
        send({ goTo: $("goto").value.trim() });
    });
    stopButton.addEventListener("click", () => send({ stop: true }));
    $("restart").addEventListener("click", () => send({ goTo: "0" }));

    const setZoom = zoom => {
        zoom = Math.min(8, Math.max(1, Math.round(zoom)));
        $("zoom").value = String(zoom);
        $("zoom-value").textContent = `${zoom}×`;
        picture.classList.toggle("zoomed", zoom > 1);
        picture.style.width = zoom > 1 ? `${640 * zoom}px` : "";
        shareable.zoom = zoom;
        updateAddress();
    };
    $("zoom").addEventListener("input", () => setZoom(Number($("zoom").value)));

    // Space runs and pauses, the right arrow steps, wherever the keys are not typing.
    document.addEventListener("keydown", event => {
        const target = event.target;
        if (event.ctrlKey || event.metaKey || event.altKey || /^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(target.tagName))
            return;
        if (event.key === " ") {
            event.preventDefault();
            toggleRun();
        } else if (event.key === "ArrowRight") {
            event.preventDefault();
            step();
        }
    });

    // The cell under the pointer, and dragging to pan.
    let asked = false, pendingCell = null, drag = null;
    const askCell = () => {
        if (asked || !pendingCell)
            return;
        asked = true;
        send({ cell: pendingCell });
        pendingCell = null;
        requestAnimationFrame(() => { asked = false; askCell(); });
    };
    picture.addEventListener("pointermove", event => {
        const box = picture.getBoundingClientRect();
        const px = Math.floor((event.clientX - box.left) * 640 / box.width);
        const py = Math.floor((event.clientY - box.top) * 480 / box.height);
        const x = px >> 1, y = py >> 1;
        if (x >= 0 && x < 321 && y >= 0 && y < 201) {
            pendingCell = [x, y];
            askCell();
        } else
            $("pointer").textContent = "Outside the field.";
        if (drag) {
            field.scrollLeft = drag.left - (event.clientX - drag.x);
            field.scrollTop = drag.top - (event.clientY - drag.y);
        }
    });
    picture.addEventListener("pointerdown", event => {
        // A finger pans the box as a scroll does; the mouse drags it.
        if (picture.classList.contains("zoomed") && event.pointerType === "mouse")
            drag = { x: event.clientX, y: event.clientY, left: field.scrollLeft, top: field.scrollTop };
    });
    addEventListener("pointerup", () => { drag = null; });

    // --- bringing one's own ---------------------------------------------------------------------------
    const readRules = (bytes, name) => {
        send({ rules: bytes, name });
        $("rules-name").textContent = `Rules: ${name}`;
        say("");
    };
    const usePattern = (text, name) => {
        const x = $("at-x").value.trim(), y = $("at-y").value.trim();
        let at = null;
        if (x !== "" || y !== "") {
            if (!/^\d+$/.test(x) || !/^\d+$/.test(y) || Number(x) > 320 || Number(y) > 200)
                return say("The upper left cell needs both x (0 to 320) and y (0 to 200), or neither.", true);
            at = [Number(x), Number(y)];
        }
        pendingPattern = { text, name, at };
        send({ pattern: text, at, name });
    };
    // The pattern goes into the address where it is short enough: a text, or a file of at most so many bytes.
    const patternTaken = () => {
        if (!pendingPattern)
            return;
        const { text, name, at } = pendingPattern;
        pendingPattern = null;
        $("pattern-name").textContent = `Generation 0: ${name}${text === null ? "" : at ? ` at (${at[0]}, ${at[1]})` : ", centred"}`;
        shareable.at = at ? at.join(",") : null;
        shareable.pattern = null;
        const share = pattern => {
            shareable.pattern = pattern;
            updateAddress();
        };
        if (typeof text == "string")
            share(text);
        else if (text && text.size <= longestSharedPattern)
            text.text().then(share, () => share(null));
        else
            share(null);
    };
    const readFile = (file, asPattern) => {
        if (asPattern)
            usePattern(file, file.name);
        else
            readRules(file, file.name);
    };
    // A pattern is RLE: named .rle, or text that begins as one does (a comment, a header or a byte-order mark).
    const looksLikePattern = (file, head) => /\.rle$/i.test(file.name) || /^(\uFEFF|\s)*(#|x\s*=)/.test(head);
    $("rules-file").addEventListener("change", event => event.target.files[0] && readFile(event.target.files[0], false));
    $("pattern-file").addEventListener("change", event => event.target.files[0] && readFile(event.target.files[0], true));
    $("site-rules").addEventListener("click", () => fetch("langton.txt", { cache: "no-store" })
        .then(response => (response.ok ? response.arrayBuffer() : Promise.reject(new Error(`${response.status}`))))
        .then(bytes => readRules(bytes, "the site's langton.txt"),
              error => say(`The site's langton.txt cannot be had (${error.message}).`, true)));
    $("seed").addEventListener("click", () => {
        pendingPattern = { text: null, name: "the seed loop", at: null };
        send({ pattern: null, name: "the seed loop" });
    });
    $("use-pattern").addEventListener("click", () => usePattern($("pattern-text").value, "the pasted pattern"));
    addEventListener("dragover", event => {
        event.preventDefault();
        document.body.classList.add("dragging");
    });
    addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    addEventListener("drop", event => {
        event.preventDefault();
        document.body.classList.remove("dragging");
        const file = event.dataTransfer && event.dataTransfer.files[0];
        if (file)
            file.slice(0, 256).text().then(head => readFile(file, looksLikePattern(file, head)));
    });

    // --- taking it away -------------------------------------------------------------------------------
    // A long census is written in the worker while the page waits: it says so.
    for (const [button, what, named] of [["save-rle", "rle", "the grid as RLE"], ["save-grid", "grid", "the grid as text"],
                                         ["save-census", "census", "the census"], ["save-png", "png", "the picture"],
                                         ["save-gif", "gif", "the animation"]])
        $(button).addEventListener("click", () => {
            say(what === "gif" ? `Writing the animation of generations 0 to ${generation}…` : `Writing ${named} of generation ${generation}…`);
            send({ export: what, every: $("gif-every").value.trim(), delay: $("gif-delay").value.trim() });
        });
})();
