' QuonObjects: a UTF-8 text file written and read line by line.
'   cscript //nologo lines.vbs [words...]
' The words given (in any script: Greek, Chinese, emoji) become lines of the file, as UTF-8.
Option Explicit

Dim fso, path, s, i, n, line
Set fso = CreateObject("Scripting.FileSystemObject")
path = fso.BuildPath(fso.GetSpecialFolder(2), "quon-lines.txt")

' Write: UTF-8 with no BOM (set ByteOrderMark = True for one), lines ended with LF.
Set s = CreateObject("Quon.QuonStream")
s.Charset = "utf-8"
s.LineSeparator = 10              ' LF, as Unix tools write it; -1 (CR LF) is the default
s.FileMode = 0                    ' createAlways: start with an empty file
s.FileName = path
n = s.WriteLine("# written by QuonObjects")
For i = 0 To WScript.Arguments.Count - 1
    n = n + s.WriteLine(WScript.Arguments(i))
Next
n = n + s.WriteText("last line, with no line end")
WScript.Echo "Wrote " & n & " bytes of UTF-8 to " & path
Set s = Nothing

' Read: every line end (LF, CR LF, a CR alone) ends a line, whatever LineSeparator says.
Set s = CreateObject("Quon.QuonStream")
s.Charset = "utf-8"
s.FileName = path
i = 0
Do Until s.EOS
    line = s.ReadLine
    i = i + 1
    WScript.Echo i & ": " & line & " (" & Len(line) & " characters)"
Loop
s.Position = 0
s.SkipLine
WScript.Echo "After the first line: " & Len(s.ReadText) & " characters"
s.DeleteOnDestroy = True
Set s = Nothing
WScript.Echo "Done; the file is deleted again."
