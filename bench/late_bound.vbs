' Late-bound row: VBScript loops through cscript, interleaved repetitions, medians.
'   cscript //nologo late_bound.vbs [iterations]
Option Explicit

Dim cIterations, cRepetitions
cIterations = 100000
If WScript.Arguments.Count > 0 Then cIterations = CLng(WScript.Arguments(0))
cRepetitions = 5
If cIterations < 1000 Then cRepetitions = 1

Dim fso, s, ts, path
Set fso = CreateObject("Scripting.FileSystemObject")
path = fso.BuildPath(fso.GetSpecialFolder(2), "quon-bench-" & fso.GetTempName)
Set s = CreateObject("Quon.QuonStream")
Set ts = fso.CreateTextFile(path, True)

Function TimeEmpty()
    Dim t, i
    t = Timer
    For i = 1 To cIterations
    Next
    TimeEmpty = Timer - t
End Function

Function TimeWrite()
    Dim t, i
    s.Clear
    t = Timer
    For i = 1 To cIterations
        s.Write "abc"
    Next
    TimeWrite = Timer - t
End Function

Function TimeReadString()
    Dim t, i, x
    s.Position = 0
    t = Timer
    For i = 1 To cIterations
        x = s.ReadString(3)
    Next
    TimeReadString = Timer - t
End Function

' The same calls with the member names in lower case, as scripts often write them.
Function TimeWriteLower()
    Dim t, i
    s.clear
    t = Timer
    For i = 1 To cIterations
        s.write "abc"
    Next
    TimeWriteLower = Timer - t
End Function

Function TimeReadStringLower()
    Dim t, i, x
    s.position = 0
    t = Timer
    For i = 1 To cIterations
        x = s.readstring(3)
    Next
    TimeReadStringLower = Timer - t
End Function

Function TimeTextStream()
    Dim t, i
    t = Timer
    For i = 1 To cIterations
        ts.Write "abc"
    Next
    TimeTextStream = Timer - t
End Function

' Median of the first cRepetitions samples.
Function Median(samples)
    Dim i, j, tmp, n
    n = cRepetitions - 1
    For i = 0 To n
        For j = i + 1 To n
            If samples(j) < samples(i) Then
                tmp = samples(i) : samples(i) = samples(j) : samples(j) = tmp
            End If
        Next
    Next
    Median = samples(n \ 2)
End Function

' Fixed-size arrays: Wine's VBScript crashes in ReDim here.
Dim emptyT(4), writeT(4), readT(4), writeLowerT(4), readLowerT(4), textT(4), r
For r = 0 To cRepetitions - 1
    emptyT(r) = TimeEmpty()
    writeT(r) = TimeWrite()
    readT(r) = TimeReadString()
    writeLowerT(r) = TimeWriteLower()
    readLowerT(r) = TimeReadStringLower()
    textT(r) = TimeTextStream()
Next
ts.Close
fso.DeleteFile path

Dim e, w, rd, wl, rdl, tx
e = Median(emptyT) : w = Median(writeT) : rd = Median(readT) : tx = Median(textT)
wl = Median(writeLowerT) : rdl = Median(readLowerT)

Function PerOp(seconds)
    PerOp = FormatNumber(seconds / cIterations * 1000000, 2) & " us"
End Function

Function Ratio(a, b)
    If b > 0 Then
        Ratio = "x" & FormatNumber(a / b, 2)
    Else
        Ratio = "x-"
    End If
End Function

WScript.Echo ""
WScript.Echo "4. late-bound VBScript loops of " & cIterations & " calls, per call (empty loop: " & PerOp(e) & ")"
WScript.Echo "  s.Write ""abc""        " & PerOp(w) & " | TextStream.Write " & PerOp(tx) & " " & Ratio(w, tx) & _
             " | net of loop " & Ratio(w - e, tx - e)
WScript.Echo "  s.ReadString(3)      " & PerOp(rd) & " | TextStream.Write " & PerOp(tx) & " " & Ratio(rd, tx) & _
             " | net of loop " & Ratio(rd - e, tx - e)
WScript.Echo "  s.write ""abc""        " & PerOp(wl) & " | TextStream.Write " & PerOp(tx) & " " & Ratio(wl, tx) & _
             " | net of loop " & Ratio(wl - e, tx - e)
WScript.Echo "  s.readstring(3)      " & PerOp(rdl) & " | TextStream.Write " & PerOp(tx) & " " & Ratio(rdl, tx) & _
             " | net of loop " & Ratio(rdl - e, tx - e)
