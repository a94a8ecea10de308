// The registration script registrar: what register and unregister mode write and remove, the
// rollback after a failure part-way, malformed scripts, quoting and replacements, text beyond the
// ANSI code page read back through the wide registry calls. Each test sends
// HKEY_CLASSES_ROOT to a scratch key of its own under HKCU\Software.
#include "test_support.h"

#include <iterator>

#include "memory/module_heap.h"
#include "registration/registrar.h"
#include "shared/registry_helpers.h"

namespace quon::test {
namespace {

// Windows gives this error when a lasting key is created below a volatile one. The part-way
// failure test expects it back unchanged as an HRESULT.
constexpr HRESULT kChildMustBeVolatile = HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE);

// SetUp redirects HKEY_CLASSES_ROOT for the whole process to a scratch key, so scripts run through
// the registrar's normal path while the helpers look at the result through m_hScratch. Run and its
// two wrappers drive the registrar; Tree, Exists, Default and WideValue read back; MakeKey,
// MakeValue and RemoveKey play the part of other programs. TearDown undoes the redirection,
// deletes the scratch key and compares the heap block count with the one SetUp took, so each test
// also checks for leaks.
class RegistrarTest : public QuonTest {
protected:
    void SetUp() override
    {
        QuonTest::SetUp();
        // The count is taken before the test body runs, so TearDown measures only what this test
        // left allocated.
        m_cHeapBlocks = ModuleHeap::LiveBlocks();
        const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests apart and the process id keeps simultaneous runs of the
        // program apart.
        m_scratchPath = std::string("Software\\QuonRegistrarTest-") + pInfo->name() + "-" +
                        std::to_string(GetCurrentProcessId());
        // GoogleTest puts '/' into the names of parameterised tests; the key name uses '_' in its
        // place.
        for (char& ch : m_scratchPath) {
            if (ch == '/') ch = '_';
        }
        // An earlier run that died before TearDown may have left a key with the same name. The
        // result is ignored because normally there is nothing to delete.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_scratchPath.c_str());
        // If this fails, SetUp returns before the redirection and GoogleTest skips the test body,
        // so no script reaches the real HKEY_CLASSES_ROOT. TearDown still runs, hence its null
        // check on the handle.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, m_scratchPath.c_str(), 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hScratch,
                                                 nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, m_hScratch));
    }

    void TearDown() override
    {
        // A null key restores the real HKEY_CLASSES_ROOT. It comes before the scratch key is
        // closed and deleted, so that the predefined key does not stay directed at a deleted one.
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (m_hScratch != nullptr) RegCloseKey(m_hScratch);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_scratchPath.c_str());
        // EXPECT rather than ASSERT, so that the base class TearDown below still runs after a
        // leak.
        EXPECT_EQ(m_cHeapBlocks, ModuleHeap::LiveBlocks()) << "the registrar leaked a heap block";
        QuonTest::TearDown();
    }

    // The script goes over as pointer and length, not as a null-terminated string. The replacement
    // list's array belongs to the caller's full expression and lives until the call returns.
    static HRESULT Run(const std::string& script, RegistrarMode mode,
                       std::initializer_list<RegistrarReplacement> replacements = {})
    {
        return RunRegistrarScript(script.data(), script.size(), replacements.begin(),
                                  replacements.size(), mode);
    }
    static HRESULT Register(const std::string& script,
                            std::initializer_list<RegistrarReplacement> replacements = {})
    {
        return Run(script, RegistrarMode::Register, replacements);
    }
    static HRESULT Unregister(const std::string& script,
                              std::initializer_list<RegistrarReplacement> replacements = {})
    {
        return Run(script, RegistrarMode::Unregister, replacements);
    }

    // The scratch key's whole content, as RegistryTree writes it. (Reading goes to the scratch
    // key itself: an explicit registry view would bypass the HKEY_CLASSES_ROOT override.)
    std::string Tree() const { return RegistryTree(m_hScratch, "", 0); }
    bool Exists(const std::string& path) const { return KeyExists(m_hScratch, path, 0); }
    std::optional<std::string> Default(const std::string& path) const
    {
        // The null name selects the key's unnamed default value.
        return ReadString(m_hScratch, path, nullptr, 0);
    }
    // A value exactly as the registry holds it in UTF-16.
    std::optional<std::wstring> WideValue(const std::wstring& path, const wchar_t* pwszName) const
    {
        return ReadWideString(m_hScratch, path, pwszName, 0);
    }

    // Entries made by "another program", straight into the scratch key.
    void MakeKey(const std::string& path, DWORD dwOptions = REG_OPTION_NON_VOLATILE) const
    {
        // A failed ASSERT in a helper leaves only the helper; the calling test carries on, already
        // marked as failed. ASSERT also requires that these helpers return void.
        ASSERT_TRUE(CreateKey(m_hScratch, path, 0, dwOptions)) << path;
    }
    void MakeValue(const std::string& path, const char* pszName, const char* pszText) const
    {
        // Tests call this with paths that do not exist yet and rely on WriteString to create the
        // keys on the way.
        ASSERT_TRUE(WriteString(m_hScratch, path, pszName, pszText, 0)) << path;
    }
    void RemoveKey(const std::string& path) const
    {
        ASSERT_TRUE(DeleteTree(m_hScratch, path, 0)) << path;
    }

