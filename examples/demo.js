// QuonObjects demo in JScript:  cscript //nologo demo.js
var fso = new ActiveXObject("Scripting.FileSystemObject");
var path = fso.BuildPath(fso.GetSpecialFolder(2), "quon-demo-js.txt");

var s = new ActiveXObject("Quon.QuonStream");
s.FileMode = 0;                       // createAlways
s.FileName = path;
WScript.Echo("Bound a stream to " + s.UniqueName);
WScript.Echo("Wrote " + s.Write("Hello from JScript!") + " bytes");
s.Position = 0;
WScript.Echo("Read back: \"" + s.ReadString() + "\"");

var c = new ActiveXObject("Quon.QuonStreams");
c.Add(s);
c.Add(new ActiveXObject("Quon.QuonStream"));
WScript.Echo("The collection holds " + c.Count + " streams:");
for (var e = new Enumerator(c); !e.atEnd(); e.moveNext()) {
    var x = e.item();
    WScript.Echo("  " + (x.UniqueName === "" ? "a memory stream" : x.UniqueName) + ", " + x.Size + " bytes");
}

try {
    var failing = new ActiveXObject("Quon.QuonStream");
    failing.FileMode = 1;             // createExisting
    failing.FileName = fso.BuildPath(fso.GetSpecialFolder(2), "no-such-file.bin");
} catch (err) {
    WScript.Echo("Binding a missing file failed as expected: 0x" +
                 (err.number + 0x100000000).toString(16).toUpperCase() + " " + err.description);
}

s.DeleteOnDestroy = true;
c.Clear();
s = null;
CollectGarbage();
WScript.Echo("demo finished");
