' A script user's stream bound to files whose names the ANSI code page cannot spell: Greek, CJK
' and a character beyond the BMP (the runner passes them as the script's arguments), and a path
' longer than MAX_PATH.
Expect 17

Dim fso, folder, s, greek, cjk, emoji, deep, i
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" & fso.GetTempName)
fso.CreateFolder folder
greek = fso.BuildPath(folder, WScript.Arguments(0))
cjk = fso.BuildPath(folder, WScript.Arguments(1))
emoji = fso.BuildPath(folder, WScript.Arguments(2))
' The names arrived whole: one UTF-16 unit per character, two for the one beyond the BMP.
CheckEqual Len(WScript.Arguments(0)), 12, "the Greek name"
CheckEqual Len(WScript.Arguments(1)), 6, "the CJK name"
CheckEqual Len(WScript.Arguments(2)), 12, "the name with a surrogate pair"

Set s = CreateObject("Quon.QuonStream")
s.Write "hello"
s.FileName = greek
CheckEqual s.FileName, greek, "FileName reads as assigned"
CheckEqual s.UniqueName, greek, "UniqueName is the name in use"
Check fso.FileExists(greek), "the file has the Greek name"
CheckEqual fso.GetFile(greek).Size, 5, "the memory bytes went into it"
s.Write " world"
s.Position = 0
CheckEqual s.ReadString(0), "hello world", "read back from the file"
s.FileName = cjk
Check fso.FileExists(cjk) And Not fso.FileExists(greek), "renamed to the CJK name"
s.FileName = ""
CheckEqual s.Size, 11, "unbinding brings the bytes back"
Check fso.FileExists(cjk), "and leaves the file"
Set s = Nothing

' createUnique appends its suffix to the name as given.
Set s = CreateObject("Quon.QuonStream")
s.FileMode = 2
s.DeleteOnDestroy = True
s.FileName = cjk
CheckEqual s.UniqueName, cjk & ".0", "the unique name follows the taken one"
Set s = Nothing
Check Not fso.FileExists(cjk & ".0"), "DeleteOnDestroy removed it"

Set s = CreateObject("Quon.QuonStream")
s.DeleteOnDestroy = True
s.FileName = emoji
s.Write "pair"
CheckEqual fso.GetFile(emoji).Size, 4, "a name with a surrogate pair"
Set s = Nothing
Check Not fso.FileExists(emoji), "deleted by the stream"

' A path of more than MAX_PATH characters: folders the script can make and remove, and a file
' name that takes the path past the limit.
deep = folder
For i = 1 To 4
    deep = fso.BuildPath(deep, String(50, Chr(Asc("a") + i)))
    fso.CreateFolder deep
Next
deep = fso.BuildPath(deep, "deep " & String(40, "z") & ".bin")
Check Len(deep) >= 260, "a path of " & Len(deep) & " characters"
Set s = CreateObject("Quon.QuonStream")
s.DeleteOnDestroy = True
s.Write "deep"
s.FileName = deep
s.Position = 0
CheckEqual s.ReadString(0), "deep", "written to and read from the file"
Set s = Nothing

fso.DeleteFolder folder, True
Finish