private:
    std::string m_scratchPath;
    // Stays null until SetUp has created the scratch key, which TearDown uses to decide whether
    // there is a handle to close.
    HKEY m_hScratch = nullptr;
    long m_cHeapBlocks = 0;
};

// The shape of a class registration: NoRemove and ForceRemove keys, a braced GUID, a named
// value, a key without values and a replacement.
const char kClassScript[] = R"(HKCR
{
	Test.Thing.1 = s 'Thing Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove CLSID
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
		{
			ProgID = s 'Test.Thing.1'
			ForceRemove Programmable
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
)";
// Takes the place of %MODULE% in kClassScript. Being a raw string, it holds single backslashes.
const RegistrarReplacement kModule = {"MODULE", LR"(C:\Program Files\thing.dll)"};

// What Tree returns after a registration: a line for each key, with " = text" if it has a default
// value, then lines with the name in brackets for named values. Siblings stand in name order, and
// a key without a default value, such as Programmable, shows its path alone. Comparisons are
// exact, down to the last line break.
const char kClassTree[] = R"(CLSID
CLSID\{11111111-2222-3333-4444-555555555555} = Thing Class
CLSID\{11111111-2222-3333-4444-555555555555}\InprocServer32 = C:\Program Files\thing.dll
CLSID\{11111111-2222-3333-4444-555555555555}\InprocServer32 [ThreadingModel] = Apartment
CLSID\{11111111-2222-3333-4444-555555555555}\ProgID = Test.Thing.1
CLSID\{11111111-2222-3333-4444-555555555555}\Programmable
Test.Thing.1 = Thing Class
Test.Thing.1\CLSID = {11111111-2222-3333-4444-555555555555}
)";

TEST_F(RegistrarTest, RegisterWritesTheTreeAndUnregisterRemovesItButNoRemoveKeys)
{
    ASSERT_EQ(S_OK, Register(kClassScript, {kModule}));
    EXPECT_EQ(kClassTree, Tree());

    // Registering again gives the same tree, not a second set of entries.
    ASSERT_EQ(S_OK, Register(kClassScript, {kModule}));
    EXPECT_EQ(kClassTree, Tree());

    ASSERT_EQ(S_OK, Unregister(kClassScript, {kModule}));
    // CLSID is the only key the script marks NoRemove, so it stays, now empty, while the class key
    // below it and Test.Thing.1 go.
    EXPECT_EQ("CLSID\n", Tree());
    // Nothing left to remove: still a success.
    EXPECT_EQ(S_OK, Unregister(kClassScript, {kModule}));
    EXPECT_EQ("CLSID\n", Tree());
}

