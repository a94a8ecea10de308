' A script user's collection: Add, indexing by the default member, For Each, Remove, errors.
Expect 17

Dim c, s1, s2, x, n, names
Set c = CreateObject("Quon.QuonStreams")
CheckEqual TypeName(c), "IQuonStreams", "CreateObject Quon.QuonStreams"
CheckEqual c.Count, 0, "new Count"
n = 0
For Each x In c
    n = n + 1
Next
CheckEqual n, 0, "For Each over an empty collection enumerates nothing"

Set s1 = CreateObject("Quon.QuonStream")
Set s2 = CreateObject("Quon.QuonStream")
s1.Write "one"
s2.Write "two"
c.Add s1
c.Add s2
CheckEqual c.Count, 2, "Count after two adds"
CheckEqual c(1).Size, 3, "default member c(1)"
Set x = c.Item(2)
Check x Is s2, "Item(2) is the second stream"
Set x = c(2)
Check x Is s2, "c(2) is the second stream"

names = ""
For Each x In c
    x.Position = 0
    names = names & x.ReadString & ","
Next
CheckEqual names, "one,two,", "For Each visits the members in order"

On Error Resume Next: Set x = c(0): TakeError: On Error GoTo 0
CheckTakenError 12001, "c(0)"
CheckEqual Taken.Source, "Quon.QuonStream.1", "collection errors name the stream class"
On Error Resume Next: Set x = c(3): TakeError: On Error GoTo 0
CheckTakenError 12001, "c(Count + 1)"
On Error Resume Next: c.Add 5: TakeError: On Error GoTo 0
CheckTakenError 13, "Add of a number is refused as a type mismatch"
CheckEqual c.Count, 2, "Count after the refused Add"

Set x = c.Remove(1)
Check x Is s1, "Remove returns the member"
CheckEqual c.Count, 1, "Count after Remove"
Check c(1) Is s2, "later members move down"
c.Clear
CheckEqual c.Count, 0, "Count after Clear"

Finish
