' A VBScript user's streams written into one another: from a position, with a count, in memory
' and bound to files; a stream written into itself, or from another over the same file, is
' refused.
Expect 14

Dim fso, folder, a, b, f, g, h
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" & fso.GetTempName)
fso.CreateFolder folder

Function TextOf(s)
    Dim at
    at = s.Position
    s.Position = 0
    TextOf = s.ReadString
    s.Position = at
End Function

Set a = CreateObject("Quon.QuonStream")
a.Write "The quick brown fox"
a.Position = 4
Set b = CreateObject("Quon.QuonStream")
CheckEqual b.Write(a, 5), 5, "Write stream, 5"
CheckEqual TextOf(b), "quick", "from the source's position"
CheckEqual a.Position, 9, "the source moved"
b.Write a
CheckEqual TextOf(b), "quick brown fox", "Write stream with no count copies to the end"

Set f = CreateObject("Quon.QuonStream")
f.FileMode = 0
f.FileName = fso.BuildPath(folder, "copy.bin")
a.Position = 0
CheckEqual f.Write(a), 19, "into a bound file"
CheckEqual fso.GetFile(f.UniqueName).Size, 19, "the file holds the bytes"
f.Position = 4
b.Clear
CheckEqual b.Write(f, 5), 5, "from a bound file"
CheckEqual TextOf(b), "quick", "the bytes"

On Error Resume Next: a.Write a: TakeError: On Error GoTo 0
CheckTakenError 12001, "a stream written into itself"
CheckEqual a.Size, 19, "is unchanged"
CheckEqual a.Position, 19, "and keeps its position"

' Two streams over one file are one stream for copying, whatever name each has for it.
Set g = CreateObject("Quon.QuonStream")
g.FileName = fso.BuildPath(folder, "one.bin")
g.Write "one file"
Set h = CreateObject("Quon.QuonStream")
h.FileName = UCase(fso.BuildPath(folder, "one.bin"))
On Error Resume Next: g.Write h: TakeError: On Error GoTo 0
CheckTakenError 12001, "a stream written from another over its file"
CheckEqual fso.GetFile(g.UniqueName).Size, 8, "the file is unchanged"
CheckEqual g.Position & " " & h.Position, "8 0", "neither stream moved"
g.FileName = ""
h.FileName = ""

f.DeleteOnDestroy = True
Set f = Nothing
fso.DeleteFolder folder, True
Finish
