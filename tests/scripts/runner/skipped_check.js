// Must be refused: a check behind a condition that does not hold is skipped, and one of the two
// declared checks runs.
expect(2);
var e = null;
check(true, "runs");
if (e !== null) checkEqual(e.number, 5, "skipped: behind a condition");
finish();
