// A JScript user's streams written into one another: from a position, with a count, in memory
// and bound to files; a stream written into itself and an object that is no stream are refused.
expect(19);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" + fso.GetTempName());
fso.CreateFolder(folder);

function textOf(s) {
    var at = s.Position;
    s.Position = 0;
    var text = s.ReadString();
    s.Position = at;
    return text;
}

var a = new ActiveXObject("Quon.QuonStream");
a.Write("The quick brown fox");
a.Position = 0;
var b = new ActiveXObject("Quon.QuonStream");
checkEqual(b.Write(a), 19, "Write(stream) copies to the source's end");
checkEqual(textOf(b), "The quick brown fox", "the bytes arrived");
checkEqual(a.Position, 19, "the source moved by what was read");
checkEqual(b.Write(a), 0, "at its end the source gives nothing");

a.Position = 4;
var c = new ActiveXObject("Quon.QuonStream");
checkEqual(c.Write(a, 5), 5, "Write(stream, 5) copies five bytes");
checkEqual(textOf(c), "quick", "from the source's position");
checkEqual(a.Position, 9, "the source moved by five");
checkEqual(c.Write(a, 0), 10, "Count 0 copies to the end");
checkEqual(textOf(c), "quick brown fox", "appended at Position");

// Bound to files, both ways.
var f = new ActiveXObject("Quon.QuonStream");
f.FileMode = 0;
f.FileName = fso.BuildPath(folder, "first.bin");
a.Position = 0;
checkEqual(f.Write(a), 19, "a memory stream into a file");
var g = new ActiveXObject("Quon.QuonStream");
g.FileMode = 0;
g.FileName = fso.BuildPath(folder, "second.bin");
f.Position = 10;
checkEqual(g.Write(f), 9, "a file into a file, from a position");
checkEqual(fso.GetFile(g.UniqueName).Size, 9, "the file holds the bytes");
checkEqual(textOf(g), "brown fox", "the bytes of the file");
var m = new ActiveXObject("Quon.QuonStream");
g.Position = 0;
checkEqual(m.Write(g, 5), 5, "a file into memory, with a count");
checkEqual(textOf(m), "brown", "the bytes in memory");

var e = errorOf(function () { a.Write(a); });
checkErrorNumber(e, -2146816287, "a stream written into itself raises 0x800A2EE1");
checkEqual(textOf(a), "The quick brown fox", "and is unchanged");
e = errorOf(function () { a.Write(fso); });
checkErrorNumber(e, -2146816287, "an object that is no stream raises 0x800A2EE1");
checkEqual(a.Size, 19, "and changes nothing");

f.DeleteOnDestroy = true;
g.DeleteOnDestroy = true;
f = null;
g = null;
CollectGarbage();
fso.DeleteFolder(folder, true);
finish();