TEST_F(RegistrarTest, ForceRemoveRebuildsItsKeyWhileOtherKeysKeepForeignEntries)
{
    // These entries sit in keys that are unmarked or NoRemove, which registration opens and adds
    // to, so they must survive.
    MakeValue("Test.Thing.1", "Foreign", "kept");
    MakeKey("Test.Thing.1\\ForeignKey");
    MakeValue("CLSID\\{99999999-2222-3333-4444-555555555555}", nullptr, "another class");
    // The script marks this key ForceRemove, so registration deletes it with its subtree before
    // writing it anew. The Stale value and the two-level Stale key prove the deletion; old.dll
    // alone would not, since the script overwrites that value anyway.
    MakeValue("CLSID\\{11111111-2222-3333-4444-555555555555}", "Stale", "gone");
    MakeKey("CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale\\Deeper");
    MakeValue("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr, "old.dll");

    ASSERT_EQ(S_OK, Register(kClassScript, {kModule}));
    EXPECT_EQ(R"(CLSID
CLSID\{11111111-2222-3333-4444-555555555555} = Thing Class
CLSID\{11111111-2222-3333-4444-555555555555}\InprocServer32 = C:\Program Files\thing.dll
CLSID\{11111111-2222-3333-4444-555555555555}\InprocServer32 [ThreadingModel] = Apartment
CLSID\{11111111-2222-3333-4444-555555555555}\ProgID = Test.Thing.1
CLSID\{11111111-2222-3333-4444-555555555555}\Programmable
CLSID\{99999999-2222-3333-4444-555555555555} = another class
Test.Thing.1 = Thing Class
Test.Thing.1 [Foreign] = kept
Test.Thing.1\CLSID = {11111111-2222-3333-4444-555555555555}
Test.Thing.1\ForeignKey
)",
              Tree());
}

// Deleting a CLSID or TypeLib key would wipe out the registrations of other programs, so
// ForceRemove has no deleting effect on those names. Registry key names ignore case, so the
// comparison must too. It covers the whole name, since CLSIDs is deleted like Other, and it holds
// below Outer as well, not just directly under the root.
TEST_F(RegistrarTest, ForceRemoveNeverDeletesAClsidOrTypeLibKey)
{
    const struct {
        const char* pszName;
        bool fForeignKept;
    } cases[] = {{"CLSID", true},   {"clsid", true},   {"TypeLib", true},
                 {"TYPELIB", true}, {"CLSIDs", false}, {"Other", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string key = std::string("Outer\\") + c.pszName;
        // The foreign subkey is the witness: it is still there afterwards only if the key was not
        // deleted first.
        MakeKey(key + "\\Foreign");
        ASSERT_EQ(S_OK, Register(std::string("HKCR { NoRemove Outer { ForceRemove ") + c.pszName +
                                 " { Mine } } }"));
        EXPECT_EQ(c.fForeignKept, Exists(key + "\\Foreign"));
        // The script's own subkey is written in either case; the protection suppresses the
        // deletion, not the registration.
        EXPECT_TRUE(Exists(key + "\\Mine"));
        // Outer goes with everything below it, so that the next name starts from an empty tree,
        // which matters for names differing only in case.
        RemoveKey("Outer");
    }
}

TEST_F(RegistrarTest, UnregisterKeepsKeysThatHoldForeignSubkeys)
{
    const char kScript[] = R"(HKCR
{
	App = s 'app'
	{
		val Setting = s 'on'
		Inner
		{
			Leaf = s 'leaf'
		}
		ForceRemove Forced
		NoRemove Kept
		Plain
	}
}
)";
    ASSERT_EQ(S_OK, Register(kScript));
    MakeKey("App\\Inner\\Foreign");
    MakeKey("App\\Forced\\Foreign");
    // A foreign value, unlike a foreign subkey, does not keep a key alive: Plain has no subkeys,
    // so it is deleted together with this value.
    MakeValue("App\\Plain", "Foreign", "goes with its key");

    // A key that stays loses the script's named values but keeps its default value: App ends
    // without Setting yet still reads "app".
    ASSERT_EQ(S_OK, Unregister(kScript));
    // Inner and Forced hold foreign subkeys (ForceRemove means nothing here), so they stay and
    // App stays above them; Kept is NoRemove; the named value and the leaf keys are gone.
    EXPECT_EQ(R"(App = app
App\Forced
App\Forced\Foreign
App\Inner
App\Inner\Foreign
App\Kept
)",
              Tree());
}

TEST_F(RegistrarTest, UnregisterSkipsMissingKeysWithTheirSubtrees)
{
    const char kScript[] = "HKCR { Gone { Below { val X = s 'x' } } There { val Y = s 'y' Sub } }";
    // On an empty tree both Gone and There are missing. That is no error, and nothing below them
    // needs to be looked at.
    EXPECT_EQ(S_OK, Unregister(kScript));
    // Now There exists but its subkey Sub does not. The missing Sub is passed over, Y is removed,
    // and There is deleted along with the foreign value Other, since no subkey holds it.
    MakeValue("There", "Y", "y");
    MakeValue("There", "Other", "other");
    ASSERT_EQ(S_OK, Unregister(kScript));
    EXPECT_EQ("", Tree());
}

