// Consumers of IStream that nobody here wrote: Wine's MSXML saves a document into a stream and
// loads one from it, and the platform's own file and memory streams copy into and out of ours.
#include "istream_support.h"

#include <msxml2.h>

#include "stream_calls.h"

namespace quon::test {
namespace {

const wchar_t kDocument[] = L"<?xml version=\"1.0\"?>\r\n<catalog><item id=\"1\">first</item>"
                            L"<item id=\"2\">second &amp; last</item></catalog>";

class IStreamConsumersTest : public QuonTest {
protected:
    ComPtr<IXMLDOMDocument> NewDocument()
    {
        CLSID clsid = {};
        EXPECT_EQ(S_OK, CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid));
        ComPtr<IXMLDOMDocument> pDocument;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                         reinterpret_cast<void**>(pDocument.GetAddressOf())));
        if (pDocument) pDocument->put_async(VARIANT_FALSE);
        return pDocument;
    }

    // The document's text (its xml property).
    static std::wstring XmlOf(IXMLDOMDocument* pDocument)
    {
        Bstr xml;
        EXPECT_EQ(S_OK, pDocument->get_xml(xml.Put()));
        return xml.Text();
    }
};

TEST_F(IStreamConsumersTest, MsxmlSavesIntoAndLoadsFromAStreamInMemoryAndBoundToAFile)
{
    ComPtr<IXMLDOMDocument> pSource = NewDocument();
    ASSERT_TRUE(pSource);
    Bstr text(kDocument);
    VARIANT_BOOL fLoaded = VARIANT_FALSE;
    ASSERT_EQ(S_OK, pSource->loadXML(text.Get(), &fLoaded));
    ASSERT_EQ(VARIANT_TRUE, fLoaded);
    const std::wstring expected = XmlOf(pSource.Get());
    ASSERT_NE(std::wstring::npos, expected.find(L"second &amp; last"));

    ComPtr<IQuonStream> memory = NewStream();
    ComPtr<IQuonStream> bound = NewStream();
    const std::string path = ScratchPath("document.xml");
    ASSERT_EQ(S_OK, PutName(bound.Get(), path));
    // MSXML takes a stream from native code as VT_UNKNOWN.
    for (IQuonStream* s : {memory.Get(), bound.Get()}) {
        SCOPED_TRACE(s == memory.Get() ? "memory" : "file");
        ASSERT_EQ(S_OK, pSource->save(BorrowedObject(s)));
        const std::string saved = DataOf(s);
        EXPECT_NE(std::string::npos, saved.find("<item id=\"2\">second &amp; last</item>")) << saved;
        EXPECT_EQ(static_cast<LONG>(saved.size()), PositionOf(s)) << "the writes moved Position";

        // Loaded back from the start, through IStream.
        ASSERT_EQ(S_OK, s->put_Position(0));
        ComPtr<IXMLDOMDocument> pLoaded = NewDocument();
        ComPtr<IStream> pStream = StreamFace(s);
        fLoaded = VARIANT_FALSE;
        ASSERT_EQ(S_OK, pLoaded->load(BorrowedObject(pStream.Get()), &fLoaded));
        EXPECT_EQ(VARIANT_TRUE, fLoaded);
        EXPECT_EQ(expected, XmlOf(pLoaded.Get()));
    }
    EXPECT_EQ(DataOf(memory.Get()), ReadWholeFile(path)) << "the file holds what MSXML wrote";
    EXPECT_EQ(DataOf(memory.Get()), DataOf(bound.Get()));
}

