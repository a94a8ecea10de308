// registration_wix <rows> <file id> <folder id> <include> [<rows> <file id> <folder id> <include>]
// Turns the rows that registration_capture wrote down into WiX RegistryValue elements, one
// include file per DLL, for the component that installs that DLL: %MODULE% becomes the installed
// file ([#file id]), %MODULEDIR% its folder ([folder id]). A key the registration left empty
// becomes a row that creates it on install and removes it on uninstall.
//
// With two DLLs (the 32-bit one first, then the 64-bit one), each keeps the rows of the view of
// its own bitness (CLSID, Interface: Windows keeps one of each per bitness), and in the part both
// bitnesses share (ProgIDs, the type library) the second DLL's rows win: the registry then holds
// what registering the first DLL and then the second with regsvr32 leaves there.
// Exits non-zero with a message on stderr when a row cannot be carried.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Row {
    bool fKey;
    std::string key;
    std::string name;
    std::string text;
};

struct Side {
    const wchar_t* pszRows;
    std::string fileId;
    std::string folderId;
    const wchar_t* pszInclude;
    std::vector<Row> rows;
};

bool Fail(const std::string& what)
{
    fprintf(stderr, "registration_wix: %s\n", what.c_str());
    return false;
}

std::string Narrow(const wchar_t* psz)
{
    const int cb = WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(cb > 0 ? cb - 1 : 0), '\0');
    if (cb > 1) WideCharToMultiByte(CP_UTF8, 0, psz, -1, &text[0], cb, nullptr, nullptr);
    return text;
}

std::string Lower(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char ch : line) {
        if (ch == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

bool ReadRows(Side& side)
{
    FILE* pFile = _wfopen(side.pszRows, L"rb");
    if (pFile == nullptr) return Fail("cannot open " + Narrow(side.pszRows));
    std::string content;
    char buffer[4096];
    for (size_t cb; (cb = fread(buffer, 1, sizeof buffer, pFile)) > 0;) content.append(buffer, cb);
    fclose(pFile);
    size_t ich = 0;
    while (ich < content.size()) {
        const size_t ichEnd = content.find('\n', ich);
        if (ichEnd == std::string::npos) return Fail("the rows file ends inside a line");
        const std::vector<std::string> fields = SplitTabs(content.substr(ich, ichEnd - ich));
        ich = ichEnd + 1;
        if (fields[0] == "K" && fields.size() == 2) {
            side.rows.push_back({true, fields[1], "", ""});
        } else if (fields[0] == "V" && fields.size() == 4) {
            side.rows.push_back({false, fields[1], fields[2], fields[3]});
        } else {
            return Fail("a line of the rows file has an unknown shape");
        }
    }
    return true;
}

// Windows keeps these keys of HKEY_CLASSES_ROOT once per bitness; everything else is shared.
bool IsPerBitness(const std::string& key)
{
    static const char* const kPerBitness[] = {"clsid", "interface", "directshow", "media type",
                                              "mediafoundation"};
    const std::string first = Lower(key.substr(0, key.find('\\')));
    for (const char* psz : kPerBitness) {
        if (first == psz) return true;
    }
    return false;
}

bool HasValuesOrSubkeys(const std::vector<Row>& rows, const std::string& key)
{
    const std::string lowered = Lower(key);
    for (const Row& row : rows) {
        const std::string other = Lower(row.key);
        if (!row.fKey && other == lowered) return true;
        if (other.size() > lowered.size() && other.compare(0, lowered.size(), lowered) == 0 &&
            other[lowered.size()] == '\\') {
            return true;
        }
    }
    return false;
}

// Whether the other DLL writes the same shared row (the same value, or the same empty key).
bool WrittenBy(const Side& other, const Row& row)
{
    for (const Row& candidate : other.rows) {
        if (candidate.fKey == row.fKey && Lower(candidate.key) == Lower(row.key) &&
            Lower(candidate.name) == Lower(row.name)) {
            return true;
        }
    }
    return false;
}

// Text for a column Windows Installer formats: brackets stand for themselves.
std::string Formatted(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '[') {
            out += "[\\[]";
        } else if (ch == ']') {
            out += "[\\]]";
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Xml(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

// The value as a Registry table holds it: the placeholders resolved to the installed file and
// folder, a leading "#" doubled so that the text stays a string.
bool ValueText(const Side& side, const std::string& text, std::string& value)
{
    value.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            value += Formatted(std::string(1, text[i]));
            continue;
        }
        const size_t iEnd = text.find('%', i + 1);
        if (iEnd == std::string::npos) return Fail("a lone percent sign in the rows");
        const std::string name = text.substr(i + 1, iEnd - i - 1);
        if (name.empty()) {
            value += '%';
        } else if (name == "MODULE") {
            value += "[#" + side.fileId + "]";
        } else if (name == "MODULEDIR") {
            value += "[" + side.folderId + "]";
        } else {
            return Fail("an unknown placeholder %" + name + "% in the rows");
        }
        i = iEnd;
    }
    if (value.empty()) return Fail("an empty string value, which a Registry table row cannot carry");
    if (value[0] == '#') value.insert(0, "#");
    return true;
}

bool WriteInclude(const Side& side, const Side* pLater)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<!-- Written by registration_wix from the DLL's own registration. -->\n"
                      "<Include>\n";
    for (const Row& row : side.rows) {
        if (pLater != nullptr && !IsPerBitness(row.key) && WrittenBy(*pLater, row)) continue;
        const std::string key = Xml(Formatted(row.key));
        if (row.fKey) {
            if (HasValuesOrSubkeys(side.rows, row.key)) continue;
            xml += "  <RegistryValue Root=\"HKCR\" Key=\"" + key + "\" Name=\"*\" Type=\"string\"/>\n";
            continue;
        }
        if (row.name == "+" || row.name == "-" || row.name == "*") {
            return Fail("a value named " + row.name + ", which a Registry table reads as a key action");
        }
        std::string value;
        if (!ValueText(side, row.text, value)) return false;
        xml += "  <RegistryValue Root=\"HKCR\" Key=\"" + key + "\"";
        if (!row.name.empty()) xml += " Name=\"" + Xml(Formatted(row.name)) + "\"";
        xml += " Type=\"string\" Value=\"" + Xml(value) + "\"/>\n";
    }
    xml += "</Include>\n";
    FILE* pFile = _wfopen(side.pszInclude, L"wb");
    if (pFile == nullptr) return Fail("cannot create " + Narrow(side.pszInclude));
    const bool fWritten = fwrite(xml.data(), 1, xml.size(), pFile) == xml.size();
    if (fclose(pFile) != 0 || !fWritten) return Fail("cannot write " + Narrow(side.pszInclude));
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5 && argc != 9) {
        fprintf(stderr, "usage: registration_wix <rows> <file id> <folder id> <include>"
                        " [<rows> <file id> <folder id> <include>]\n");
        return 2;
    }
    std::vector<Side> sides;
    for (int i = 1; i < argc; i += 4) {
        sides.push_back({argv[i], Narrow(argv[i + 1]), Narrow(argv[i + 2]), argv[i + 3], {}});
        if (!ReadRows(sides.back())) return 1;
    }
    for (size_t i = 0; i < sides.size(); ++i) {
        const Side* pLater = i + 1 < sides.size() ? &sides[i + 1] : nullptr;
        if (!WriteInclude(sides[i], pLater)) {
            for (const Side& side : sides) DeleteFileW(side.pszInclude);
            return 1;
        }
    }
    return 0;
}