TEST_F(RegistrarTest, AFailurePartWayRemovesWhatTheScriptWrote)
{
    // A volatile key takes no lasting subkeys: creating Child fails after First is written.
    MakeKey("Volatile", REG_OPTION_VOLATILE);
    // This subkey exists before the script runs, so the rollback may not delete First.
    MakeKey("First\\Foreign");
    const char kScript[] = R"(HKCR
{
	First = s 'first' { val Named = s 'n' Sub }
	Second = s 'second'
	NoRemove Volatile { Child = s 'never' }
	Last = s 'never'
}
)";
    // The keys are written in script order: First with Named and Sub, then Second, and then Child
    // fails, so Last is never reached. The result is the error of that failed step, not the
    // outcome of the rollback. Rolling back follows the rules of unregistering: Second, Named and
    // Sub go, Volatile stays for its NoRemove mark, and First, which has to stay, keeps the
    // default value "first".
    EXPECT_EQ(kChildMustBeVolatile, Register(kScript));
    // First survives only for the foreign subkey it held before; its script entries are gone.
    EXPECT_EQ("First = first\nFirst\\Foreign\nVolatile\n", Tree());
}

TEST_F(RegistrarTest, RunningOutOfMemoryLeavesNothingOfTheScript)
{
    // Every allocation of a registration and of an unregistration fails in turn.
    for (RegistrarMode mode : {RegistrarMode::Register, RegistrarMode::Unregister}) {
        long nth = 1;
        // There is no upper bound here; the loop ends when a run succeeds without reaching its
        // failing allocation, or at the first failed check.
        for (;; ++nth) {
            SCOPED_TRACE(testing::Message() << "allocation " << nth << " failing");
            // Each unregistration round needs a complete registration to work on, because the
            // round before ended by removing it.
            if (mode == RegistrarMode::Unregister) {
                ASSERT_EQ(S_OK, Register(kClassScript, {kModule}));
            }
            HRESULT hr = S_OK;
            {
                // The inner block ends the failure's life before the checks, so that Tree and the
                // clean-up below can allocate normally. For the same reason hr is declared outside
                // it.
                AllocationFailure failure(nth);
                hr = Run(kClassScript, mode, {kModule});
                // Success alone is not enough to stop: if the allocation did fail and the
                // registrar still reported S_OK, the loop goes on to the checks, which then report
                // it.
                if (hr == S_OK && ModuleHeap::AllocationsBeforeFailure() > 0) break;  // past the last
            }
            if (mode == RegistrarMode::Register) {
                EXPECT_EQ(E_OUTOFMEMORY, hr);
                // Even CLSID must be absent, though an unregistration would leave it for its
                // NoRemove mark.
                EXPECT_EQ("", Tree()) << "nothing of the script is left";
            } else {
                // Parsing failed before anything was removed: the registration stays whole.
                EXPECT_EQ(E_OUTOFMEMORY, hr);
                EXPECT_EQ(kClassTree, Tree());
                ASSERT_EQ(S_OK, Unregister(kClassScript, {kModule}));
            }
            // Stops after the first round with a failed check; otherwise a run that never succeeds
            // would keep the loop going for ever.
            if (HasFailure()) break;
        }
        // Ending at 1 would mean that the very first run got through without allocating, so no
        // failure would have been tried at all.
        EXPECT_GT(nth, 1) << "the registrar allocates";
        if (mode == RegistrarMode::Register) {
            // The run that ended the loop was a complete registration. It is removed here, so that
            // both modes reach the next check with only CLSID left.
            EXPECT_EQ(kClassTree, Tree());
            ASSERT_EQ(S_OK, Unregister(kClassScript, {kModule}));
        }
        EXPECT_EQ("CLSID\n", Tree());
        // Unregistering never removes CLSID, so it is deleted by hand to give the next mode an
        // empty tree.
        RemoveKey("CLSID");
    }
}

