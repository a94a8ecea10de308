' Must be refused: every declared check runs and one of them fails.
Expect 2
Check True, "runs"
CheckEqual 1, 2, "fails"
Finish
