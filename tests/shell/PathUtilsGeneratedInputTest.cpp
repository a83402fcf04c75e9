// The path functions on a few hundred thousand generated strings: none raises (except Combine with two
// empty arguments) or crashes, and their results keep the rules callers rely on.
#include <windows.h>

#include "classlib/Exceptions.h"
#include "shell/Kiv.Shell.PathUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using navora::TPathUtils;

namespace {

// Builds test strings mostly from fragments that path code branches on, since evenly random
// characters would seldom form a prefix or a ".." part. The fixed seed repeats the same strings
// from run to run with the same standard library. Each draw advances the one random engine, so
// adding a fragment or a draw changes the strings that come after it.
class PathGenerator {
public:
    explicit PathGenerator(unsigned seed) : fRandom(seed) {}

    std::wstring Next()
    {
        // Now and then a very long string, to reach the long-path branches and deep matching.
        if (Chance(5000))
            return Long(40000);
        // Lengths of 230 to 300 lie on both sides of MAX_PATH (260). Of 300000 strings about 7500
        // take this branch and about 60 the one above.
        if (Chance(40))
            return Long(Pick(230, 300));
        std::wstring text;
        // Zero pieces are possible, so the empty string is among the inputs.
        int pieces = Pick(0, 8);
        for (int i = 0; i < pieces; ++i)
            text += Piece();
        // A "~" makes MakeCanonic ask the file system for the long form: rare, to keep the run short.
        if (Chance(250))
            text.insert(static_cast<std::size_t>(Pick(0, static_cast<int>(text.size()))), Chance(2) ? L"~" : L"PROGRA~1");
        return text;
    }

private:
    bool Chance(int oneIn) { return Pick(0, oneIn - 1) == 0; }
    // Both bounds are inclusive and low must not exceed high, so Chance needs an argument of at
    // least 1.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(fRandom); }

    // The length is a minimum: the last piece may run past it by up to 43 characters, as the
    // longest fragment, the volume name, has 44. The loop ends because no piece is empty.
    std::wstring Long(int length)
    {
        std::wstring text = Chance(2) ? L"C:" : (Chance(2) ? L"\\\\?\\UNC\\s\\" : L"");
        while (static_cast<int>(text.size()) < length)
            text += Piece();
        return text;
    }

    std::wstring Piece()
    {
        static const std::vector<std::wstring> pieces = {
            L"\\", L"\\\\", L"\\\\\\", L"/", L".", L"..", L"...", L"C:", L"z:", L"c", L":", L"\\\\?\\",
            L"\\\\?\\UNC\\", L"\\\\.\\", L"UNC", L"server", L"share", L"dir", L"a b", L"*",
            L"?", L"%", L"#", L"{", L"}", L"Volume{12345678-1234-1234-1234-123456789abc}", L"volume{",
            L"http:", L"file:", L"ab:", L"//", L"::", L"fe80", L"::1", L"%eth0", L"1.2.3.4", L"256", L" ",
            L"\t", L"\n", L"-", L"\x00e9", L"\x4e2d", L"\xfeff", L"\x2028",
        };
        // Three draws in ten give a single character from a range, and the other seven give a
        // fragment from the table.
        switch (Pick(0, 9)) {
        case 0:
            return std::wstring(1, static_cast<wchar_t>(Pick(0, 0xFFFF))); // any unit: NULs, lone surrogates
        case 1:
            return std::wstring(1, static_cast<wchar_t>(Pick(0xD800, 0xDFFF)));
        case 2:
            return std::wstring(1, static_cast<wchar_t>(Pick(0x20, 0x7E)));
        default:
            return pieces[static_cast<std::size_t>(Pick(0, static_cast<int>(pieces.size()) - 1))];
        }
    }

    std::mt19937 fRandom;
};

// The parts after the root that may not be "." or "..": the device marker of "\\?\" and "\\.\" is no
// relative part.
bool HasRelativePart(const std::wstring& path)
{
    // Leading backslashes yield empty parts that are counted too: "\\.\C:" splits into "", "", "."
    // and "C:", which puts the device marker at index 2.
    std::size_t index = 0;
    std::size_t from = 0;
    // The marker must be a whole part, so "\\.x" is no device prefix. The size test comes first
    // because a path of three characters has no path[3].
    const bool devicePrefix = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' &&
                              (path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || path[3] == L'\\');
    for (;;) {
        std::size_t at = path.find(L'\\', from);
        std::wstring part = path.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from);
        // Only the backslash separates here, and only exact matches count: "..." is an ordinary
        // name, and "a/../b" is a single part.
        if ((part == L"." || part == L"..") && !(devicePrefix && index == 2))
            return true;
        if (at == std::wstring::npos)
            return false;
        from = at + 1;
        ++index;
    }
}

