// A JScript user's text members: UTF-8 and UTF-16 text written and read back, lines of every
// kind, a counted read that keeps a surrogate pair whole, and the refusals.
expect(13);
var s = new ActiveXObject("Quon.QuonStream");
s.Charset = "utf-8";
checkEqual(s.WriteText("caf\u00E9 \u20AC", 1), 11, "WriteText with the separator: UTF-8 bytes");
checkEqual(s.WriteLine("\uD83D\uDE00"), 6, "WriteLine: a pair is 4 bytes");
s.WriteText("x\ny\rz");
s.Position = 0;
checkEqual(s.ReadLine(), "caf\u00E9 \u20AC", "the first line");
checkEqual(s.ReadText(1), "\uD83D\uDE00", "ReadText(1) at a pair: the pair whole");
checkEqual(s.ReadLine(), "", "the rest of that line");
checkEqual(s.ReadLine() + s.ReadLine() + s.ReadLine(), "xyz", "LF and a CR alone end lines");
checkEqual(s.EOS, true, "EOS");
s.Position = 0;
s.Charset = "utf-16be";
checkEqual(s.Charset, "utf-16be", "another charset");
s.Charset = "utf-8";
s.SkipLine();
checkEqual(s.ReadText(), "\uD83D\uDE00\r\nx\ny\rz", "ReadText(): all the rest");
checkErrorNumber(errorOf(function () { s.ReadText(-3); }), -2146816287, "ReadText(-3) fails with 0x800A2EE1");
checkErrorNumber(errorOf(function () { s.Charset = "nonsense"; }), -2146816287, "an unknown charset");
var u = new ActiveXObject("Quon.QuonStream");
u.Charset = "unicode";
u.ByteOrderMark = true;
checkEqual(u.WriteText("ab"), 6, "UTF-16 with its BOM");
u.Position = 0;
checkEqual(u.ReadText(), "ab", "read past the BOM");
finish();
