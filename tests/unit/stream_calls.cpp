/*
 * Wraps single stream calls so that a test can work with plain C++ values: arguments are packed
 * into a variant or a BSTR, and results come back as a count or a string. A failed call in the
 * helpers that return data is recorded as a non-fatal failure, and the helper carries on, while
 * PutName hands its HRESULT back for the caller to judge.
 */
#include "stream_calls.h"

#include "byte_values.h"
#include "shared/scratch_folder.h"

namespace quon::test {

LONG WriteBytes(IQuonStream* s, const std::string& bytes, LONG Count)
{
    UniqueVariant value;
    SetBytes(value.Get(), bytes);
    LONG cb = -1;
    EXPECT_EQ(S_OK, s->Write(*value.Get(), Count, &cb));
    return cb;
}

std::string DataOf(IQuonStream* s)
{
    // Reading from 0 moves the position, so it is saved before put_Position overwrites it.
    const LONG lPosition = PositionOf(s);
    EXPECT_EQ(S_OK, s->put_Position(0));
    UniqueVariant bytes;
    EXPECT_EQ(S_OK, s->ReadBytes(0, bytes.Get()));
    EXPECT_EQ(S_OK, s->put_Position(lPosition));
    return V_VT(bytes.Get()) == (VT_ARRAY | VT_UI1) ? ArrayBytes(V_ARRAY(bytes.Get())) : "<no bytes>";
}

HRESULT PutName(IQuonStream* s, const std::string& path)
{
    return PutName(s, WideFromAnsi(path));
}

HRESULT PutName(IQuonStream* s, const std::wstring& path)
{
    Bstr bstr(path.c_str());
    return s->put_FileName(bstr.Get());
}

std::wstring FileNameOf(IQuonStream* s)
{
    Bstr name;
    EXPECT_EQ(S_OK, s->get_FileName(name.Put()));
    return name.Text();
}

std::wstring UniqueNameOf(IQuonStream* s)
{
    Bstr name;
    EXPECT_EQ(S_OK, s->get_UniqueName(name.Put()));
    return name.Text();
}

std::wstring AnsiToWide(const std::string& bytes)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty input returns early.
    if (bytes.empty()) return std::wstring();
    const int cch = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], cch);
    return text;
}

}  // namespace quon::test