// Keeps failure messages short and in ASCII: at most 300 characters are shown, others than
// printable ones as "~", while the length given is that of the full text.
std::string Show(const std::wstring& text)
{
    std::string shown;
    for (wchar_t c : text.substr(0, 300))
        shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '~';
    return shown + " (length " + std::to_string(text.size()) + ")";
}

} // namespace

TEST(PathUtilsGeneratedInput, NoFailureAndRulesHold)
{
    PathGenerator generator(20261215);
    // The loop also stops at 20 failures, so one broken rule does not flood the output.
    constexpr int count = 300000;
    int failures = 0;
    std::wstring previous;
    for (int n = 0; n < count && failures < 20; ++n) {
        std::wstring path = generator.Next();
        // Catching inside the loop ties an exception to the string that raised it and lets the run
        // go on.
        try {
            bool rooted = TPathUtils::IsRooted(path);
            bool url = TPathUtils::IsURL(path);
            // The result is not used; the call only has to return without raising.
            TPathUtils::IsValidIP(path);
            bool drive = TPathUtils::StartsWithDriveLetter(path);
            if (url && path.size() <= 3)
                ++failures, ADD_FAILURE() << "URL of three characters: " << Show(path);
            if (drive && !rooted && path.size() >= 2)
                ++failures, ADD_FAILURE() << "drive path not rooted: " << Show(path);

            // The overload with a delimiter and the one without are checked separately, since the
            // latter may hand the work to the shell.
            std::wstring own = TPathUtils::RemoveRelativeParts(path, L'\\');
            if (HasRelativePart(own))
                ++failures, ADD_FAILURE() << "own rules left a relative part: " << Show(path) << " -> " << Show(own);
            std::wstring removed = TPathUtils::RemoveRelativeParts(path);
            if (HasRelativePart(removed))
                ++failures, ADD_FAILURE() << "relative part left: " << Show(path) << " -> " << Show(removed);

            std::wstring canonic = TPathUtils::MakeCanonic(path);
            // The rule holds in one direction only: a relative path may gain a root from the
            // current directory.
            if (rooted && !TPathUtils::IsRooted(canonic))
                ++failures, ADD_FAILURE() << "rooted path lost its root: " << Show(path) << " -> " << Show(canonic);
            // URLs are left out because MakeCanonic does not resolve the relative parts in them.
            if (!url && HasRelativePart(canonic))
                ++failures, ADD_FAILURE() << "canonical form has a relative part: " << Show(path) << " -> "
                                          << Show(canonic);

            // Even rounds pass true and odd rounds false, so the forced prefix is checked with
            // both values of the second argument.
            std::wstring longForm = TPathUtils::GetUnicodeAPICallPath(path, n % 2 == 0, true);
            if (!TPathUtils::IsUnicodeAPICallPath(longForm))
                ++failures, ADD_FAILURE() << "forced long form without prefix: " << Show(path) << " -> "
                                          << Show(longForm);
            if (path.size() <= TPathUtils::MaxPlainFileApiPath && TPathUtils::GetUnicodeAPICallPath(path) != path)
                ++failures, ADD_FAILURE() << "short path changed without force: " << Show(path);

            // Each string serves as the relative path in one round and as the base in the next.
            // Two empty arguments raise by design, so that pair is skipped here and tested after
            // the loop.
            if (!path.empty() || !previous.empty())
                TPathUtils::Combine(previous, path);
            // The file system is asked for a sample only, to keep the run short.
            if (n % 100 == 0)
                TPathUtils::IsReparsePoint(path);
        } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << "raised " << e.what() << " for " << Show(path);
        }
        // Runs after a caught exception too, so the next round still pairs with this string. The
        // path is not read again after the move.
        previous = std::move(path);
    }
    EXPECT_THROW(TPathUtils::Combine(L"", L""), classlib::EArgumentException);
}
