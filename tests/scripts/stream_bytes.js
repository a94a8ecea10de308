// A JScript user's byte members: bytes built from Base64 and hex, copied between two streams
// (one bound to a file), cut, saved and loaded.
expect(16);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var folder = fso.BuildPath(fso.GetSpecialFolder(2), "quon-script-" + fso.GetTempName());
fso.CreateFolder(folder);

var a = new ActiveXObject("Quon.QuonStream");
checkEqual(a.WriteBase64("AAECAwQF/w=="), 7, "WriteBase64 writes the bytes");
a.Position = 0;
checkEqual(a.ReadHex(), "000102030405ff", "ReadHex gives them back");
a.Position = 0;
checkEqual(a.ReadBase64(3), "AAEC", "ReadBase64 of a count");

var b = new ActiveXObject("Quon.QuonStream");
b.FileName = fso.BuildPath(folder, "copy.bin");
checkEqual(a.CopyTo(b), 4, "CopyTo from Position to the end");
checkEqual(fso.GetFile(b.UniqueName).Size, 4, "into a bound file");
checkEqual(a.Position + " " + b.Position, "7 4", "both positions moved");
b.Position = 0;
checkEqual(b.ReadHex(), "030405ff", "the bytes arrived");
var e = errorOf(function () { a.CopyTo(b, -2); });
checkErrorNumber(e, -2146816287, "Count -2 raises 0x800A2EE1");
e = errorOf(function () { a.ReadHex(-2); });
checkErrorNumber(e, -2146816287, "so does ReadHex(-2)");

b.Position = 2;
b.SetEOS();
checkEqual(fso.GetFile(b.UniqueName).Size, 2, "SetEOS cuts the file");

var path = fso.BuildPath(folder, "saved.bin");
a.SaveToFile(path, 1);
checkEqual(fso.GetFile(path).Size, 7, "SaveToFile");
b.LoadFromFile(path);
checkEqual(b.Size + " " + b.Position, "7 0", "LoadFromFile into a bound stream");
b.Position = 0;
checkEqual(b.ReadBase64(), "AAECAwQF/w==", "holds the file's bytes");
e = errorOf(function () { b.LoadFromFile(fso.BuildPath(folder, "none.bin")); });
checkErrorNumber(e, -2146817186, "a missing file raises 0x800A2B5E");
e = errorOf(function () { b.SaveToFile(b.FileName, 2); });
checkErrorNumber(e, -2146816287, "its own file raises 0x800A2EE1");
checkEqual(b.Size, 7, "and nothing changed");
b.FileName = "";
fso.DeleteFolder(folder, true);
finish();
