// worker.js: the program's side of the page, in the worker that runs it. The page (index.html) hands
// over its canvas, the compiled module and the body of the rule file as they come, and passes on what
// the user does; this streams the rule file into the program before it starts, queues the user's events
// for the window's poll, starts the program and tells the page how far it got and that it ended.
(function () {
    const closeClicked = 1, pageShown = 3, pageHidden = 4; // as DisplayWindow.cpp reads the events
    const ruleCount = 219; // the lines the program reads (RuleCount)
    const tell = Module["langtonTell"] = message => postMessage(message);
    tell({ loaded: true });

    // Where the browser cannot draw from a worker at its animation frames, the page says so.
    if (typeof requestAnimationFrame != "function" || typeof OffscreenCanvas == "undefined") {
        tell({ cannot: "it cannot draw on the page's canvas from a worker" });
        Module["instantiateWasm"] = () => ({});
        return;
    }

    // The poll takes one event a frame: a close request goes ahead of the rest, so that no flood of
    // clicks delays it, and the rest are kept to a few.
    const events = Module["langtonEvents"] = [];
    const queue = event => {
        if (event === closeClicked)
            events.unshift(event);
        else if (events.length < 16)
            events.push(event);
    };

    // What the page sends once: the canvas and which test hooks it has; then the module and the rule
    // file's body (null when there is none) as each arrives.
    const arriving = () => {
        let receive;
        const promise = new Promise(resolve => { receive = resolve; });
        return { promise, receive };
    };
    const start = arriving(), module = arriving(), rules = arriving();
    // The rule file's pieces, where the page cannot hand its body over as a stream: read as a stream's
    // reader is, each asked of the page when it is wanted, and cancelled by telling the page so.
    let pieceWanted = null;
    const pieces = {
        take(piece) {
            const wanted = pieceWanted;
            pieceWanted = null;
            if (wanted)
                wanted(piece ? { done: false, value: piece } : { done: true, value: undefined });
        },
        read() {
            tell({ morePieces: true });
            return new Promise(resolve => { pieceWanted = resolve; });
        },
        cancel() {
            tell({ enoughPieces: true });
            return Promise.resolve();
        },
    };
    let hold = null, presented = 0, tellCloseArrived = false;

    // The next animation frame of the worker. A hidden page gets none, in the browsers that stop a
    // worker's frames there and in those that do not: the frame is asked for once the page is shown.
    let hidden = false, whenShown = null;
    Module["langtonNextFrame"] = () => new Promise(resolve => {
        const wait = () => {
            if (hidden)
                whenShown = wait;
            else
                requestAnimationFrame(resolve);
        };
        wait();
    });
    const showing = shown => {
        hidden = !shown;
        const wait = whenShown;
        whenShown = null;
        if (shown && wait)
            wait();
    };

    onmessage = ({ data }) => {
        if (data.event) {
            if (data.event === closeClicked && tellCloseArrived)
                tell({ closeArrived: presented });
            queue(data.event);
            if (data.event === pageShown || data.event === pageHidden)
                showing(data.event === pageShown);
        } else if (data.release)
            hold && hold();
        else if (data.count)
            tell({ count: presented });
        else if (data.canvas)
            start.receive(data);
        else if (data.module)
            module.receive(data.module);
        else if ("piece" in data)
            pieces.take(data.piece);
        else if ("rules" in data)
            rules.receive(data.rules);
    };

    // A test's hooks on the page, reached by messages; none are sent when the page has no hooks.
    // A frame reaches the page's canvas once the animation frame's task has ended, so the page hears
    // of a hold, or of the end, only in a later task, when the canvas shows the last frame.
    const later = () => new Promise(resolve => setTimeout(resolve, 0));
    start.promise.then(({ canvas, hooks, hidden }) => {
        Module["langtonCanvas"] = canvas;
        showing(!hidden);
        if (!hooks)
            return;
        tellCloseArrived = hooks.closeArrived;
        // A benchmark's frames back to back: each is answered at once, with no work of the browser's
        // between two of them.
        if (hooks.backToBack) {
            const channel = new MessageChannel(), waiting = [];
            channel.port1.onmessage = () => waiting.shift()(performance.now());
            globalThis.requestAnimationFrame = callback => {
                waiting.push(callback);
                channel.port2.postMessage(0);
                return waiting.length;
            };
        }
        Module["langtonHooks"] = {
            beforeFrame: hooks.beforeFrame && (async workMilliseconds => {
                await later();
                await new Promise(resume => {
                    hold = resume;
                    tell({ beforeFrame: workMilliseconds });
                });
                hold = null;
            }),
            afterFrame: putMilliseconds => {
                presented += 1;
                if (hooks.afterFrame)
                    tell({ afterFrame: putMilliseconds });
            },
        };
    });

    Module["onExit"] = code => later().then(() => tell({ exited: code }));
    Module["onAbort"] = what => tell({ stopped: String(what) });
    Module["instantiateWasm"] = (imports, receive) => {
        module.promise.then(compiled => WebAssembly.instantiate(compiled, imports))
            .then(instance => receive(instance));
        return {};
    };

    // The body goes through the program's reader as it arrives, and the download stops as soon as the
    // reader can use no more, so that a file of any size takes a few kilobytes. A connection that breaks
    // ends the file there, as a read error does on the desktop.
    async function readRules() {
        const body = await rules.promise;
        if (!body)
            return;
        const reader = body === "pieces" ? pieces : body.getReader();
        const buffer = _LangtonRuleBuffer(), size = _LangtonRuleBufferSize();
        let more = true, received = 0;
        try {
            while (more) {
                const { done, value } = await reader.read();
                if (done)
                    break;
                received += value.length;
                tell({ received });
                for (let at = 0; more && at < value.length; at += size) {
                    const piece = value.subarray(at, at + size);
                    HEAPU8.set(piece, buffer);
                    more = _LangtonTakeRuleBytes(piece.length) !== 0;
                }
            }
        } catch {
            // the end of the file
        }
        if (!more)
            reader.cancel().catch(() => {});
        const entries = _LangtonEndRuleFile() >> 2;
        FS.writeFile("langton.txt", HEAP32.subarray(entries, entries + ruleCount).join("\n") + "\n");
    }

    // main waits for animation frames: its return comes back through the promise, and the program then
    // ends with it. Ending throws ExitStatus to unwind, which is caught here.
    Module["noInitialRun"] = true;
    Module["onRuntimeInitialized"] = function () {
        tell({ ready: true });
        Promise.all([start.promise, readRules()]).then(() => {
            tell({ started: true });
            return ccall("main", "number", [], [], { async: true });
        }).then(code => exit(code)).catch(error => {
            if (!(error instanceof ExitStatus))
                throw error;
        });
    };
})();
