// Check helpers shared by the JScript test clients (prepended by the test runner).
// A script declares how many checks it runs (expect(n)); a call that is meant to fail runs alone
// inside errorOf, and any other exception ends the script before its summary line. A check
// skipped or added shows as a count that differs from the declared one.
var g_cExpected = -1, g_cChecks = 0, g_cFailures = 0;

function expect(count) {
    g_cExpected = count;
}

function report(fPassed, what) {
    g_cChecks++;
    if (fPassed) {
        WScript.Echo("ok " + g_cChecks + " - " + what);
    } else {
        g_cFailures++;
        WScript.Echo("FAIL " + g_cChecks + " - " + what);
    }
}

function check(fCondition, what) {
    report(fCondition === true, what);
}

function checkEqual(actual, expected, what) {
    if (actual === expected)
        report(true, what);
    else
        report(false, what + ": got '" + actual + "', expected '" + expected + "'");
}

// Runs f and returns the error it raised (null when none).
function errorOf(f) {
    try {
        f();
    } catch (e) {
        return e;
    }
    return null;
}

// Checks the number of an error taken by errorOf; no error at all is a failure, not a skip.
function checkErrorNumber(e, number, what) {
    checkEqual(e === null ? "no error" : e.number, number, what + " (number)");
}

// The runner reads this line; it must be the last one the script prints.
function finish() {
    WScript.Echo("script summary: ran " + g_cChecks + " of " + g_cExpected +
        " declared checks, " + g_cFailures + " failures");
    if (g_cChecks !== g_cExpected) g_cFailures++;
    WScript.Quit(g_cFailures);
}
