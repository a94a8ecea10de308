' A script user's stream in memory: text and byte-array round trips, omitted counts, Ref.
Expect 33

Dim s, s2, b, buf, n, obj
Set s = CreateObject("Quon.QuonStream")
CheckEqual TypeName(s), "IQuonStream2", "TypeName"
Set s2 = CreateObject("Quon.QuonStream.1")

CheckEqual s.Position, 0, "new Position"
CheckEqual s.Size, 0, "new Size"
CheckEqual s.FileMode, 3, "new FileMode"
CheckEqual s.DeleteOnDestroy, False, "new DeleteOnDestroy"
CheckEqual s.FileName, "", "new FileName"

n = s.Write("abc")
CheckEqual n, 3, "Write result"
CheckEqual s.Position, 3, "Position after Write"
s.Write "defgh"
CheckEqual s.Size, 8, "Size after two writes"
s.Position = 0
CheckEqual s.ReadString, "abcdefgh", "ReadString with no count reads everything"
CheckEqual s.ReadString(), "", "second ReadString at the end"
s.Position = 2
CheckEqual s.ReadString(3), "cde", "ReadString(3)"
s.Position = -5
CheckEqual s.Position, 0, "negative Position becomes 0"
s.Position = 100
CheckEqual s.Position, 8, "Position beyond the data becomes the size"

' Byte arrays travel back through the component.
s.Position = 0
b = s.ReadBytes(3)
CheckEqual VarType(b), 8209, "ReadBytes gives a byte array"
n = s2.Write(b)
CheckEqual n, 3, "Write of a byte array"
s2.Position = 0
CheckEqual s2.ReadString, "abc", "byte array round trip"
s2.Write s.ReadBytes
CheckEqual s2.Size, 8, "Size after the rest was copied"

' Read into a string variable: Count -1 asks for as many bytes as the string holds.
s.Position = 0
buf = "xy"
n = s.Read(buf, -1)
CheckEqual n, 2, "Read(buf, -1) result"
CheckEqual buf, "ab", "Read fills the variable"
buf = "zzzz"
n = s.Read(buf)
CheckEqual n, 6, "Read with no count reads the whole size"
CheckEqual buf, "cdefgh", "Read with no count"

s.Clear
CheckEqual s.Size, 0, "Size after Clear"
CheckEqual s.Position, 0, "Position after Clear"

' Ref keeps any value, objects included.
s.Ref = "kept"
CheckEqual s.Ref, "kept", "Ref holds a string"
Set obj = CreateObject("Scripting.Dictionary")
Set s.Ref = obj
Check s.Ref Is obj, "Ref holds the object"
s.Ref = 42
CheckEqual s.Ref, 42, "Ref replaced by a number"

' Refused values raise the stream's error.
On Error Resume Next: s.Write Empty: TakeError: On Error GoTo 0
CheckTakenError 12001, "Write Empty"
CheckEqual Taken.Source, "Quon.QuonStream.1", "Write Empty: Err.Source"
CheckEqual Taken.HelpFile, "Tessivox.hlp", "Write Empty: Err.HelpFile"
CheckEqual Taken.HelpContext, 12001, "Write Empty: Err.HelpContext"
Check Len(Taken.Description) > 0, "Write Empty: Err.Description from QuonSock.dll"
On Error Resume Next: s.Size = 5: TakeError: On Error GoTo 0
CheckTakenError 438, "Size is read-only"

Finish
