' Must be refused: under a script-wide On Error Resume Next the second check's argument raises,
' so the check is skipped, and one of the two declared checks runs.
Expect 2
On Error Resume Next
Dim s
Set s = Nothing
Check True, "runs"
CheckEqual s.Size, 0, "skipped: its argument raises"
On Error GoTo 0
Finish
