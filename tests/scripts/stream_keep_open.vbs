' A script user's bound stream that keeps its file open between calls.
Expect 16

Dim fso, folder, s, path, n, i, f
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" & fso.GetTempName)
fso.CreateFolder folder
path = fso.BuildPath(folder, "log.txt")

Set s = CreateObject("Quon.QuonStream")
CheckEqual s.KeepOpen, False, "KeepOpen is off by default"
s.FileName = path
s.KeepOpen = True
CheckEqual s.KeepOpen, True, "KeepOpen as set"
n = 0
For i = 1 To 100
    n = n + s.Write("line " & i & vbCrLf)
Next
CheckEqual s.Size, n, "Size read through the held file"

' Nobody else can open the file meanwhile.
On Error Resume Next: Set f = fso.OpenTextFile(path): TakeError: On Error GoTo 0
Check Taken.Number <> 0, "another open of the held file fails"

' Reading goes through the same handle.
s.Position = 0
CheckEqual s.ReadString(6), "line 1", "read back through the held file"

' KeepOpen False lets go of the file.
s.KeepOpen = False
Set f = fso.OpenTextFile(path)
CheckEqual f.ReadLine, "line 1", "the file opens once KeepOpen is off"
f.Close
CheckEqual fso.GetFile(path).Size, n, "the file holds every byte"

' Renaming closes the held file and moves it.
s.KeepOpen = True
s.Position = s.Size
s.Write "more"
s.FileName = fso.BuildPath(folder, "renamed.txt")
Check fso.FileExists(fso.BuildPath(folder, "renamed.txt")), "the held file moved to the new name"
Check Not fso.FileExists(path), "the old name is gone"
CheckEqual s.Size, n + 4, "the renamed file is held from the next call"

' Unbinding reads the bytes through the handle and closes it.
s.FileName = ""
CheckEqual s.Size, n + 4, "Size after unbinding"
fso.DeleteFile fso.BuildPath(folder, "renamed.txt")
Check Not fso.FileExists(fso.BuildPath(folder, "renamed.txt")), "the unbound file can be deleted"

' Set on a memory stream, KeepOpen takes effect on binding; the release closes the file before
' DeleteOnDestroy removes it.
Set s = CreateObject("Quon.QuonStream")
s.KeepOpen = True
s.Write "from memory"
s.FileName = path
On Error Resume Next: Set f = fso.OpenTextFile(path): TakeError: On Error GoTo 0
Check Taken.Number <> 0, "binding with KeepOpen on holds the file"
CheckEqual s.KeepOpen, True, "KeepOpen kept across the binding"
s.DeleteOnDestroy = True
Set s = Nothing
Check Not fso.FileExists(path), "DeleteOnDestroy removed the held file"

' Two streams: the second cannot bind a file the first holds.
Set s = CreateObject("Quon.QuonStream")
s.KeepOpen = True
s.FileName = path
Dim other
Set other = CreateObject("Quon.QuonStream")
On Error Resume Next: other.FileName = path: TakeError: On Error GoTo 0
CheckTakenError 11102, "binding a file another stream holds"
Set s = Nothing
Set other = Nothing

fso.DeleteFolder folder, True
Finish
