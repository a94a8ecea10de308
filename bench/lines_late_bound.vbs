' Late-bound line rows: "Do Until s.EOS: l = s.ReadLine: Loop" over a file of 80-character lines,
' from memory and from the bound file, against the same loop of TextStream's ReadLine over the
' same file, net of the empty loop; interleaved repetitions, medians.
'   cscript //nologo lines_late_bound.vbs [lines]
' (Wine's TextStream keeps AtEndOfStream False after the last line, so its loop counts the lines
' and asks AtEndOfStream as well, for the same work per line.)
' Then a bound file with KeepOpen: a loop of WriteLine making a file of cKeptLines lines and a
' ReadLine loop over it, against TextStream's WriteLine (its Close included, which flushes) and
' ReadLine loops on the same file, net of the empty loop.
Option Explicit

Dim cLines, cFileLines, cRepetitions
cLines = 20000
If WScript.Arguments.Count > 0 Then cLines = CLng(WScript.Arguments(0))
cFileLines = cLines \ 20
If cFileLines < 1 Then cFileLines = 1
cRepetitions = 5
If cLines < 1000 Then cRepetitions = 1
Dim cKeptLines
cKeptLines = 100000
If WScript.Arguments.Count > 0 Then cKeptLines = cLines

Dim fso, path, smallPath, ts, i, line
Set fso = CreateObject("Scripting.FileSystemObject")
path = fso.BuildPath(fso.GetSpecialFolder(2), "quon-lines-" & fso.GetTempName)
smallPath = path & ".small"
line = String(80, "q")
Set ts = fso.CreateTextFile(path, True)
For i = 1 To cLines
    ts.WriteLine line
Next
ts.Close
Set ts = fso.CreateTextFile(smallPath, True)
For i = 1 To cFileLines
    ts.WriteLine line
Next
ts.Close

Dim memory, bound
Set memory = CreateObject("Quon.QuonStream")
memory.Charset = "utf-8"
memory.FileName = path
memory.FileName = ""              ' the file's bytes move into memory
Set bound = CreateObject("Quon.QuonStream")
bound.Charset = "utf-8"
bound.FileName = smallPath

Function TimeEmpty(n)
    Dim t, k
    t = Timer
    For k = 1 To n
    Next
    TimeEmpty = Timer - t
End Function

Function TimeQuon(s)
    Dim t, l
    s.Position = 0
    t = Timer
    Do Until s.EOS: l = s.ReadLine: Loop
    TimeQuon = Timer - t
End Function

Function TimeTextStream(name, n)
    Dim t, k, l, stream
    Set stream = fso.OpenTextFile(name, 1)
    t = Timer
    For k = 1 To n
        If stream.AtEndOfStream Then Exit For
        l = stream.ReadLine
    Next
    TimeTextStream = Timer - t
    stream.Close
End Function

Function Median(samples)
    Dim a, b, tmp, n
    n = cRepetitions - 1
    For a = 0 To n
        For b = a + 1 To n
            If samples(b) < samples(a) Then
                tmp = samples(a) : samples(a) = samples(b) : samples(b) = tmp
            End If
        Next
    Next
    Median = samples(n \ 2)
End Function

Dim emptyT(4), quonT(4), textT(4), emptySmallT(4), boundT(4), textSmallT(4), r
For r = 0 To cRepetitions - 1
    emptyT(r) = TimeEmpty(cLines)
    quonT(r) = TimeQuon(memory)
    textT(r) = TimeTextStream(path, cLines)
    emptySmallT(r) = TimeEmpty(cFileLines)
    boundT(r) = TimeQuon(bound)
    textSmallT(r) = TimeTextStream(smallPath, cFileLines)
Next
Dim keptPath, kept
keptPath = path & ".kept"
fso.CreateTextFile(keptPath, True).Close
Set kept = CreateObject("Quon.QuonStream")
kept.Charset = "utf-8"
kept.FileName = keptPath
kept.KeepOpen = False

