// A JScript user's text settings on IQuonStream2 and a stream that a collection hands out.
expect(9);
var s = new ActiveXObject("Quon.QuonStream");
checkEqual(s.ByteOrderMark, false, "ByteOrderMark is false at first");
checkEqual(s.LineSeparator, -1, "LineSeparator is CR LF (-1) at first");
checkEqual(s.EOS, true, "EOS on an empty stream");
s.LineSeparator = 13;
checkEqual(s.LineSeparator, 13, "LineSeparator put 13");
checkErrorNumber(errorOf(function () { s.LineSeparator = 11; }), -2146816287,
                 "LineSeparator put 11 fails with 0x800A2EE1");
checkEqual(s.LineSeparator, 13, "a refused LineSeparator changes nothing");
s.Write("ab");
s.Position = 0;
checkEqual(s.EOS, false, "EOS before the end");
var c = new ActiveXObject("Quon.QuonStreams");
c.Add(s);
checkEqual(c.Item(1).LineSeparator, 13, "Item(1).LineSeparator");
var e = new Enumerator(c);
checkEqual(e.item().EOS, false, "Enumerator: EOS");
finish();
