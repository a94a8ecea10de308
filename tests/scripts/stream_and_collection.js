// A JScript user's streams and collection: round trips, omitted counts, errors, Enumerator.
expect(18);
var s = new ActiveXObject("Quon.QuonStream");
checkEqual(s.Write("abc"), 3, "Write result");
s.Position = 0;
checkEqual(s.ReadString(), "abc", "ReadString with no count");
checkEqual(s.ReadString(), "", "second ReadString");
s.Position = 1;
checkEqual(s.ReadString(1), "b", "ReadString(1)");

s.Position = 0;
var buf = "xyz";
checkEqual(s.Read(buf), 3, "Read with no count reads the whole size (JScript passes buf by value)");
checkEqual(s.Position, 3, "Position after Read");

var s2 = new ActiveXObject("Quon.QuonStream");
s.Position = 0;
checkEqual(s2.Write(s.ReadBytes()), 3, "byte array passed back");
s2.Position = 0;
checkEqual(s2.ReadString(), "abc", "byte array round trip");

var e = errorOf(function () { s.Write(null); });
checkErrorNumber(e, -2146816287, "Write(null) raises 0x800A2EE1");
check(e !== null && e.description.length > 0, "Write(null): description");

s.FileMode = 1;
e = errorOf(function () { s.FileName = "C:\\no-such-folder-quon\\missing.bin"; });
checkErrorNumber(e, -2146817186, "createExisting on a missing file raises 0x800A2B5E");

var c = new ActiveXObject("Quon.QuonStreams");
c.Add(s);
c.Add(s2);
checkEqual(c.Count, 2, "Count");
checkEqual(c(2).Size, 3, "default member c(2)");
checkEqual(c.Item(1).Size, 3, "Item(1)");

var seen = 0;
for (var en = new Enumerator(c); !en.atEnd(); en.moveNext()) {
    seen++;
    checkEqual(en.item().Size, 3, "enumerated member " + seen);
}
checkEqual(seen, 2, "Enumerator visits both members");

e = errorOf(function () { c.Item(0); });
checkErrorNumber(e, -2146816287, "Item(0) raises 0x800A2EE1");

finish();
