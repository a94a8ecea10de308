' Check helpers shared by the VBScript test clients (prepended by the test runner).
' A script declares how many checks it runs (Expect n) and runs with errors raised: a statement
' that is meant to fail is the only thing run under On Error Resume Next, on one line,
'     On Error Resume Next: s.Write Empty: TakeError: On Error GoTo 0
' and the error it raised is then checked through Taken. Any other error ends the script before
' its summary line, and a check skipped or added shows as a count that differs from Expect.
Option Explicit
Dim g_cExpected, g_cChecks, g_cFailures
g_cExpected = -1
g_cChecks = 0
g_cFailures = 0

' The error a failing statement raised, copied by TakeError before On Error GoTo 0 clears it.
' (Wine's VBScript takes one name per Public line in a class.)
Class TakenError
    Public Number
    Public Source
    Public Description
    Public HelpFile
    Public HelpContext
End Class
Dim Taken
Set Taken = New TakenError

Sub Expect(count)
    g_cExpected = count
End Sub

Sub Report(fPassed, what)
    g_cChecks = g_cChecks + 1
    If fPassed Then
        WScript.Echo "ok " & g_cChecks & " - " & what
    Else
        g_cFailures = g_cFailures + 1
        WScript.Echo "FAIL " & g_cChecks & " - " & what
    End If
End Sub

Sub Check(fCondition, what)
    Report fCondition, what
End Sub

Sub CheckEqual(actual, expected, what)
    If actual = expected Then
        Report True, what
    Else
        Report False, what & ": got '" & actual & "', expected '" & expected & "'"
    End If
End Sub

Sub TakeError()
    Taken.Number = Err.Number
    Taken.Source = Err.Source
    Taken.Description = Err.Description
    Taken.HelpFile = Err.HelpFile
    Taken.HelpContext = Err.HelpContext
    Err.Clear
End Sub

' Checks the number of the error that the last line meant to fail raised.
Sub CheckTakenError(number, what)
    CheckEqual Taken.Number, number, what & " (Err.Number)"
End Sub

' Checks that the last line meant to fail did fail, whatever its number.
Sub CheckTakenAnyError(what)
    Check Taken.Number <> 0, what & " (Err.Number " & Taken.Number & ")"
End Sub

' The runner reads this line; it must be the last one the script prints.
Sub Finish()
    WScript.Echo "script summary: ran " & g_cChecks & " of " & g_cExpected & _
        " declared checks, " & g_cFailures & " failures, Err.Number " & Err.Number
    If g_cChecks <> g_cExpected Or Err.Number <> 0 Then g_cFailures = g_cFailures + 1
    WScript.Quit g_cFailures
End Sub
