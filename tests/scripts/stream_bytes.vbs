' A VBScript user's byte members: hex and Base64 both ways, a copy between two streams, a cut,
' and a stream saved to a file and loaded from one; each failure raises its number and changes
' nothing.
Expect 28

Dim fso, folder, a, b, f, path
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" & fso.GetTempName)
fso.CreateFolder folder

Set a = CreateObject("Quon.QuonStream")
CheckEqual a.WriteHex("48656C6C6F2C20776F726C64"), 12, "WriteHex writes the bytes"
a.Position = 0
CheckEqual a.ReadString, "Hello, world", "the bytes the digits stand for"
a.Position = 0
CheckEqual a.ReadBase64, "SGVsbG8sIHdvcmxk", "ReadBase64 of all to the end"
CheckEqual a.Position, 12, "Position moved to the end"
a.Position = 7
CheckEqual a.ReadHex(5), "776f726c64", "ReadHex of a count, lower case"
a.Position = 12
CheckEqual a.WriteBase64("IQ" & vbCrLf & "=="), 1, "WriteBase64 ignores line breaks"
a.Position = 0
CheckEqual a.ReadString, "Hello, world!", "and wrote its byte"

On Error Resume Next: a.WriteHex "abc": TakeError: On Error GoTo 0
CheckTakenError 12001, "an odd number of hex digits"
On Error Resume Next: a.WriteBase64 "Zm9v!": TakeError: On Error GoTo 0
CheckTakenError 12001, "a character outside the Base64 alphabet"
CheckEqual a.Size & " " & a.Position, "13 13", "nothing was written"

' A copy between two streams.
Set b = CreateObject("Quon.QuonStream")
a.Position = 7
CheckEqual a.CopyTo(b, 5), 5, "CopyTo with a count"
CheckEqual a.Position & " " & b.Position, "12 5", "both positions moved"
CheckEqual a.CopyTo(b), 1, "CopyTo to the end"
b.Position = 0
CheckEqual b.ReadString, "world!", "the bytes arrived"
On Error Resume Next: a.CopyTo a: TakeError: On Error GoTo 0
CheckTakenError 12001, "a stream copied into itself"
On Error Resume Next: a.CopyTo fso: TakeError: On Error GoTo 0
CheckTakenError 12001, "an object that is no stream"

' A cut.
a.Position = 5
a.SetEOS
CheckEqual a.Size & " " & a.Position, "5 5", "SetEOS cuts at Position"

' Saved and loaded.
path = fso.BuildPath(folder, "saved.bin")
a.SaveToFile path
CheckEqual fso.GetFile(path).Size, 5, "SaveToFile wrote every byte"
CheckEqual a.Position, 5, "and left Position alone"
On Error Resume Next: a.SaveToFile path: TakeError: On Error GoTo 0
CheckTakenError 11102, "a file that exists is not replaced by default"
a.WriteHex "21"
a.SaveToFile path, 2
CheckEqual fso.GetFile(path).Size, 6, "saveCreateOverWrite replaces it"
On Error Resume Next: a.SaveToFile path, 3: TakeError: On Error GoTo 0
CheckTakenError 12001, "an Options value of none of the constants"

Set f = CreateObject("Quon.QuonStream")
f.FileName = fso.BuildPath(folder, "bound.bin")
f.Write "old"
f.LoadFromFile path
CheckEqual f.Position, 0, "LoadFromFile puts Position at 0"
CheckEqual f.ReadString, "Hello!", "the file's bytes are the stream's"
CheckEqual fso.GetFile(fso.BuildPath(folder, "bound.bin")).Size, 6, "and its own file's"
On Error Resume Next: f.LoadFromFile fso.BuildPath(folder, "missing.bin"): TakeError: On Error GoTo 0
CheckTakenError 11102, "a missing file"
CheckEqual f.Size, 6, "changes nothing"
On Error Resume Next: f.SaveToFile UCase(f.FileName), 2: TakeError: On Error GoTo 0
CheckTakenError 12001, "a stream saved onto its own file"
f.FileName = ""

fso.DeleteFolder folder, True
Finish
