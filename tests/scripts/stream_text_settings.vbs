' A script user's text settings on IQuonStream2: ByteOrderMark, LineSeparator (the values ADO
' scripts use) and EOS, in memory, on a bound file and on a stream a collection hands out.
Expect 24

Dim s, c, x, fso, folder, path, other
Set s = CreateObject("Quon.QuonStream")
CheckEqual TypeName(s), "IQuonStream2", "the default interface"
CheckEqual s.ByteOrderMark, False, "ByteOrderMark is False at first"
CheckEqual s.LineSeparator, -1, "LineSeparator is CR LF (-1) at first"
CheckEqual s.EOS, True, "EOS on an empty stream"

s.ByteOrderMark = True
CheckEqual s.ByteOrderMark, True, "ByteOrderMark put True"
s.ByteOrderMark = False
CheckEqual s.ByteOrderMark, False, "ByteOrderMark put False"

s.LineSeparator = 10
CheckEqual s.LineSeparator, 10, "LineSeparator put 10 (LF)"
s.LineSeparator = 13
CheckEqual s.LineSeparator, 13, "LineSeparator put 13 (CR)"
On Error Resume Next: s.LineSeparator = 5: TakeError: On Error GoTo 0
CheckTakenError 12001, "LineSeparator put 5"
CheckEqual Taken.Source, "Quon.QuonStream.1", "LineSeparator put 5: Err.Source"
CheckEqual Taken.HelpContext, 12001, "LineSeparator put 5: Err.HelpContext"
CheckEqual s.LineSeparator, 13, "a refused LineSeparator changes nothing"
s.LineSeparator = -1
CheckEqual s.LineSeparator, -1, "LineSeparator put -1 (CR LF)"
On Error Resume Next: s.EOS = False: TakeError: On Error GoTo 0
CheckTakenError 438, "EOS is read-only"

' EOS is Position at Size.
s.Write "abc"
CheckEqual s.EOS, True, "EOS after a write"
s.Position = 1
CheckEqual s.EOS, False, "EOS before the end"

' On a bound file, the file's size as it is now.
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" & fso.GetTempName)
fso.CreateFolder folder
path = fso.BuildPath(folder, "lines.txt")
Set s = CreateObject("Quon.QuonStream")
s.FileName = path
s.Write "one"
CheckEqual s.EOS, True, "EOS at the end of a bound file"
Set other = fso.OpenTextFile(path, 8)
other.Write "two"
other.Close
CheckEqual s.EOS, False, "EOS after another writer made the file longer"
Set s = Nothing
fso.DeleteFolder folder, True

' A stream handed out by a collection shows the new members too.
Set c = CreateObject("Quon.QuonStreams")
Set s = CreateObject("Quon.QuonStream")
c.Add s
c.Item(1).LineSeparator = 10
CheckEqual c.Item(1).LineSeparator, 10, "QuonStreams.Item(1).LineSeparator"
CheckEqual s.LineSeparator, 10, "the same stream"
CheckEqual c(1).EOS, True, "c(1).EOS"
For Each x In c
    CheckEqual x.LineSeparator, 10, "For Each: LineSeparator"
    CheckEqual TypeName(x), "IQuonStream2", "For Each: the default interface"
Next
CheckEqual TypeName(c.Item(1)), "IQuonStream2", "Item(1): the default interface"
Finish
