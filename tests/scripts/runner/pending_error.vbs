' Must be refused: every check runs and passes, but an error is left pending at the end.
Expect 1
Check True, "runs"
On Error Resume Next
Err.Raise 5
Finish
