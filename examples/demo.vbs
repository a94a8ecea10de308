' QuonObjects demo: the typical session of a script user.
'   cscript //nologo demo.vbs
Option Explicit

Dim fso, folder, path, s, c, x, n, text
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.GetSpecialFolder(2)  ' the temporary folder
path = fso.BuildPath(folder, "quon-demo.txt")

' A stream bound to a file: the bytes go straight to disk.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 0                    ' createAlways: start with an empty file
s.FileName = path
WScript.Echo "Bound a stream to " & s.UniqueName
n = s.Write("Hello from QuonObjects!")
WScript.Echo "Wrote " & n & " bytes; the file now holds " & s.Size & " bytes"

' Rewind and read back.
s.Position = 0
text = s.ReadString
WScript.Echo "Read back: """ & text & """"

' Byte arrays move between streams without conversion.
s.Position = 6
Dim copy
Set copy = CreateObject("Quon.QuonStream")
copy.Write s.ReadBytes(4)
copy.Position = 0
WScript.Echo "Copied 4 bytes into a memory stream: """ & copy.ReadString & """"

' A collection of streams, iterated with For Each.
Set c = CreateObject("Quon.QuonStreams")
c.Add s
c.Add copy
WScript.Echo "The collection holds " & c.Count & " streams:"
For Each x In c
    If x.UniqueName = "" Then
        WScript.Echo "  a memory stream of " & x.Size & " bytes"
    Else
        WScript.Echo "  " & x.UniqueName & ", " & x.Size & " bytes"
    End If
Next

' Errors arrive as script errors with the stream's source and help.
On Error Resume Next
Dim failing
Set failing = CreateObject("Quon.QuonStream")
failing.FileMode = 1              ' createExisting: the file must exist
failing.FileName = fso.BuildPath(folder, "no-such-file.bin")
WScript.Echo "Binding a missing file under createExisting failed as expected:"
WScript.Echo "  Err.Number " & Err.Number & ", Err.Source " & Err.Source
WScript.Echo "  " & Err.Description
Err.Clear
On Error GoTo 0

' The file is deleted when its stream goes, if asked to.
s.DeleteOnDestroy = True
c.Clear
Set s = Nothing
If fso.FileExists(path) Then
    WScript.Echo "The file is still there (unexpected)"
Else
    WScript.Echo "The stream deleted its file when it was released"
End If
WScript.Echo "demo finished"
