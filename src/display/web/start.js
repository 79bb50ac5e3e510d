// start.js: the worker's first script. It loads the program, langton.js, and where that script does not
// load, does not run, or runs without being the whole program, it tells the page so: otherwise the page
// would wait for ever for a word from a program that never came. A refusal by the worker's own
// Content-Security-Policy is passed on as such.
(function () {
    const onViolation = event => {
        if (/^script-src/.test(event.effectiveDirective))
            postMessage({ refused: { directive: event.effectiveDirective, blocked: event.blockedURI || "" } });
    };
    addEventListener("securitypolicyviolation", onViolation);
    const script = "langton.js";
    try {
        importScripts(script);
    } catch (error) {
        postMessage({ scriptFailed: { name: String(error && error.name), message: String(error && error.message) } });
        return;
    }
    // The last line of langton.js (worker-end.js) says that the whole of it ran.
    if (typeof Module == "object" && Module["langtonWhole"]) {
        removeEventListener("securitypolicyviolation", onViolation);
        return;
    }
    const timing = performance.getEntriesByName(new URL(script, location.href).href)[0];
    postMessage({ scriptFailed: { whole: false, size: timing ? timing.decodedBodySize : -1 } });
})();
