' Check helpers shared by the VBScript test clients (prepended by the test runner).
Option Explicit
Dim g_cChecks, g_cFailures
g_cChecks = 0
g_cFailures = 0

Sub Check(fCondition, what)
    g_cChecks = g_cChecks + 1
    If Not fCondition Then
        g_cFailures = g_cFailures + 1
        WScript.Echo "FAIL: " & what
    End If
End Sub

Sub CheckEqual(actual, expected, what)
    g_cChecks = g_cChecks + 1
    If actual <> expected Then
        g_cFailures = g_cFailures + 1
        WScript.Echo "FAIL: " & what & ": got '" & actual & "', expected '" & expected & "'"
    End If
End Sub

' Checks and clears the error left by the statement before it.
Sub CheckError(number, what)
    CheckEqual Err.Number, number, what & " (Err.Number)"
    Err.Clear
End Sub

Sub CheckNoError(what)
    CheckError 0, what
End Sub

Sub Finish()
    WScript.Echo "script summary: " & g_cChecks & " checks, " & g_cFailures & " failures"
    WScript.Quit g_cFailures
End Sub
