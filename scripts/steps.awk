# The filter behind show_steps (steps.sh): every line goes to the file `logfile`; standard output gets
#  - every line printed outside a step (a phase's own results, such as its last lines);
#  - a step's "-> WHAT" line, and its closing line when it failed;
#  - inside a step: compiler and CMake warnings and errors, ctest's lines for a test that did not pass
#    with the output it printed, and ctest's closing summary;
#  - for a failed step whose failure ctest did not show, its last lines.
BEGIN {
    depth = 0 # steps open; a step may run a script with steps of its own
    keep = 40 # the failed step's last lines shown
    # ctest: "3/5 Test #3: Name ....   Passed    0.01 sec" and its "Start" lines.
    test_line = "^ *[0-9]+/[0-9]+ Test +#[0-9]+: "
    start_line = "^ *Start +[0-9]+: "
}

function show(line) {
    print line
    fflush()
}

function hide(line) {
    tail[hidden++ % keep] = line
}

function show_tail(first, i) {
    if (details || hidden == 0)
        return
    first = hidden > keep ? hidden - keep : 0
    show("   (its last " (hidden - first) " lines; the whole output is in " logfile ")")
    for (i = first; i < hidden; i++)
        show(tail[i % keep])
}

# The innermost open step that this line closes, or 0.
function closed_step(line, level) {
    if (line !~ /^<- /)
        return 0
    for (level = depth; level > 0; level--)
        if (index(line, "<- " name[level] ": ") == 1)
            return level
    return 0
}

{
    print > logfile
    fflush(logfile)
}

# A failed test's output, up to ctest's next line about a test, and ctest's summary, up to the step's
# end, even where they hold lines like a step's.
depth > 0 && (failing || summary) && !closed_step($0) && !(failing && ($0 ~ test_line || $0 ~ start_line)) {
    show($0)
    next
}

/^-> / {
    name[++depth] = substr($0, 4)
    if (depth == 1) {
        hidden = 0
        details = 0
        failing = 0
        summary = 0
    }
    cmake_block = 0
    show($0)
    next
}

depth > 0 && closed_step($0) {
    depth = closed_step($0) - 1
    if ($0 ~ /: failed \(exit [0-9]+\) after [0-9]+ s$/) {
        show_tail()
        show($0)
    }
    failing = 0
    summary = 0
    next
}

depth == 0 {
    show($0)
    next
}

$0 ~ test_line {
    failing = $0 !~ /  +Passed +[0-9.]+ sec$/ && $0 !~ /\*\*\*Skipped +[0-9.]+ sec$/ && $0 !~ /Not Run \(Disabled\)/
    if (failing) {
        details = 1
        show($0)
    } else {
        hide($0)
    }
    next
}

$0 ~ start_line {
    failing = 0
    hide($0)
    next
}

/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ || /^No tests were found/ {
    failing = 0
    summary = 1
    show($0)
    next
}

# Compiler diagnostics (file:line[:column]: warning: ...), and CMake's own with their indented lines.
/^[^ :]+:[0-9]+:([0-9]+:)? (fatal error|error|warning): / || /^CMake (Error|Warning)/ {
    cmake_block = $0 ~ /^CMake /
    show($0)
    hide($0)
    next
}

cmake_block && ($0 == "" || $0 ~ /^ /) {
    show($0)
    hide($0)
    next
}

{
    cmake_block = 0
}

{
    hide($0)
}

END {
    # The input ended inside a step: the script stopped there.
    if (depth > 0)
        show_tail()
}