TEST_F(RegistrarTest, QuotesReplacementsAndKeywords)
{
    // The root name, marks, val, the type letter and replacement names are written in mixed case
    // on purpose, as none of them depends on case. Quoting, or coming from a replacement, makes a
    // keyword an ordinary name: %KEY% yields a key called NoRemove, not a mark. The quoted
    // 'NoRemove' then names that same key, so its value replaces "NoRemove-NoRemove". The second
    // root block shows that a script may hold several.
    const char kScript[] = R"(hkcr
{
	'It''s here' = s 'a ''b'' 100%% c'
	{
		val 'x y' = s '%Module%'
		%KEY% = s '%key%-%KEY%'
		'NoRemove' = s 'a key named like a mark'
		noremove 'VAL' { VAL 's' = S '' }
	}
}
HKEY_CLASSES_ROOT { Second }
)";
    // A replacement is inserted before quotes are interpreted, so a quote within it must be
    // doubled: it''s ends up as it's.
    const RegistrarReplacement replacements[] = {{"MODULE", LR"(C:\it''s\m.dll)"},
                                                 {"KEY", L"NoRemove"}};
    const std::string script = kScript;
    ASSERT_EQ(S_OK, RunRegistrarScript(script.data(), script.size(), replacements, 2,
                                       RegistrarMode::Register));
    // The line for the empty value [s] ends in a space after the equals sign; an editor that
    // strips trailing spaces would break this comparison.
    EXPECT_EQ(R"(It's here = a 'b' 100% c
It's here [x y] = C:\it's\m.dll
It's here\NoRemove = a key named like a mark
It's here\VAL
It's here\VAL [s] = 
Second
)",
              Tree());
}

TEST_F(RegistrarTest, ReplacementsBeyondTheAnsiCodePageAreStoredExactly)
{
    // Key names, value names and values from replacements: Chinese, Greek, a character beyond
    // the basic plane (a surrogate pair), and a path with a doubled quote among them.
    const char kScript[] = R"(HKCR
{
	%KEY% = s '%CHINESE%'
	{
		val %GREEK% = s '%EMOJI%'
		InprocServer32 = s '%MODULE%'
	}
}
)";
    // The space is part of the test: %KEY% stands unquoted in the script, yet its text must remain
    // one key name and not split into two.
    const wchar_t kKey[] = L"\u6D4B\u8BD5 \u7EC4\u4EF6";
    const wchar_t kChinese[] = L"\u4E2D\u6587\u540D\u79F0";
    const wchar_t kGreek[] = L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC";
    const wchar_t kEmoji[] = L"smile \U0001F600 end";
    const RegistrarReplacement replacements[] = {
        {"KEY", kKey},
        {"CHINESE", kChinese},
        {"GREEK", kGreek},
        {"EMOJI", kEmoji},
        {"MODULE", L"C:\\\u6D4B\u8BD5 it''s \u7EC4\u4EF6\\m.dll"},
    };
    // "smile " takes indexes 0 to 5, so the pair must be at 6 and 7. This guards the literal
    // itself; without a pair the test would prove nothing about such characters.
    ASSERT_TRUE(IS_SURROGATE_PAIR(kEmoji[6], kEmoji[7])) << "the emoji is a surrogate pair";
    const std::string script = kScript;
    ASSERT_EQ(S_OK, RunRegistrarScript(script.data(), script.size(), replacements,
                                       std::size(replacements), RegistrarMode::Register));
    EXPECT_EQ(kChinese, WideValue(kKey, nullptr));
    EXPECT_EQ(kEmoji, WideValue(kKey, kGreek));
    EXPECT_EQ(L"C:\\\u6D4B\u8BD5 it's \u7EC4\u4EF6\\m.dll",
              WideValue(std::wstring(kKey) + L"\\InprocServer32", nullptr));

    // Removal has to find the key by the same replaced name. An empty tree also means that the
    // narrow text of Tree has no wide characters to represent.
    ASSERT_EQ(S_OK, RunRegistrarScript(script.data(), script.size(), replacements,
                                       std::size(replacements), RegistrarMode::Unregister));
    EXPECT_EQ("", Tree());
}

TEST_F(RegistrarTest, TheScriptsOwnTextIsReadInTheAnsiCodePage)
{
    // Bytes above 0x7F in the script are the code page's characters (1252 here: e acute, i
    // diaeresis, the euro sign), as the registry would have taken them from ANSI calls.
    ASSERT_EQ(1252u, GetACP());
    // A \x escape swallows every hex digit after it, so these bytes work only because the next
    // character is never 0-9 or a-f. In code page 1252, E9 is U+00E9, EF is U+00EF and 80 is
    // U+20AC.
    const std::string script =
        "HKCR { 'caf\xE9' = s 'na\xEFve \x80' { val \xE9t\xE9 = s '\x80' } }";
    ASSERT_EQ(S_OK, Register(script));
    EXPECT_EQ(L"na\u00EFve \u20AC", WideValue(L"caf\u00E9", nullptr));
    EXPECT_EQ(L"\u20AC", WideValue(L"caf\u00E9", L"\u00E9t\u00E9"));
    ASSERT_EQ(S_OK, Unregister(script));
    EXPECT_EQ("", Tree());
}