// A UTF-8 document written with WriteText (no BOM, as asked) loads in MSXML with its non-ASCII
// text intact, in memory and from a bound file; with a BOM asked for, it loads the same.
TEST_F(IStreamConsumersTest, MsxmlLoadsAUtf8DocumentWrittenWithWriteText)
{
    const std::wstring name = L"caf\xE9 \x20AC \x65E5\x672C \xD83D\xDE00 \x041F\x0440";
    const std::wstring document = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<item>" + name + L"</item>";
    for (bool fFile : {false, true}) {
        for (VARIANT_BOOL fBom : {VARIANT_FALSE, VARIANT_TRUE}) {
            SCOPED_TRACE(std::string(fFile ? "file" : "memory") + (fBom ? ", BOM" : ""));
            ComPtr<IQuonStream2> s = NewObject<QuonStream, IQuonStream2>();
            ASSERT_EQ(S_OK, s->put_Charset(Bstr(L"utf-8").Get()));
            ASSERT_EQ(S_OK, s->put_ByteOrderMark(fBom));
            if (fFile) {
                ASSERT_EQ(S_OK, PutName(s.Get(), ScratchPath(fBom ? "bom.xml" : "plain.xml")));
            }
            LONG cb = 0;
            ASSERT_EQ(S_OK, s->WriteText(Bstr(document.c_str()).Get(), 0, &cb));
            EXPECT_EQ(fBom ? "\xEF\xBB\xBF<?xml" : "<?xml", DataOf(s.Get()).substr(0, fBom ? 8 : 5));
            ASSERT_EQ(S_OK, s->put_Position(0));
            ComPtr<IXMLDOMDocument> pLoaded = NewDocument();
            ComPtr<IStream> pStream = StreamFace(s.Get());
            VARIANT_BOOL fLoaded = VARIANT_FALSE;
            ASSERT_EQ(S_OK, pLoaded->load(BorrowedObject(pStream.Get()), &fLoaded));
            ASSERT_EQ(VARIANT_TRUE, fLoaded);
            ComPtr<IXMLDOMElement> pRoot;
            ASSERT_EQ(S_OK, pLoaded->get_documentElement(&pRoot));
            Bstr text;
            ASSERT_EQ(S_OK, pRoot->get_text(text.Put()));
            EXPECT_EQ(name, text.Text());
        }
    }
}

// A few MiB copied each way between ours (memory and bound) and the platform's file and memory
// streams; the platform's CopyTo drives our Write, ours drives their Write.
TEST_F(IStreamConsumersTest, CopyToMovesMegabytesBetweenOursAndThePlatformStreams)
{
    const std::string bytes = PatternBytes(3 * 1024 * 1024 + 123, 5);
    struct Peer {
        const char* name;
        std::function<ComPtr<IStream>()> make;
    };
    int iFile = 0;
    const std::vector<Peer> peers = {
        {"platform memory", [] { return NewPlatformMemoryStream(); }},
        {"platform file", [this, &iFile] {
             return NewPlatformFileStream(ScratchPath(("peer" + std::to_string(iFile++) + ".bin").c_str()));
         }},
    };
    for (const Peer& peer : peers) {
        for (bool fBound : {false, true}) {
            SCOPED_TRACE(testing::Message() << peer.name << (fBound ? ", ours bound" : ", ours in memory"));
            ComPtr<IStream> ours =
                fBound ? NewBoundStreamFace(ScratchPath(("ours" + std::to_string(iFile++) + ".bin").c_str()))
                       : StreamFace(NewStream().Get());
            // Theirs into ours.
            ComPtr<IStream> theirs = peer.make();
            ASSERT_TRUE(theirs && ours);
            WriteAll(theirs.Get(), bytes);
            SeekTo(theirs.Get(), 100);
            ULARGE_INTEGER cb = {}, cbRead = {}, cbWritten = {};
            cb.QuadPart = ~0ULL;
            ASSERT_EQ(S_OK, theirs->CopyTo(ours.Get(), cb, &cbRead, &cbWritten));
            EXPECT_EQ(bytes.size() - 100, cbRead.QuadPart);
            EXPECT_EQ(bytes.size() - 100, cbWritten.QuadPart);
            EXPECT_TRUE(AllBytesOf(ours.Get()) == bytes.substr(100));
            EXPECT_EQ(bytes.size() - 100, SeekPointerOf(ours.Get()));

            // Ours into a fresh one of theirs, from inside the data, for a count.
            ComPtr<IStream> back = peer.make();
            SeekTo(ours.Get(), 1000);
            cb.QuadPart = 2 * 1024 * 1024;
            ASSERT_EQ(S_OK, ours->CopyTo(back.Get(), cb, &cbRead, &cbWritten));
            EXPECT_EQ(cb.QuadPart, cbRead.QuadPart);
            EXPECT_EQ(cb.QuadPart, cbWritten.QuadPart);
            EXPECT_EQ(1000 + cb.QuadPart, SeekPointerOf(ours.Get()));
            EXPECT_TRUE(AllBytesOf(back.Get()) == bytes.substr(1100, 2 * 1024 * 1024));
        }
    }
}

}  // namespace
}  // namespace quon::test
