// Reading a registration script into its list of nodes. One pass over the text, no recursion:
// the open blocks are counted, and each one's node index is kept in a fixed table.
#include "registrar.h"

#include "hresult.h"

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

char AsciiLower(char ch) noexcept
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool EqualsIgnoreCase(const char* pch, size_t cch, const char* pszKeyword) noexcept
{
    size_t i = 0;
    for (; i < cch && pszKeyword[i] != '\0'; ++i) {
        if (AsciiLower(pch[i]) != AsciiLower(pszKeyword[i])) return false;
    }
    return i == cch && pszKeyword[i] == '\0';
}

bool IsSpace(char ch) noexcept
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

// Characters of a bare word: anything printable but the delimiters. Bytes above 0x7F are the
// ANSI code page's own characters.
bool IsWordChar(char ch) noexcept
{
    const auto uch = static_cast<unsigned char>(ch);
    return uch > 0x20 && uch != 0x7F && ch != '{' && ch != '}' && ch != '=' && ch != '\'';
}

bool IsHexDigit(char ch) noexcept
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool IsReplacementNameChar(char ch) noexcept
{
    return IsHexDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: a key name, not the opening of a block.
constexpr size_t kBracedGuidLength = 38;

bool IsBracedGuid(const char* pch, size_t cchLeft) noexcept
{
    static const char kShape[] = "{hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh}";
    if (cchLeft < kBracedGuidLength) return false;
    for (size_t i = 0; i < kBracedGuidLength; ++i) {
        if (kShape[i] == 'h' ? !IsHexDigit(pch[i]) : pch[i] != kShape[i]) return false;
    }
    return true;
}

// Splits the text into tokens and decodes words and quoted strings into the text pool, each
// followed by a null character.
class Lexer {
public:
    Lexer(const char* pch, size_t cch, const RegistrarReplacement* pReplacements,
          size_t cReplacements, HeapArray<char>& text) noexcept
        : m_pch(pch), m_cch(cch), m_pReplacements(pReplacements), m_cReplacements(cReplacements),
          m_text(text)
    {
    }

    HRESULT Next(Token& token) noexcept
    {
        while (m_ich < m_cch && IsSpace(m_pch[m_ich])) ++m_ich;
        token = Token();
        if (m_ich == m_cch) return S_OK;
        const char ch = m_pch[m_ich];
        if (ch == '{' && IsBracedGuid(m_pch + m_ich, m_cch - m_ich)) {
            BeginText(token, TokenKind::Word);
            for (size_t i = 0; i < kBracedGuidLength; ++i) RETURN_IF_FAILED(Append(m_pch[m_ich++]));
            return EndText(token);
        }
        if (ch == '{' || ch == '}' || ch == '=') {
            token.kind = ch == '{' ? TokenKind::Open : ch == '}' ? TokenKind::Close : TokenKind::Equals;
            ++m_ich;
            return S_OK;
        }
        if (ch == '\'') return ReadQuoted(token);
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
        return m_text.Append('\0') ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Append(char ch) noexcept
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
            const char ch = m_pch[m_ich];
            if (ch == '\'') {
                if (m_ich + 1 < m_cch && m_pch[m_ich + 1] == '\'') {
                    RETURN_IF_FAILED(Append('\''));
                    m_ich += 2;
                    continue;
                }
                ++m_ich;
                return EndText(token);
            }
            if (ch == '%') {
                RETURN_IF_FAILED(ReadReplacement(token));
                continue;
            }
            RETURN_HR_IF(kRegistrarBadScript, ch == '\0');
            RETURN_IF_FAILED(Append(ch));
            ++m_ich;
        }
    }

    HRESULT ReadWord(Token& token) noexcept
    {
        BeginText(token, TokenKind::Word);
        while (m_ich < m_cch && IsWordChar(m_pch[m_ich])) {
            if (m_pch[m_ich] == '%') {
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
        if (ich < m_cch && m_pch[ich] == '%') {
            m_ich = ich + 1;
            return Append('%');
        }
        const size_t ichName = ich;
        while (ich < m_cch && ich - ichName <= kMaxReplacementName &&
               IsReplacementNameChar(m_pch[ich])) {
            ++ich;
        }
        RETURN_HR_IF(kRegistrarBadScript, ich == ichName || ich == m_cch || m_pch[ich] != '%');
        const char* pszValue = FindReplacement(m_pch + ichName, ich - ichName);
        RETURN_HR_IF(kRegistrarBadScript, pszValue == nullptr);
        for (const char* p = pszValue; *p != '\0'; ++p) {
            if (*p == '\'') {
                RETURN_HR_IF(kRegistrarBadScript, p[1] != '\'');  // a quote not doubled
                ++p;
            }
            RETURN_IF_FAILED(Append(*p));
        }
        m_ich = ich + 1;
        token.fReplaced = true;
        return S_OK;
    }

    const char* FindReplacement(const char* pchName, size_t cchName) const noexcept
    {
        for (size_t i = 0; i < m_cReplacements; ++i) {
            const RegistrarReplacement& r = m_pReplacements[i];
            if (r.pszName != nullptr && r.pszValue != nullptr &&
                EqualsIgnoreCase(pchName, cchName, r.pszName)) {
                return r.pszValue;
            }
        }
        return nullptr;
    }

    const char* m_pch;
    size_t m_cch;
    size_t m_ich = 0;
    size_t m_ichTokenStart = 0;
    const RegistrarReplacement* m_pReplacements;
    size_t m_cReplacements;
    HeapArray<char>& m_text;
};

}  // namespace

class RegistrarScript::Parser {
public:
    Parser(RegistrarScript& script, const char* pch, size_t cch,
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
        const char* pszName = Text(token);
        for (size_t i = 0; fKey && i < token.cchText; ++i) {
            RETURN_HR_IF(kRegistrarBadScript, pszName[i] == '\\');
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

    const char* Text(const Token& token) const noexcept { return m_script.Text(token.ichText); }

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
    Parser parser(*this, pchText, cchText, pReplacements, cReplacements);
    const HRESULT hr = parser.Run();
    if (FAILED(hr)) {
        m_nodes.Truncate(0);
        m_text.Truncate(0);
    }
    return hr;
}

}  // namespace quon
