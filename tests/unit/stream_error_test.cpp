// The error routine: failure codes, the error object's fields, the message library found and
// not found, and code 0.
#include "test_support.h"

#include "errors/stream_error.h"

namespace quon::test {
namespace {

// The error's source is looked up from the class, so the ProgID has to be registered before an
// error is raised; without it the source would be empty.
class StreamErrorTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        RegisterStreamProgId();
    }
};

struct ErrorCase {
    long lCode;
    HRESULT hr;
    const wchar_t* pwszMessageStart;  // beginning of the substitute library's text
};

TEST_F(StreamErrorTest, EachCodeGivesItsHResultAndErrorObject)
{
    // The first and last codes share the beginning of their message, so the help context and the
    // HRESULT are what tell them apart here.
    const ErrorCase cases[] = {
        {StreamErrNoBuffer, HRESULT(0x800A2B5C), L"The stream cannot carry out"},
        {StreamErrFileAccess, HRESULT(0x800A2B5E), L"The stream's file cannot"},
        {StreamErrBadArgument, HRESULT(0x800A2EE1), L"The stream cannot carry out"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.lCode);
        EXPECT_EQ(c.hr, RaiseStreamError(CLSID_QuonStream, c.lCode));
        const ErrorObject error = TakeThreadError();
        ASSERT_EQ(S_OK, error.hrGet);
        EXPECT_EQ(GUID_NULL, error.guid);
        EXPECT_EQ(L"Quon.QuonStream.1", error.source);
        EXPECT_EQ(L"Tessivox.hlp", error.helpFile);
        EXPECT_EQ(static_cast<DWORD>(c.lCode), error.helpContext);
        // rfind with a start of 0 can match only at the beginning, so this is a prefix test that
        // leaves the rest of the message open.
        EXPECT_EQ(0u, error.description.rfind(c.pwszMessageStart, 0)) << error.description.c_str();
    }
}

// Only the description depends on the library. The code, source, help file and help context have
// to arrive without it.
TEST_F(StreamErrorTest, WithoutTheMessageLibraryTheDescriptionIsEmpty)
{
    SetMessageLibraryFindable(false);
    EXPECT_EQ(HRESULT(0x800A2B5E), RaiseStreamError(CLSID_QuonStream, StreamErrFileAccess));
    const ErrorObject error = TakeThreadError();
    ASSERT_EQ(S_OK, error.hrGet);
    EXPECT_EQ(L"", error.description);
    EXPECT_EQ(L"Tessivox.hlp", error.helpFile);
    EXPECT_EQ(DWORD(StreamErrFileAccess), error.helpContext);
    EXPECT_EQ(L"Quon.QuonStream.1", error.source);
}

TEST_F(StreamErrorTest, AnUnregisteredClassGivesNoSource)
{
    const CLSID clsidUnknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A class with no registered name must not stop the error from being raised: the HRESULT is
    // the usual one and only the source is empty.
    EXPECT_EQ(HRESULT(0x800A2EE1), RaiseStreamError(clsidUnknown, StreamErrBadArgument));
    const ErrorObject error = TakeThreadError();
    ASSERT_EQ(S_OK, error.hrGet);
    EXPECT_EQ(L"", error.source);
}

TEST_F(StreamErrorTest, CodeZeroSucceedsAndLeavesTheEarlierErrorObject)
{
    EXPECT_EQ(HRESULT(0x800A2B5C), RaiseStreamError(CLSID_QuonStream, StreamErrNoBuffer));
    // Code 0 must neither raise an error nor clear the one already set, so the help context read
    // below is still that of the first call.
    EXPECT_EQ(S_OK, RaiseStreamError(CLSID_QuonStream, 0));
    const ErrorObject error = TakeThreadError();
    ASSERT_EQ(S_OK, error.hrGet);
    EXPECT_EQ(DWORD(StreamErrNoBuffer), error.helpContext);
}

}  // namespace
}  // namespace quon::test
