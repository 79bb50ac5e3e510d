// explore-worker.js: the study page's worker, the first part of explore-engine.js (the module's pre-js).
// It loads the module and the site's rule file, draws the field on the canvas the page hands over, and
// does what the page asks: steps, runs and goes to generations in slices of a few milliseconds, so that a
// stop request is heard between two of them, and writes out what langton-sim writes.
(function () {
    const width = 640, height = 480;
    const tell = (message, transfer) => postMessage(message, transfer || []);
    const encoder = new TextEncoder(), decoder = new TextDecoder();

    let context = null, image = null, ready = false;
    const waiting = [];

    // Text through the module's one buffer.
    const putText = bytes => HEAPU8.set(bytes, _StudyText(bytes.length));
    const putString = text => putText(encoder.encode(text));
    const getBytes = () => {
        const size = _StudyTextSize();
        const at = _StudyText(size);
        return HEAPU8.slice(at, at + size);
    };
    const getText = () => decoder.decode(getBytes());

    // A file's bytes as they come, from a file the user gave (read as a stream, so that one of any size
    // costs no more memory than a piece), a download or a text.
    const readerOf = source => {
        if (source instanceof Blob)
            return source.stream().getReader();
        let given = false;
        const bytes = typeof source == "string" ? encoder.encode(source) : new Uint8Array(source);
        return { read: async () => (given ? { done: true } : (given = true, { done: false, value: bytes })),
                 cancel: async () => {} };
    };
    // Feeds the pieces to take (true while more is welcome) until the end or until it wants no more.
    async function feed(reader, take) {
        let more = true;
        try {
            while (more) {
                const { done, value } = await reader.read();
                if (done)
                    break;
                for (let at = 0; more && at < value.length; at += 65536) {
                    putText(value.subarray(at, at + 65536));
                    more = take();
                }
            }
        } finally {
            if (!more)
                reader.cancel().catch(() => {});
        }
    }

    // A rule file through the program's own reader, which stops as soon as it can use no more. A file
    // that cannot be read further ends there, as a read error does on the desktop.
    async function loadRules(reader) {
        _StudyBeginRules();
        try {
            await feed(reader, () => _StudyTakeRuleBytes() !== 0);
        } finally {
            _StudyEndRules();
        }
    }

    // A pattern, read as --start reads one: up to its '!'.
    async function loadPattern(source, at) {
        _StudyBeginPattern(at ? at[0] : -1, at ? at[1] : -1);
        let error = null;
        await feed(readerOf(source), () => _StudyFeedPattern() === 1).catch(problem => { error = problem; });
        if (error)
            return `it cannot be read (${error.message || error})`;
        return _StudyEndPattern() ? null : getText();
    }

    // What the page shows of the generation: its number, census and repeat; the picture on the canvas.
    const census = () => {
        const at = _StudyCensus() >> 2;
        return Array.from(HEAP32.subarray(at, at + 10));
    };
    const textOf = call => (call(), getText());
    function show(extra) {
        if (context) {
            const at = _StudyPicture();
            image.data.set(HEAPU8.subarray(at, at + width * height * 4));
            context.putImageData(image, 0, 0);
        }
        tell({ view: Object.assign({ generation: textOf(_StudyGeneration), target: textOf(_StudyTarget),
                                     census: census(), repeat: textOf(_StudyRepeat), going: going || running,
                                     running }, extra) });
    }
    let plotPoints = 0;
    function sendPlot() {
        if (!plotPoints)
            return;
        const at = _StudyPlot(plotPoints) >> 2;
        const points = HEAP32.slice(at, at + plotPoints * 10);
        tell({ plot: { generation: textOf(_StudyGeneration), points } }, [points.buffer]);
    }

    // Going to a generation, or a number of them on: slices of about 12 ms, each followed by a task of its
    // own so that the page's messages (stop, above all) come in between.
    let going = false, running = false, pace = 1, frames = 0;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => slice();
    function slice() {
        if (!going)
            return;
        const until = performance.now() + 12;
        let done = false;
        while (!done && performance.now() < until)
            done = _StudyAdvance(2048) !== 0;
        if (done) {
            going = false;
            show({ arrived: true });
            sendPlot();
        } else {
            tell({ progress: { generation: textOf(_StudyGeneration), target: textOf(_StudyTarget) } });
            channel.port2.postMessage(0);
        }
    }
    function go() {
        running = false;
        going = true;
        slice();
    }

    // Running: so many generations an animation frame, or as many as 8 ms allow.
    const nextFrame = typeof requestAnimationFrame == "function" ? requestAnimationFrame
                                                                  : callback => setTimeout(callback, 16);
    function frame() {
        if (!running)
            return;
        if (pace === "most") {
            const until = performance.now() + 8;
            do {
                _StudyStepBy(64);
                _StudyAdvance(64);
            } while (performance.now() < until);
        } else {
            _StudyStepBy(pace);
            _StudyAdvance(pace);
        }
        show();
        if (++frames % 10 === 0)
            sendPlot();
        nextFrame(frame);
    }

    function pause() {
        running = false;
        going = false;
        _StudyStop();
        show();
        sendPlot();
    }

    // The file of a call, then its name: the name's generation goes through the same buffer.
    const file = (name, type, bytes) => tell({ file: { name, type, bytes } }, [bytes.buffer]);
    const refuse = (what, reason) => tell({ refused: { what, reason } });
    const saving = (call, what, name, type) => data => {
        const written = call(data) !== 0, bytes = getBytes();
        if (!written)
            return refuse(what, decoder.decode(bytes));
        file(name(textOf(_StudyGeneration)), type, bytes);
    };
    const exports = {
        rle: saving(() => _StudyRle(), "rle", generation => `langton-${generation}.rle`, "text/plain"),
        grid: saving(() => (_StudyGridText(), 1), "grid", generation => `langton-${generation}.txt`, "text/plain"),
        census: saving(() => _StudyCensusText(), "census", generation => `langton-census-${generation}.tsv`,
                       "text/tab-separated-values"),
        png: saving(() => _StudyPng(), "png", generation => `langton-${generation}.png`, "image/png"),
        gif: saving(data => {
            putString(`${data.every} ${data.delay}`);
            return _StudyGif();
        }, "gif", generation => `langton-${generation}.gif`, "image/gif"),
    };
    // A long animation tells how far it has got; the page hears of it while this worker still works.
    Module["studyProgress"] = (done, total) => tell({ saving: { done, total } });

    function handle(data) {
        if (data.rules) {
            pause();
            return loadRules(readerOf(data.rules)).then(() => {
                show({ rulesName: data.name });
                sendPlot();
            });
        } else if ("pattern" in data) {
            pause();
            if (data.pattern === null) {
                _StudyUseSeed();
                show({ patternName: data.name });
                sendPlot();
                return;
            }
            return loadPattern(data.pattern, data.at).then(refusal => {
                if (refusal)
                    return refuse("pattern", refusal);
                show({ patternName: data.name });
                sendPlot();
            });
        } else if ("goTo" in data) {
            putString(data.goTo);
            if (!_StudyGoTo())
                refuse("generation", getText());
            else
                go();
        } else if ("step" in data) {
            _StudyStepBy(data.step);
            go();
        } else if ("run" in data) {
            if (data.run) {
                pace = data.pace;
                if (!running) {
                    going = false;
                    running = true;
                    nextFrame(frame);
                }
            } else
                pause();
        } else if ("pace" in data)
            pace = data.pace;
        else if (data.stop)
            pause();
        else if (data.cell)
            tell({ cell: { x: data.cell[0], y: data.cell[1], state: _StudyCell(data.cell[0], data.cell[1]) } });
        else if (data.plotPoints) {
            plotPoints = data.plotPoints;
            sendPlot();
        } else if (data.export) {
            pause();
            exports[data.export](data);
        }
    }

    // In the order they came: a file being read holds back what was asked after it.
    let handled = Promise.resolve();
    const take = data => {
        handled = handled.then(() => handle(data)).catch(error => tell({ failed: String(error && error.message || error) }));
    };
    onmessage = ({ data }) => {
        if (data.canvas) {
            context = data.canvas.getContext("2d");
            image = new ImageData(width, height);
            if (ready)
                show();
        } else if (ready)
            take(data);
        else
            waiting.push(data);
    };

    // The module, fetched whole and compiled here, so that whatever type the server gives it works.
    Module["instantiateWasm"] = (imports, receive) => {
        fetch("explore-engine.wasm", { credentials: "same-origin" })
            .then(response => {
                if (!response.ok)
                    throw new Error(`the server did not give explore-engine.wasm (${response.status} ${response.statusText})`.replace(" )", ")"));
                return response.arrayBuffer();
            })
            .then(bytes => WebAssembly.instantiate(bytes, imports))
            .then(({ instance }) => receive(instance))
            .catch(error => tell({ cannot: String(error && error.message || error) }));
        return {};
    };
    Module["onAbort"] = what => tell({ cannot: `the module stopped (${what})` });
    Module["onRuntimeInitialized"] = () => {
        const colours = _StudyPalette() >> 2;
        const palette = Array.from(HEAPU32.subarray(colours, colours + 8));
        // The site's rule table, as the viewer reads it; without one, the table of zeros, as the program
        // runs where it finds no rule file.
        fetch("langton.txt", { cache: "no-store" })
            .then(response => {
                if (!response.ok || !response.body)
                    throw new Error(`${response.status} ${response.statusText}`.trim());
                return loadRules(response.body.getReader()).then(() => null);
            })
            .catch(error => {
                _StudyBeginRules();
                _StudyEndRules();
                return `the site's langton.txt could not be read (${error.message}), so the table is all zeros`;
            })
            .then(rulesProblem => {
                ready = true;
                tell({ ready: { palette, rulesProblem } });
                show();
                for (const data of waiting.splice(0))
                    take(data);
            });
    };
})();
