' A script user's text in UTF-8 and UTF-16, line by line, on IQuonStream2: WriteText, WriteLine,
' ReadLine, SkipLine and ReadText on a bound file, a UTF-8 file read line by line, the three
' line ends, TextStream's UTF-16 files both ways, and QuonStreams.Item(1).ReadLine. Wine's
' VBScript has no ChrW: the non-ASCII text is the script's arguments (a Greek and a CJK name).
Expect 37

Dim fso, folder, path, s, c, greek, cjk, lines, n, ts, other
Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-lines-" & fso.GetTempName)
fso.CreateFolder folder
path = fso.BuildPath(folder, "utf8.txt")
greek = WScript.Arguments(0)
cjk = WScript.Arguments(1)

Set s = CreateObject("Quon.QuonStream")
s.Charset = "UTF-8"
CheckEqual s.Charset, "utf-8", "Charset reads back its name"
s.FileName = path
CheckEqual s.WriteLine(greek), 22, "WriteLine: 8 Greek letters of 2 bytes, .bin and CR LF"
CheckEqual s.WriteText(cjk, 1), 12, "WriteText with option 1: the line separator too"
CheckEqual s.WriteText("last"), 4, "WriteText: the bytes written"
CheckEqual fso.GetFile(path).Size, 38, "no BOM unless asked"

' Read line by line, the way scripts read a file.
Set s = CreateObject("Quon.QuonStream")
s.Charset = "utf-8"
s.FileName = path
n = 0
ReDim lines(3)
Do Until s.EOS
    lines(n) = s.ReadLine
    n = n + 1
Loop
CheckEqual n, 3, "three lines"
CheckEqual lines(0), greek, "the Greek line"
CheckEqual lines(1), cjk, "the CJK line"
CheckEqual lines(2), "last", "the last line, with no line end"
CheckEqual s.ReadLine, "", "ReadLine at the end: empty, no error"
s.Position = 0
s.SkipLine
CheckEqual s.ReadText(2), Left(cjk, 2), "ReadText(2): two characters"
CheckEqual s.ReadText(-2), Mid(cjk, 3), "ReadText(-2): the rest of the line"
CheckEqual s.ReadText, "last", "ReadText(): all the rest"
CheckEqual s.EOS, True, "EOS after the rest"

' Every line end, whatever LineSeparator says.
Set s = CreateObject("Quon.QuonStream")
s.Charset = "utf-8"
s.LineSeparator = 10
s.WriteLine "a"
s.LineSeparator = 13
s.WriteLine "b"
s.LineSeparator = -1
s.WriteLine "c"
CheckEqual s.Size, 7, "LF, CR and CR LF written"
s.Position = 0
CheckEqual s.ReadLine & s.ReadLine & s.ReadLine, "abc", "and each read as a line end"
CheckEqual s.EOS, True, "at the end after three lines"

' Bad arguments change nothing.
s.Position = 0
On Error Resume Next: s.ReadText -3: TakeError: On Error GoTo 0
CheckTakenError 12001, "ReadText(-3)"
On Error Resume Next: s.WriteText "x", 2: TakeError: On Error GoTo 0
CheckTakenError 12001, "WriteText with option 2"
On Error Resume Next: s.Charset = "no-such-charset": TakeError: On Error GoTo 0
CheckTakenError 12001, "an unknown charset"
CheckEqual s.Charset, "utf-8", "Charset unchanged"
CheckEqual s.Position, 0, "Position unchanged"
CheckEqual s.Size, 7, "Size unchanged"

' Charset changes what Write and ReadString do with text; the default is the ANSI code page.
Set other = CreateObject("Quon.QuonStream")
CheckEqual other.Charset, "windows-1252", "the default charset"
other.Charset = "utf-8"
other.Write greek
CheckEqual other.Size, 20, "Write of a string in UTF-8"
other.Position = 0
CheckEqual other.ReadString(0), greek, "ReadString in UTF-8"

' UTF-16 with a BOM, read by TextStream; and one TextStream wrote, read here.
path = fso.BuildPath(folder, "unicode.txt")
Set s = CreateObject("Quon.QuonStream")
s.Charset = "unicode"
s.ByteOrderMark = True
s.FileName = path
CheckEqual s.WriteLine(greek), 2 + 2 * Len(greek) + 4, "the BOM counted in the bytes written"
s.WriteLine cjk
Set s = Nothing
Set ts = fso.OpenTextFile(path, 1, False, -1)
CheckEqual ts.ReadLine, greek, "TextStream reads the first line"
CheckEqual ts.ReadLine, cjk, "and the second"
ts.Close
path = fso.BuildPath(folder, "textstream.txt")
Set ts = fso.CreateTextFile(path, True, True)
ts.WriteLine cjk
ts.Write greek
ts.Close
Set s = CreateObject("Quon.QuonStream")
s.Charset = "unicode"
s.FileName = path
CheckEqual s.ReadLine, cjk, "TextStream's first line, past its BOM"
CheckEqual s.Position, 2 + 2 * Len(cjk) + 4, "Position past the BOM and the line end"
CheckEqual s.ReadLine, greek, "TextStream's last line"
CheckEqual s.EOS, True, "EOS at the end of TextStream's file"

' A stream that a collection hands out.
Set c = CreateObject("Quon.QuonStreams")
c.Add s
s.Position = 0
CheckEqual c.Item(1).ReadLine, cjk, "QuonStreams.Item(1).ReadLine"
CheckEqual c(1).ReadLine, greek, "c(1).ReadLine"
c.Clear
Set s = Nothing

CheckEqual fso.GetFile(path).Size, 2 + 2 * (Len(cjk) + 2 + Len(greek)), "reads change no byte"
Set c = Nothing
fso.DeleteFolder folder, True
Check Not fso.FolderExists(folder), "the folder is removed"
Finish