Function TimeKeptWrite(n)
    Dim t, k
    kept.KeepOpen = True
    kept.Position = 0
    kept.SetEOS
    t = Timer
    For k = 1 To n
        kept.WriteLine line
    Next
    TimeKeptWrite = Timer - t
    kept.KeepOpen = False          ' lets TextStream have the file
End Function

Function TimeKeptRead()
    Dim t, l
    kept.KeepOpen = True
    kept.Position = 0
    t = Timer
    Do Until kept.EOS: l = kept.ReadLine: Loop
    TimeKeptRead = Timer - t
    kept.KeepOpen = False
End Function

Function TimeTextStreamWrite(name, n)
    Dim t, k, stream
    Set stream = fso.CreateTextFile(name, True)
    t = Timer
    For k = 1 To n
        stream.WriteLine line
    Next
    stream.Close
    TimeTextStreamWrite = Timer - t
End Function

Dim emptyKeptT(4), keptWriteT(4), textWriteT(4), keptReadT(4), textReadT(4)
For r = 0 To cRepetitions - 1
    emptyKeptT(r) = TimeEmpty(cKeptLines)
    keptWriteT(r) = TimeKeptWrite(cKeptLines)
    keptReadT(r) = TimeKeptRead()
    textWriteT(r) = TimeTextStreamWrite(keptPath, cKeptLines)
    textReadT(r) = TimeTextStream(keptPath, cKeptLines)
Next

Set memory = Nothing
Set bound = Nothing
Set kept = Nothing
fso.DeleteFile path
fso.DeleteFile smallPath
fso.DeleteFile keptPath

Function PerLine(seconds, n)
    PerLine = FormatNumber(seconds / n * 1000000, 2) & " us"
End Function

Function Ratio(a, b)
    If b > 0 Then
        Ratio = "x" & FormatNumber(a / b, 2)
    Else
        Ratio = "x-"
    End If
End Function

Dim e, q, tx, es, bd, txs
e = Median(emptyT) : q = Median(quonT) : tx = Median(textT)
es = Median(emptySmallT) : bd = Median(boundT) : txs = Median(textSmallT)
WScript.Echo ""
WScript.Echo "14. late-bound VBScript line loops, per line (empty loop: " & PerLine(e, cLines) & ")"
WScript.Echo "  Do Until s.EOS: s.ReadLine, memory (" & cLines & " lines)   " & PerLine(q, cLines) & _
             " | TextStream.ReadLine " & PerLine(tx, cLines) & " " & Ratio(q, tx) & " | net of loop " & Ratio(q - e, tx - e)
WScript.Echo "  Do Until s.EOS: s.ReadLine, bound file (" & cFileLines & " lines) " & PerLine(bd, cFileLines) & _
             " | TextStream.ReadLine " & PerLine(txs, cFileLines) & " " & Ratio(bd, txs) & " | net of loop " & Ratio(bd - es, txs - es)
Dim ek, kw, tw, kr, tr
ek = Median(emptyKeptT) : kw = Median(keptWriteT) : tw = Median(textWriteT)
kr = Median(keptReadT) : tr = Median(textReadT)
WScript.Echo "  For: s.WriteLine, bound file, KeepOpen (" & cKeptLines & " lines)   " & PerLine(kw, cKeptLines) & _
             " | TextStream.WriteLine " & PerLine(tw, cKeptLines) & " " & Ratio(kw, tw) & " | net of loop " & Ratio(kw - ek, tw - ek)
WScript.Echo "  Do Until s.EOS: s.ReadLine, bound file, KeepOpen (" & cKeptLines & " lines) " & PerLine(kr, cKeptLines) & _
             " | TextStream.ReadLine " & PerLine(tr, cKeptLines) & " " & Ratio(kr, tr) & " | net of loop " & Ratio(kr - ek, tr - ek)
WScript.Echo "  goal: memory and KeepOpen at most x0.5 net of the loop; a bound file without KeepOpen opens the file in each call (EOS and ReadLine)"
