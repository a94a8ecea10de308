// Reading a registration script into its list of nodes. The ANSI text is first turned into UTF-16
// whole (so that a multibyte code page's trail bytes are never read as delimiters); then one pass
// over it, no recursion: the open blocks are counted, and each one's node index is kept in a fixed
// table.
#include "registration/registrar.h"

#include <climits>

#include "com/hresult.h"

namespace quon {
namespace {

enum class TokenKind { End, Open, Close, Equals, Word, Quoted };

struct Token {
    TokenKind kind = TokenKind::End;
    size_t ichText = 0;  // Word and Quoted: the decoded text in the text pool
    size_t cchText = 0;
    bool fReplaced = false;  // the text came (in part) from a replacement
};

constexpr size_t kMaxReplacementName = 64;

wchar_t AsciiLower(wchar_t ch) noexcept
{
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

// Keywords and replacement names are ASCII.
bool EqualsIgnoreCase(const wchar_t* pch, size_t cch, const char* pszKeyword) noexcept
{
    size_t i = 0;
    for (; i < cch && pszKeyword[i] != '\0'; ++i) {
        if (AsciiLower(pch[i]) != AsciiLower(static_cast<unsigned char>(pszKeyword[i]))) {
            return false;
        }
    }
    return i == cch && pszKeyword[i] == '\0';
}

bool IsSpace(wchar_t ch) noexcept
{
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n' || ch == L'\v' || ch == L'\f';
}

// Characters of a bare word: anything printable but the delimiters. Characters above 0x7F come
// from the ANSI code page's own characters.
bool IsWordChar(wchar_t ch) noexcept
{
    return ch > 0x20 && ch != 0x7F && ch != L'{' && ch != L'}' && ch != L'=' && ch != L'\'';
}

bool IsHexDigit(wchar_t ch) noexcept
{
    return (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f') || (ch >= L'A' && ch <= L'F');
}

bool IsReplacementNameChar(wchar_t ch) noexcept
{
    return IsHexDigit(ch) || (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') ||
           ch == L'_';
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: a key name, not the opening of a block.
constexpr size_t kBracedGuidLength = 38;

bool IsBracedGuid(const wchar_t* pch, size_t cchLeft) noexcept
{
    static const wchar_t kShape[] = L"{hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh}";
    if (cchLeft < kBracedGuidLength) return false;
    for (size_t i = 0; i < kBracedGuidLength; ++i) {
        if (kShape[i] == L'h' ? !IsHexDigit(pch[i]) : pch[i] != kShape[i]) return false;
    }
    return true;
}

// Splits the text into tokens and decodes words and quoted strings into the text pool, each
// followed by a null character.
class Lexer {
public:
    Lexer(const wchar_t* pch, size_t cch, const RegistrarReplacement* pReplacements,
          size_t cReplacements, HeapArray<wchar_t>& text) noexcept
        : m_pch(pch), m_cch(cch), m_pReplacements(pReplacements), m_cReplacements(cReplacements),
          m_text(text)
    {
    }

    HRESULT Next(Token& token) noexcept
    {
        while (m_ich < m_cch && IsSpace(m_pch[m_ich])) ++m_ich;
        token = Token();
        if (m_ich == m_cch) return S_OK;
        const wchar_t ch = m_pch[m_ich];
        if (ch == L'{' && IsBracedGuid(m_pch + m_ich, m_cch - m_ich)) {
            BeginText(token, TokenKind::Word);
            for (size_t i = 0; i < kBracedGuidLength; ++i) RETURN_IF_FAILED(Append(m_pch[m_ich++]));
            return EndText(token);
        }
        if (ch == L'{' || ch == L'}' || ch == L'=') {
            token.kind = ch == L'{'   ? TokenKind::Open
                         : ch == L'}' ? TokenKind::Close
                                      : TokenKind::Equals;
            ++m_ich;
            return S_OK;
        }
        if (ch == L'\'') return ReadQuoted(token);
        if (IsWordChar(ch)) return ReadWord(token);
        return kRegistrarBadScript;  // a control character or a null byte
    }

private:
    void BeginText(Token& token, TokenKind kind) noexcept
    {
        token.kind = kind;
        token.ichText = m_text.Size();
        m_ichTokenStart = token.ichText;
    }

    HRESULT EndText(Token& token) noexcept
    {
        token.cchText = m_text.Size() - token.ichText;
        return m_text.Append(L'\0') ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Append(wchar_t ch) noexcept
    {
        RETURN_HR_IF(kRegistrarBadScript, m_text.Size() - m_ichTokenStart >= kRegistrarMaxValue);
        return m_text.Append(ch) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT ReadQuoted(Token& token) noexcept
    {
        BeginText(token, TokenKind::Quoted);
        ++m_ich;
        for (;;) {
            RETURN_HR_IF(kRegistrarBadScript, m_ich == m_cch);  // unterminated
            const wchar_t ch = m_pch[m_ich];
            if (ch == L'\'') {
                if (m_ich + 1 < m_cch && m_pch[m_ich + 1] == L'\'') {
                    RETURN_IF_FAILED(Append(L'\''));
                    m_ich += 2;
                    continue;
                }
                ++m_ich;
                return EndText(token);
            }
            if (ch == L'%') {
                RETURN_IF_FAILED(ReadReplacement(token));
                continue;
            }
            RETURN_HR_IF(kRegistrarBadScript, ch == L'\0');
            RETURN_IF_FAILED(Append(ch));
            ++m_ich;
        }
    }

    HRESULT ReadWord(Token& token) noexcept
    {
        BeginText(token, TokenKind::Word);
        while (m_ich < m_cch && IsWordChar(m_pch[m_ich])) {
            if (m_pch[m_ich] == L'%') {
                RETURN_IF_FAILED(ReadReplacement(token));
            } else {
                RETURN_IF_FAILED(Append(m_pch[m_ich++]));
            }
        }
        return EndText(token);
    }

    // At a percent sign: %% or %NAME%.
    HRESULT ReadReplacement(Token& token) noexcept
    {
        size_t ich = m_ich + 1;
        if (ich < m_cch && m_pch[ich] == L'%') {
            m_ich = ich + 1;
            return Append(L'%');
        }
        const size_t ichName = ich;
        while (ich < m_cch && ich - ichName <= kMaxReplacementName &&
               IsReplacementNameChar(m_pch[ich])) {
            ++ich;
        }
        RETURN_HR_IF(kRegistrarBadScript, ich == ichName || ich == m_cch || m_pch[ich] != L'%');
        const wchar_t* pwszValue = FindReplacement(m_pch + ichName, ich - ichName);
        RETURN_HR_IF(kRegistrarBadScript, pwszValue == nullptr);
        for (const wchar_t* p = pwszValue; *p != L'\0'; ++p) {
            if (*p == L'\'') {
                RETURN_HR_IF(kRegistrarBadScript, p[1] != L'\'');  // a quote not doubled
                ++p;
            }
            RETURN_IF_FAILED(Append(*p));
        }
        m_ich = ich + 1;
        token.fReplaced = true;
        return S_OK;
    }

    const wchar_t* FindReplacement(const wchar_t* pchName, size_t cchName) const noexcept
    {
        for (size_t i = 0; i < m_cReplacements; ++i) {
            const RegistrarReplacement& r = m_pReplacements[i];
            if (r.pszName != nullptr && r.pwszValue != nullptr &&
                EqualsIgnoreCase(pchName, cchName, r.pszName)) {
                return r.pwszValue;
            }
        }
        return nullptr;
    }

    const wchar_t* m_pch;
    size_t m_cch;
    size_t m_ich = 0;
    size_t m_ichTokenStart = 0;
    const RegistrarReplacement* m_pReplacements;
    size_t m_cReplacements;
    HeapArray<wchar_t>& m_text;
};

// The script's ANSI text in UTF-16, as the registry keeps names and values.
HRESULT ToUtf16(const char* pchText, size_t cchText, HeapArray<wchar_t>& wide) noexcept
{
    if (cchText == 0) return wide.Allocate(0) ? S_OK : E_OUTOFMEMORY;
    RETURN_HR_IF(kRegistrarBadScript, cchText > static_cast<size_t>(INT_MAX));
    const int cch = static_cast<int>(cchText);
    const int cwch = MultiByteToWideChar(CP_ACP, 0, pchText, cch, nullptr, 0);
    RETURN_HR_IF(HrFromLastError(), cwch == 0);
    RETURN_HR_IF(E_OUTOFMEMORY, !wide.Allocate(static_cast<size_t>(cwch)));
    RETURN_HR_IF(HrFromLastError(),
                 MultiByteToWideChar(CP_ACP, 0, pchText, cch, wide.Data(), cwch) != cwch);
    return S_OK;
}

}  // namespace

class RegistrarScript::Parser {
public:
    Parser(RegistrarScript& script, const wchar_t* pch, size_t cch,
           const RegistrarReplacement* pReplacements, size_t cReplacements) noexcept
        : m_script(script), m_lexer(pch, cch, pReplacements, cReplacements, script.m_text)
    {
    }

    HRESULT Run() noexcept
    {
        bool fAnyRoot = false;
        for (;;) {
            Token token;
            RETURN_IF_FAILED(Next(token));
            if (m_depth == 0) {
                if (token.kind == TokenKind::End) return fAnyRoot ? S_OK : kRegistrarBadScript;
                RETURN_HR_IF(kRegistrarBadScript,
                             !IsKeyword(token, "HKCR") && !IsKeyword(token, "HKEY_CLASSES_ROOT"));
                Discard(token);
                RETURN_IF_FAILED(Expect(TokenKind::Open));
                RETURN_IF_FAILED(OpenBlock(NewNode(NodeKind::Root)));
                fAnyRoot = true;
                continue;
            }
            if (token.kind == TokenKind::Close) {
                CloseBlock();
                continue;
            }
            RETURN_IF_FAILED(ReadEntry(token));
        }
    }

private:
    // A key (with its marks, default value and block) or a named value inside a block.
    HRESULT ReadEntry(Token token) noexcept
    {
        bool fNoRemove = false;
        bool fForceRemove = false;
        for (;;) {
            if (IsKeyword(token, "NoRemove")) {
                fNoRemove = true;
            } else if (IsKeyword(token, "ForceRemove")) {
                fForceRemove = true;
            } else {
                break;
            }
            Discard(token);
            RETURN_IF_FAILED(Next(token));
        }
        if (IsKeyword(token, "val")) {
            // Named values belong to a key: not marked, and not on the root itself.
            RETURN_HR_IF(kRegistrarBadScript, fNoRemove || fForceRemove || m_depth == 1);
            Discard(token);
            Token name;
            RETURN_IF_FAILED(Next(name));
            RETURN_IF_FAILED(CheckName(name, false));
            RETURN_IF_FAILED(Expect(TokenKind::Equals));
            Node node = NewNode(NodeKind::NamedValue);
            node.ichName = name.ichText;
            RETURN_IF_FAILED(ReadStringValue(node));
            return AddLeaf(node);
        }
        RETURN_IF_FAILED(CheckName(token, true));
        Node node = NewNode(NodeKind::Key);
        node.ichName = token.ichText;
        node.fNoRemove = fNoRemove;
        node.fForceRemove = fForceRemove;
        node.fSharedKey = EqualsIgnoreCase(Text(token), token.cchText, "CLSID") ||
                          EqualsIgnoreCase(Text(token), token.cchText, "TypeLib");
        Token next;
        RETURN_IF_FAILED(Next(next));
        if (next.kind == TokenKind::Equals) {
            RETURN_IF_FAILED(ReadStringValue(node));
            RETURN_IF_FAILED(Next(next));
        }
        if (next.kind == TokenKind::Open) return OpenBlock(node);
        m_pending = next;
        m_fPending = true;
        return AddLeaf(node);
    }

    // After "=": the type s and a quoted string.
    HRESULT ReadStringValue(Node& node) noexcept
    {
        Token type;
        RETURN_IF_FAILED(Next(type));
        RETURN_HR_IF(kRegistrarBadScript, !IsKeyword(type, "s"));
        Discard(type);
        Token value;
        RETURN_IF_FAILED(Next(value));
        RETURN_HR_IF(kRegistrarBadScript, value.kind != TokenKind::Quoted);
        node.fHasValue = true;
        node.ichValue = value.ichText;
        node.cchValue = value.cchText;
        return S_OK;
    }

    // Names are not empty; a key name is one part of a registry path, without a backslash.
    HRESULT CheckName(const Token& token, bool fKey) const noexcept
    {
        RETURN_HR_IF(kRegistrarBadScript,
                     token.kind != TokenKind::Word && token.kind != TokenKind::Quoted);
        RETURN_HR_IF(kRegistrarBadScript, token.cchText == 0 || token.cchText > kRegistrarMaxName);
        const wchar_t* pwszName = Text(token);
        for (size_t i = 0; fKey && i < token.cchText; ++i) {
            RETURN_HR_IF(kRegistrarBadScript, pwszName[i] == L'\\');
        }
        return S_OK;
    }

    Node NewNode(NodeKind kind) const noexcept
    {
        Node node = {};
        node.kind = kind;
        node.depth = m_depth;
        return node;
    }

    HRESULT AddLeaf(Node node) noexcept
    {
        node.iEnd = m_script.m_nodes.Size() + 1;
        return m_script.m_nodes.Append(node) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT OpenBlock(const Node& node) noexcept
    {
        RETURN_HR_IF(kRegistrarBadScript, m_depth >= kRegistrarMaxDepth);
        m_open[m_depth++] = m_script.m_nodes.Size();
        return m_script.m_nodes.Append(node) ? S_OK : E_OUTOFMEMORY;
    }

    void CloseBlock() noexcept
    {
        m_script.m_nodes[m_open[--m_depth]].iEnd = m_script.m_nodes.Size();
    }

    HRESULT Next(Token& token) noexcept
    {
        if (m_fPending) {
            token = m_pending;
            m_fPending = false;
            return S_OK;
        }
        RETURN_IF_FAILED(m_lexer.Next(token));
        // Inside a block the text cannot simply end: its closing brace is missing.
        RETURN_HR_IF(kRegistrarBadScript, token.kind == TokenKind::End && m_depth > 0);
        return S_OK;
    }

    HRESULT Expect(TokenKind kind) noexcept
    {
        Token token;
        RETURN_IF_FAILED(Next(token));
        return token.kind == kind ? S_OK : kRegistrarBadScript;
    }

    // A keyword is a bare word written in the script itself, not produced by a replacement.
    bool IsKeyword(const Token& token, const char* pszKeyword) const noexcept
    {
        return token.kind == TokenKind::Word && !token.fReplaced &&
               EqualsIgnoreCase(Text(token), token.cchText, pszKeyword);
    }

    const wchar_t* Text(const Token& token) const noexcept { return m_script.Text(token.ichText); }

    // Gives back the pool space of a token that is not kept (always the last text added).
    void Discard(const Token& token) noexcept { m_script.m_text.Truncate(token.ichText); }

    RegistrarScript& m_script;
    Lexer m_lexer;
    Token m_pending;
    bool m_fPending = false;
    unsigned m_depth = 0;  // open blocks; the root's is the first
    size_t m_open[kRegistrarMaxDepth] = {};
};

HRESULT RegistrarScript::Parse(const char* pchText, size_t cchText,
                               const RegistrarReplacement* pReplacements,
                               size_t cReplacements) noexcept
{
    m_nodes.Truncate(0);
    m_text.Truncate(0);
    RETURN_HR_IF(E_POINTER, pchText == nullptr && cchText != 0);
    RETURN_HR_IF(E_POINTER, pReplacements == nullptr && cReplacements != 0);
    HeapArray<wchar_t> wideText;
    HRESULT hr = ToUtf16(pchText, cchText, wideText);
    if (SUCCEEDED(hr)) {
        Parser parser(*this, wideText.Data(), wideText.Size(), pReplacements, cReplacements);
        hr = parser.Run();
    }
    if (FAILED(hr)) {
        m_nodes.Truncate(0);
        m_text.Truncate(0);
    }
    return hr;
}

}  // namespace quon
