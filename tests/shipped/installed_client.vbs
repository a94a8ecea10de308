' A script user's first session with an installed copy: both objects created by ProgID, bytes
' taken through a file and back, and an error that carries its description.
'   cscript installed_client.vbs <scratch folder>
' Ends with "client summary: <checks> checks, <failures> failures" and exits with the failures.
On Error Resume Next
Dim cChecks, cFailures
cChecks = 0
cFailures = 0

Sub Expect(actual, expected, what)
    cChecks = cChecks + 1
    If actual <> expected Then
        cFailures = cFailures + 1
        WScript.Echo "FAIL: " & what & ": got '" & actual & "', expected '" & expected & "'"
    End If
End Sub

Dim fso, folder, path, s, t, c, b
Set fso = CreateObject("Scripting.FileSystemObject")
folder = WScript.Arguments(0)
path = fso.BuildPath(folder, "round-trip.bin")
If fso.FileExists(path) Then fso.DeleteFile path

Set s = CreateObject("Quon.QuonStream")
Expect Err.Number, 0, "create Quon.QuonStream"
Set c = CreateObject("Quon.QuonStreams")
Expect Err.Number, 0, "create Quon.QuonStreams"

' Into the file: the buffered bytes move into it when it is bound.
s.Write "bytes through a file"
s.FileName = path
Expect Err.Number, 0, "bind the file"
Set s = Nothing
Expect fso.GetFile(path).Size, 20, "the file's size"

' Back out: the bytes of the existing file, through a byte array, into a memory stream.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 1
s.FileName = path
b = s.ReadBytes
Expect VarType(b), 8209, "ReadBytes gives a byte array"
Set t = CreateObject("Quon.QuonStream")
Expect t.Write(b), 20, "Write of the byte array"
t.Position = 0
Expect t.ReadString, "bytes through a file", "the bytes came back"
c.Add s
c.Add t
Expect c.Count, 2, "the collection's Count"
Expect c(2).Size, 20, "a member's Size"

' An error with its text, read from the message library shipped beside the DLL.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 1
s.FileName = fso.BuildPath(folder, "missing.bin")
Expect Err.Number, 11102, "binding a missing file: Err.Number"
Expect Err.Source, "Quon.QuonStream.1", "Err.Source"
Expect Err.Description, "The stream's file cannot be opened, created, positioned, read or written.", "Err.Description"
Err.Clear

WScript.Echo "client summary: " & cChecks & " checks, " & cFailures & " failures"
WScript.Quit cFailures
