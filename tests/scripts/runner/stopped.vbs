' Must be refused: an error with no handler ends the script silently before its summary line.
Expect 2
Check True, "runs"
Err.Raise 5
Check True, "never reached"
Finish
