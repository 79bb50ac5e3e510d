// page.js: the page's side of the program: it fetches the rule file before the program starts,
// queues what the user does for the window's poll, starts the program and shows that it ended.
(function () {
    const closeClicked = 1, canvasClicked = 2, pageShown = 3, pageHidden = 4; // as DisplayWindow.cpp reads them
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
    const onClose = () => queue(closeClicked);
    const onCanvas = () => queue(canvasClicked);
    const onVisibility = () => queue(document.hidden ? pageHidden : pageShown);
    closeButton.addEventListener("click", onClose);
    canvas.addEventListener("mousedown", onCanvas);
    document.addEventListener("visibilitychange", onVisibility);

    Module["noInitialRun"] = true;
    // The rule file beside the page becomes langton.txt in the working directory; without it (or when it
    // cannot be read) the program finds none, as on the desktop. It is asked for at once, while the
    // module is still being fetched and compiled, and written once the file system is there.
    const rules = fetch("langton.txt", { cache: "no-store" })
        .then(response => response.ok ? response.arrayBuffer() : null)
        .catch(() => null);
    Module["preRun"] = [function () {
        addRunDependency("langton.txt");
        rules.then(contents => {
            if (contents)
                FS.writeFile("langton.txt", new Uint8Array(contents));
        }).finally(() => removeRunDependency("langton.txt"));
    }];

    Module["onExit"] = function (code) {
        closeButton.removeEventListener("click", onClose);
        canvas.removeEventListener("mousedown", onCanvas);
        document.removeEventListener("visibilitychange", onVisibility);
        closeButton.disabled = true;
        document.getElementById("ended").hidden = false;
        const hooks = globalThis["langtonTestHooks"];
        if (hooks && hooks.exited)
            hooks.exited(code);
    };

    // main waits for animation frames: its return comes back through the promise, and the program then
    // ends with it. Ending throws ExitStatus to unwind, which is caught here.
    Module["onRuntimeInitialized"] = function () {
        Promise.resolve(ccall("main", "number", [], [], { async: true }))
            .then(code => exit(code))
            .catch(error => {
                if (!(error instanceof ExitStatus))
                    throw error;
            });
    };
})();
