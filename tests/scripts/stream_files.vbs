' A script user's stream bound to files under each creation rule.
Expect 24

Dim fso, folder, s, path, n
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" & fso.GetTempName)
fso.CreateFolder folder
path = fso.BuildPath(folder, "data.bin")

' createOpen (the default): a missing file is created, the bytes go to the file.
Set s = CreateObject("Quon.QuonStream")
s.FileName = path
CheckEqual s.UniqueName, path, "UniqueName"
n = s.Write("hello file")
CheckEqual n, 10, "Write into the file"
Set s = Nothing
CheckEqual fso.GetFile(path).Size, 10, "file holds the bytes"

' createExisting keeps the content.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 1
s.FileName = path
CheckEqual s.Size, 10, "Size of the existing file"
CheckEqual s.ReadString(5), "hello", "read from the file"

' Unbinding brings the data into memory and leaves the file.
s.DeleteOnDestroy = True
s.FileName = ""
CheckEqual s.Size, 10, "Size after unbinding"
CheckEqual s.UniqueName, "", "UniqueName after unbinding"
Set s = Nothing
Check fso.FileExists(path), "unbound file is left on disk"

' createExisting on a missing file fails with the stream's error.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 1
On Error Resume Next: s.FileName = fso.BuildPath(folder, "missing.bin"): TakeError: On Error GoTo 0
CheckTakenError 11102, "createExisting on a missing file"
CheckEqual Taken.Source, "Quon.QuonStream.1", "Err.Source"
CheckEqual Taken.HelpContext, 11102, "Err.HelpContext"
Check Len(Taken.Description) > 0, "Err.Description"
CheckEqual s.FileName, "", "FileName after the failed binding"

' createAlways empties the file; a memory stream's bytes replace it.
Set s = CreateObject("Quon.QuonStream")
s.Write "12345"
s.FileMode = 0
s.FileName = path
Set s = Nothing
CheckEqual fso.GetFile(path).Size, 5, "file holds exactly the stream's bytes"

' createUnique picks name.0 when name exists, and DeleteOnDestroy removes it.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 2
s.FileName = path
CheckEqual s.FileName, path, "FileName as assigned"
CheckEqual s.UniqueName, path & ".0", "UniqueName with the suffix"
s.DeleteOnDestroy = True
Set s = Nothing
Check Not fso.FileExists(path & ".0"), "DeleteOnDestroy removed the unique file"
Check fso.FileExists(path), "the original file stays"

' Renaming a bound stream moves its file.
Set s = CreateObject("Quon.QuonStream")
s.FileName = path
s.FileName = fso.BuildPath(folder, "renamed.bin")
Check fso.FileExists(fso.BuildPath(folder, "renamed.bin")), "file moved to the new name"
Check Not fso.FileExists(path), "old name gone"
Set s = Nothing

' A relative name stays on the file it named when it was bound, whatever folder the host makes
' current later.
Dim shell, before, other
Set shell = CreateObject("WScript.Shell")
before = shell.CurrentDirectory
other = fso.BuildPath(folder, "other")
fso.CreateFolder other
shell.CurrentDirectory = folder
Set s = CreateObject("Quon.QuonStream")
s.DeleteOnDestroy = True
s.FileName = "relative.bin"
shell.CurrentDirectory = other
s.Write "abc"
CheckEqual fso.GetFile(fso.BuildPath(folder, "relative.bin")).Size, 3, "the write went to the file named at binding"
Check Not fso.FileExists(fso.BuildPath(other, "relative.bin")), "no file in the folder made current later"
CheckEqual s.UniqueName, "relative.bin", "UniqueName reads the name as given"
Set s = Nothing
Check Not fso.FileExists(fso.BuildPath(folder, "relative.bin")), "DeleteOnDestroy removed the file named at binding"
shell.CurrentDirectory = before

fso.DeleteFolder folder, True
Finish