TEST_F(RegistrarTest, NamesAndValuesUpToTheLimitsAreAccepted)
{
    const std::string name(kRegistrarMaxName, 'n');
    const std::string value(kRegistrarMaxValue, 'v');
    std::string nested;
    // Builds exactly kRegistrarMaxDepth levels: for a limit of 3 the text is "K { K { K } }", two
    // opened blocks around the innermost key.
    for (unsigned i = 1; i < kRegistrarMaxDepth; ++i) nested += "K { ";
    nested += "K";
    for (unsigned i = 1; i < kRegistrarMaxDepth; ++i) nested += " }";
    ASSERT_EQ(S_OK, Register("HKCR { " + name + " = s '" + value + "' " + nested + " }"));
    // EXPECT_TRUE on a comparison, here and below, keeps the very long texts out of a failure
    // message.
    EXPECT_TRUE(value == Default(name));
    std::string deepest = "K";
    for (unsigned i = 1; i < kRegistrarMaxDepth; ++i) deepest += "\\K";
    EXPECT_TRUE(Exists(deepest));
    // The value is left out of this script: to remove a key, its name is enough.
    ASSERT_EQ(S_OK, Unregister("HKCR { " + name + " " + nested + " }"));
    EXPECT_EQ("", Tree());

    // The limits count UTF-16 characters, whatever the characters are.
    const std::wstring wideName(kRegistrarMaxName, L'\u540D');
    const std::wstring wideValue(kRegistrarMaxValue, L'\u503C');
    // The list holds bare pointers into wideName and wideValue, so both strings must outlive its
    // last use.
    const std::initializer_list<RegistrarReplacement> wide = {{"NAME", wideName.c_str()},
                                                              {"VALUE", wideValue.c_str()}};
    // The script text itself is short; it is the text after replacement that reaches the limits
    // exactly. A count in bytes would reject it, as these characters take more than one byte each.
    ASSERT_EQ(S_OK, Register("HKCR { %NAME% = s '%VALUE%' }", wide));
    EXPECT_TRUE(wideValue == WideValue(wideName, nullptr));
    ASSERT_EQ(S_OK, Unregister("HKCR { %NAME% }", wide));
    EXPECT_EQ("", Tree());
}

// The script is a std::string so that its length is kept apart from its content and a null byte
// can stand in the middle.
struct MalformedCase {
    const char* pszWhat;
    std::string script;
};

// Goes one level past the limit with balanced braces, so that depth is the only fault. For a limit
// of 3 it opens four K blocks and closes five, the fifth for the root.
std::string TooDeep()
{
    std::string script = "HKCR { ";
    for (unsigned i = 0; i <= kRegistrarMaxDepth; ++i) script += "K { ";
    for (unsigned i = 0; i <= kRegistrarMaxDepth + 1; ++i) script += "} ";
    return script;
}

