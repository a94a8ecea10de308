// Check helpers shared by the JScript test clients (prepended by the test runner).
var g_cChecks = 0, g_cFailures = 0;

function check(fCondition, what) {
    g_cChecks++;
    if (!fCondition) {
        g_cFailures++;
        WScript.Echo("FAIL: " + what);
    }
}

function checkEqual(actual, expected, what) {
    g_cChecks++;
    if (actual !== expected) {
        g_cFailures++;
        WScript.Echo("FAIL: " + what + ": got '" + actual + "', expected '" + expected + "'");
    }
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

function finish() {
    WScript.Echo("script summary: " + g_cChecks + " checks, " + g_cFailures + " failures");
    WScript.Quit(g_cFailures);
}
