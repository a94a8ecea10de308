' A copy of the DLL registered with regsvr32 in a folder of its own (named in characters the ANSI
' code page cannot spell), driven from there: every path the registration wrote names the copy, the
' objects are created and used late bound, their error texts come from the QuonSock.dll beside the
' copy (none is on the search path), and unregistering removes every key it read.
'   cscript registered_copy.vbs <folder of the copy> <win32 | win64>
Expect 21

Dim shell, fso, folder, dll, platform, progIds, clsids, libid, i, s, c, text
Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")
folder = WScript.Arguments(0)
platform = WScript.Arguments(1)
dll = folder & "\QuonObjects.dll"
Check fso.FileExists(dll), "the copy is where the argument says"

progIds = Array("Quon.QuonStream", "Quon.QuonStreams")
clsids = Array("", "")
For i = 0 To 1
    clsids(i) = shell.RegRead("HKCR\" & progIds(i) & "\CLSID\")
    CheckEqual shell.RegRead("HKCR\CLSID\" & clsids(i) & "\InprocServer32\"), dll, _
        progIds(i) & ": InprocServer32 names the copy"
Next
libid = shell.RegRead("HKCR\CLSID\" & clsids(0) & "\TypeLib\")
CheckEqual shell.RegRead("HKCR\TypeLib\" & libid & "\1.1\0\" & platform & "\"), dll, _
    "the type library is registered from the copy"
CheckEqual shell.RegRead("HKCR\TypeLib\" & libid & "\1.1\HELPDIR\"), folder & "\", _
    "the help folder is the copy's"

' Late bound, through the registration.
Set s = CreateObject("Quon.QuonStream")
CheckEqual TypeName(s), "IQuonStream2", "CreateObject Quon.QuonStream"
CheckEqual s.Write("text through the copy"), 21, "Write"
s.Position = 0
CheckEqual s.ReadString, "text through the copy", "ReadString"
Set c = CreateObject("Quon.QuonStreams")
c.Add s
CheckEqual c.Count, 1, "the collection holds the stream"

' The error text is read from the QuonSock.dll beside the module that raised it: only the copy
' has one beside it.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 1
On Error Resume Next: s.FileName = fso.BuildPath(fso.GetAbsolutePathName("."), "missing.bin"): TakeError: On Error GoTo 0
CheckTakenError 11102, "binding a missing file"
CheckEqual Taken.Source, "Quon.QuonStream.1", "Err.Source"
CheckEqual Taken.Description, _
    "The stream's file cannot be opened, created, positioned, read or written.", _
    "Err.Description from the QuonSock.dll beside the copy"
Check Not fso.FileExists(fso.BuildPath(fso.GetAbsolutePathName("."), "QuonSock.dll")), _
    "no QuonSock.dll in the current folder"
Set s = Nothing
Set c = Nothing

' Unregistered by path again, every key read above is gone.
CheckEqual shell.Run("regsvr32 /s /u """ & dll & """", 0, True), 0, "regsvr32 /u of the copy"
For i = 0 To 1
    On Error Resume Next: text = shell.RegRead("HKCR\" & progIds(i) & "\"): TakeError: On Error GoTo 0
    CheckTakenAnyError progIds(i) & " is gone"
    On Error Resume Next: text = shell.RegRead("HKCR\" & progIds(i) & ".1\"): TakeError: On Error GoTo 0
    CheckTakenAnyError progIds(i) & ".1 is gone"
    On Error Resume Next: text = shell.RegRead("HKCR\CLSID\" & clsids(i) & "\"): TakeError: On Error GoTo 0
    CheckTakenAnyError progIds(i) & ": its class key is gone"
Next
On Error Resume Next: text = shell.RegRead("HKCR\TypeLib\" & libid & "\"): TakeError: On Error GoTo 0
CheckTakenAnyError "the type library key is gone"

Finish