// Two entries depend on how they are spelled. The null byte case passes its length, 22, because a
// plain literal would end at the null. The control character case is split into two literals
// because the e after \x01 would otherwise be read as another hex digit.
TEST_F(RegistrarTest, MalformedScriptsFailBeforeAnythingIsWritten)
{
    // Each script first names a valid key, so a registrar that wrote while reading would leave
    // it behind.
    const MalformedCase cases[] = {
        {"empty text", ""},
        {"only white space", " \r\n\t "},
        {"root without a block", "HKCR"},
        {"unknown root", "HKLM { Before }"},
        {"quoted root", "'HKCR' { Before }"},
        {"block never closed", "HKCR { Before { Inner }"},
        {"root never closed", "HKCR { Before"},
        {"one brace too many", "HKCR { Before } }"},
        {"unterminated string", "HKCR { Before After = s 'abc }"},
        {"unknown replacement", "HKCR { Before After = s '%NOPE%' }"},
        {"unterminated replacement", "HKCR { Before After = s '50% off' }"},
        {"replacement with a lone quote", "HKCR { Before After = s '%QUOTE%' }"},
        {"value without its type", "HKCR { Before After = 'x' }"},
        {"unknown value type", "HKCR { Before After = d '1' }"},
        {"value not quoted", "HKCR { Before After = s x }"},
        {"equals without a value", "HKCR { Before After = }"},
        {"text after the last block", "HKCR { Before } junk"},
        {"named value on the root", "HKCR { Before val X = s 'y' }"},
        {"marked named value", "HKCR { Before { NoRemove val X = s 'y' } }"},
        {"mark without a key", "HKCR { Before NoRemove }"},
        {"equals without a name", "HKCR { Before = s 'x' = s 'y' }"},
        {"block without a key", "HKCR { Before { } { } }"},
        {"empty key name", "HKCR { Before '' }"},
        {"key name with a backslash", "HKCR { Before 'A\\B' }"},
        {"empty value name", "HKCR { Before { val '' = s 'x' } }"},
        {"key name too long", "HKCR { Before " + std::string(kRegistrarMaxName + 1, 'n') + " }"},
        {"value too long",
         "HKCR { Before After = s '" + std::string(kRegistrarMaxValue + 1, 'v') + "' }"},
        {"name too long through a replacement", "HKCR { Before %LONG% }"},
        {"value too long through a replacement beyond the code page",
         "HKCR { Before After = s '%WIDE%' }"},
        {"keys nested too deeply", TooDeep()},
        {"null byte", std::string("HKCR { Before Aft\0er }", 22)},
        {"control character", "HKCR { Before Aft\x01" "er }"},
    };
    // One character over the limit, the nearest counterpart to the lengths accepted in the test
    // above.
    const std::wstring longName(kRegistrarMaxName + 1, L'r');
    const std::wstring longWideValue(kRegistrarMaxValue + 1, L'\u503C');
    // All cases share this list. NOPE is missing from it, which makes that case an unknown
    // replacement, and the quote in QUOTE is not doubled.
    const RegistrarReplacement replacements[] = {
        {"QUOTE", L"it's"}, {"LONG", longName.c_str()}, {"WIDE", longWideValue.c_str()}};
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Unregistering must refuse the same scripts, so a broken script is never used for a
        // partial removal either.
        for (RegistrarMode mode : {RegistrarMode::Register, RegistrarMode::Unregister}) {
            EXPECT_EQ(kRegistrarBadScript,
                      RunRegistrarScript(c.script.data(), c.script.size(), replacements,
                                         std::size(replacements), mode));
        }
        // The tree is not cleared between cases, so entries left by one case would show up in the
        // following ones too.
        EXPECT_EQ("", Tree());
    }
}

TEST_F(RegistrarTest, AFailedParseLeavesAnEmptyScript)
{
    RegistrarScript script;
    const std::string good = "HKCR { Good }";
    // No replacements is a valid call: the null pointer is accepted because the count is 0.
    ASSERT_EQ(S_OK, script.Parse(good.data(), good.size(), nullptr, 0));
    const std::string bad = "HKCR { Bad ";
    // The text breaks off inside the block, after Bad has been read. The failure must discard both
    // that part and the Good key from the earlier parse.
    EXPECT_EQ(kRegistrarBadScript, script.Parse(bad.data(), bad.size(), nullptr, 0));
    // An empty script registers successfully and writes nothing; Good or Bad in the tree would
    // mean the object had kept old or partial content.
    EXPECT_EQ(S_OK, script.Register());
    EXPECT_EQ("", Tree());
    // A null pointer together with a non-zero count is refused, for the text here and for the
    // replacements in the next call.
    EXPECT_EQ(E_POINTER, script.Parse(nullptr, 4, nullptr, 0));
    EXPECT_EQ(E_POINTER, script.Parse(good.data(), good.size(), nullptr, 1));
}

// The module handle is that of the running program itself. The Win32 lookup error must come back
// as an HRESULT, with the tree untouched.
TEST_F(RegistrarTest, AMissingScriptResourceIsReported)
{
    // The test program carries no scripts.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND),
              RunRegistrarResource(GetModuleHandleW(nullptr), 101, nullptr, 0,
                                   RegistrarMode::Register));
    EXPECT_EQ("", Tree());
}

}  // namespace
}  // namespace quon::test
