// Streams written into one another, in JScript:  cscript //nologo streams.js
// Write takes another stream (a QuonStream, or any object that is an IStream, such as an
// ADODB.Stream) and copies from that stream's position: to its end, or at most Count bytes.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var temp = fso.GetSpecialFolder(2);

function show(label, s) {
    var at = s.Position;
    s.Position = 0;
    WScript.Echo(label + ": \"" + s.ReadString() + "\" (" + s.Size + " bytes, Position " + at + ")");
    s.Position = at;
}

// In memory: a whole stream, then a part of it from a position.
var source = new ActiveXObject("Quon.QuonStream");
source.Write("The quick brown fox jumps over the lazy dog");
source.Position = 0;
var whole = new ActiveXObject("Quon.QuonStream");
WScript.Echo("Copied " + whole.Write(source) + " bytes from the start");
show("whole", whole);

source.Position = 16;
var part = new ActiveXObject("Quon.QuonStream");
WScript.Echo("Copied " + part.Write(source, 9) + " bytes from Position 16");
show("part", part);
WScript.Echo("The source moved on to Position " + source.Position);

// Bound to files: a memory stream into a file, and a file into another file.
var first = new ActiveXObject("Quon.QuonStream");
first.FileMode = 0;                   // createAlways
first.FileName = fso.BuildPath(temp, "quon-streams-first.txt");
source.Position = 0;
WScript.Echo("Wrote " + first.Write(source) + " bytes into " + first.UniqueName);

var second = new ActiveXObject("Quon.QuonStream");
second.FileMode = 0;
second.FileName = fso.BuildPath(temp, "quon-streams-second.txt");
first.Position = 4;
WScript.Echo("Wrote " + second.Write(first, 15) + " bytes of it into " + second.UniqueName);
show("second file", second);

// A stream cannot be written into itself.
try {
    source.Write(source);
} catch (err) {
    WScript.Echo("Writing a stream into itself is refused: 0x" +
                 (err.number + 0x100000000).toString(16).toUpperCase() + " " + err.description);
}

first.DeleteOnDestroy = true;
second.DeleteOnDestroy = true;
first = null;
second = null;
CollectGarbage();
WScript.Echo("streams finished");
