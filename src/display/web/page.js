// page.js: the page's side of the program: it streams the rule file into the program before it starts,
// queues what the user does for the window's poll, starts the program and shows that it ended. Until
// the program runs, the page says what it waits for, or what kept the program from loading.
(function () {
    const closeClicked = 1, canvasClicked = 2, pageShown = 3, pageHidden = 4; // as DisplayWindow.cpp reads them
    const ruleCount = 219; // the lines the program reads (RuleCount)
    // The poll takes one event a frame: a close request goes ahead of the rest, so that no flood of
    // clicks delays it, and the rest are kept to a few.
    const events = Module["langtonEvents"] = [];
    const queue = event => {
        if (event === closeClicked)
            events.unshift(event);
        else if (events.length < 16)
            events.push(event);
    };
    const closeButton = document.getElementById("close");
    const canvas = document.getElementById("screen");
    const status = document.getElementById("status");
    const say = text => {
        status.textContent = text;
        status.hidden = !text;
    };
    let ready = false, started = false, over = false;

    // The rule file beside the page is asked for at once, while the module is still being fetched and
    // compiled, and read once the module is there. Without it (or when it cannot be read) the program
    // finds none, as on the desktop.
    const download = new AbortController();
    const rules = fetch("langton.txt", { cache: "no-store", signal: download.signal })
        .then(response => response.ok && response.body ? response : null, () => null);

    // While the program runs, a click on Close is its window's close request. Before that it ends the
    // program at once: the download stops and the canvas stays black.
    const onClose = () => {
        if (started)
            queue(closeClicked);
        else if (!ready)
            ended(0);
        else
            try {
                exit(0);
            } catch (error) {
                if (!(error instanceof ExitStatus))
                    throw error;
            }
    };
    const onCanvas = () => queue(canvasClicked);
    const onVisibility = () => queue(document.hidden ? pageHidden : pageShown);
    closeButton.addEventListener("click", onClose);
    canvas.addEventListener("mousedown", onCanvas);
    document.addEventListener("visibilitychange", onVisibility);

    const finish = () => {
        over = true;
        download.abort();
        closeButton.removeEventListener("click", onClose);
        canvas.removeEventListener("mousedown", onCanvas);
        document.removeEventListener("visibilitychange", onVisibility);
        closeButton.disabled = true;
    };
    const ended = code => {
        if (over)
            return;
        finish();
        say("");
        document.getElementById("ended").hidden = false;
        const hooks = globalThis["langtonTestHooks"];
        if (hooks && hooks.exited)
            hooks.exited(code);
    };
    Module["onExit"] = ended;
    Module["onAbort"] = what => {
        finish();
        say(`The program stopped: ${what}. Reloading the page starts it again.`);
    };

    // Fetched here rather than by the loader, whose streaming compile warns of any type but
    // application/wasm, and read whole first (the module is small), so that whatever type the server
    // gives it works without a word, and a module that cannot be had is said so.
    Module["instantiateWasm"] = (imports, receive) => {
        fetch(locateFile("langton.wasm"), { credentials: "same-origin" })
            .then(response => {
                if (!response.ok)
                    throw new Error(`${response.status} ${response.statusText}`);
                return response.arrayBuffer();
            })
            .then(bytes => WebAssembly.instantiate(bytes, imports))
            .then(result => receive(result.instance, result.module), error => {
                finish();
                langtonCannotLoad("langton.wasm", error.message);
            });
        return {};
    };

    // The body goes through the program's reader as it arrives, and the download stops as soon as the
    // reader can use no more, so that a file of any size takes a few kilobytes. A connection that breaks
    // ends the file there, as a read error does on the desktop.
    async function readRules() {
        const response = await rules;
        if (!response || over)
            return;
        const reader = response.body.getReader();
        const buffer = _LangtonRuleBuffer(), size = _LangtonRuleBufferSize();
        let more = true, received = 0;
        try {
            while (more && !over) {
                const { done, value } = await reader.read();
                if (done || over)
                    break;
                received += value.length;
                say(`Loading the rule file, langton.txt: ${received} bytes so far…`);
                for (let at = 0; more && at < value.length; at += size) {
                    const piece = value.subarray(at, at + size);
                    HEAPU8.set(piece, buffer);
                    more = _LangtonTakeRuleBytes(piece.length) !== 0;
                }
            }
        } catch {
            // the end of the file
        }
        if (over)
            return;
        if (!more)
            reader.cancel().catch(() => {});
        const entries = _LangtonEndRuleFile() >> 2;
        FS.writeFile("langton.txt", HEAP32.subarray(entries, entries + ruleCount).join("\n") + "\n");
    }

    // main waits for animation frames: its return comes back through the promise, and the program then
    // ends with it. Ending throws ExitStatus to unwind, which is caught here.
    Module["noInitialRun"] = true;
    Module["onRuntimeInitialized"] = function () {
        ready = true;
        if (over)
            return;
        say("Loading the rule file, langton.txt…");
        readRules().then(() => {
            if (over)
                return;
            started = true;
            say("");
            return ccall("main", "number", [], [], { async: true });
        }).then(code => {
            if (started)
                exit(code);
        }).catch(error => {
            if (!(error instanceof ExitStatus))
                throw error;
        });
    };
})();
