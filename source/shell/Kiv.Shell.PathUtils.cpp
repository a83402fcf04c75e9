// Path classification and canonicalisation.
#include <windows.h>

#include "shell/Kiv.Shell.PathUtils.h"

#include "classlib/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Pidl.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <memory_resource>
#include <mutex>
#include <regex>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define NAVORA_PATH_SSE2 1
#endif

namespace navora {

namespace {

// libstdc++'s default matcher recurses once per repeated character and overflows the stack on long
// input; its polynomial (breadth-first) matcher does not. Other libraries report such input as a
// regex_error, which the callers treat as no match.
#if defined(__GLIBCXX__)
constexpr auto kMatcher = std::regex_constants::__polynomial;
#else
constexpr std::regex_constants::syntax_option_type kMatcher{};
#endif
constexpr auto kRegexFlags = std::regex_constants::ECMAScript | std::regex_constants::icase |
                             std::regex_constants::optimize | kMatcher;

const std::wregex& UrlExpression()
{
    static const std::wregex expression(LR"re(^(?:[a-zA-Z0-9]{2,}:[^\\{}|^~\[\]`<>#%"]|file:\\))re", kRegexFlags);
    return expression;
}

const std::wregex& IPv4Expression()
{
    static const std::wregex expression(
        LR"re(^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.)re"
        LR"re((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)re",
        kRegexFlags);
    return expression;
}

// The address part of RFC 4291 section 2.2 (the grammar of RFC 3986's IPv6address), built from its pieces.
const std::wregex& IPv6Expression()
{
    static const std::wregex expression = [] {
        const std::wstring h16 = L"[0-9a-f]{1,4}";
        const std::wstring octet = L"(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)";
        const std::wstring ipv4 = octet + L"(?:\\." + octet + L"){3}";
        const std::wstring ls32 = L"(?:" + h16 + L":" + h16 + L"|" + ipv4 + L")";
        auto groups = [&](int n) { return L"(?:" + h16 + L":){" + std::to_wstring(n) + L"}"; };
        // Up to n groups before "::": [ *(n-1)( h16 ":" ) h16 ].
        auto head = [&](int n) {
            return n == 0 ? std::wstring() : L"(?:(?:" + h16 + L":){0," + std::to_wstring(n - 1) + L"}" + h16 + L")?";
        };
        std::vector<std::wstring> forms = {
            groups(6) + ls32,
            L"::" + groups(5) + ls32,
            head(1) + L"::" + groups(4) + ls32,
            head(2) + L"::" + groups(3) + ls32,
            head(3) + L"::" + groups(2) + ls32,
            head(4) + L"::" + h16 + L":" + ls32,
            head(5) + L"::" + ls32,
            head(6) + L"::" + h16,
            head(7) + L"::",
        };
        std::wstring pattern = L"^(?:";
        for (std::size_t i = 0; i < forms.size(); ++i)
            pattern += (i ? L"|(?:" : L"(?:") + forms[i] + L")";
        pattern += L")$";
        return std::wregex(pattern, kRegexFlags);
    }();
    return expression;
}

template <class It>
bool SearchAtStart(It first, It last, const std::wregex& expression) noexcept
{
    try {
        return std::regex_search(first, last, expression, std::regex_constants::match_continuous);
    } catch (const std::exception&) {
        return false;
    }
}

bool MatchWhole(std::wstring_view text, const std::wregex& expression) noexcept
{
    try {
        return std::regex_match(text.begin(), text.end(), expression);
    } catch (const std::exception&) {
        return false;
    }
}

bool IsAsciiLetter(wchar_t c) noexcept { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsAsciiLetterOrDigit(wchar_t c) noexcept { return IsAsciiLetter(c) || (c >= L'0' && c <= L'9'); }

// White space as ECMAScript's "\s" knows it.
bool IsRegexSpace(wchar_t c) noexcept
{
    switch (c) {
    case L' ': case L'\t': case L'\n': case L'\v': case L'\f': case L'\r': case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Characters ECMAScript's "." does not match.
bool IsLineTerminator(wchar_t c) noexcept { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

// The position of `c` in `text` at or after `from`, or npos. A loop the compiler inlines: the string
// classes' find calls the C runtime's wmemchr out of line, which showed in profiles of the short paths
// canonicalised here.
std::size_t FindChar(std::wstring_view text, wchar_t c, std::size_t from = 0) noexcept
{
    for (std::size_t at = from; at < text.size(); ++at)
        if (text[at] == c)
            return at;
    return std::wstring_view::npos;
}

bool Contains(std::wstring_view text, wchar_t c) noexcept { return FindChar(text, c) != std::wstring_view::npos; }

// What the canonicalisation needs to know about a text, found in one pass: the checks ask these instead of
// scanning the text again each.
struct PathFacts {
    bool zero = false;
    bool tilde = false;
    bool dot = false;
    // "..", anywhere.
    bool dotPair = false;
    // A part between backslashes (the root's parts included) that is "." or "..".
    bool dotPart = false;
    // "\\" anywhere, and starting after the first character.
    bool backslashPair = false;
    bool backslashPairAfterFirst = false;
};

// Adds what the character at `i` tells to `pFacts`; only ".", "~", the zero character and a backslash
// followed by another one tell anything.
void AddFactsAt(std::wstring_view pText, std::size_t i, PathFacts& pFacts) noexcept
{
    const std::size_t size = pText.size();
    switch (pText[i]) {
    case L'\0':
        pFacts.zero = true;
        break;
    case L'~':
        pFacts.tilde = true;
        break;
    case L'.': {
        pFacts.dot = true;
        const bool pair = i + 1 < size && pText[i + 1] == L'.';
        pFacts.dotPair = pFacts.dotPair || pair;
        const std::size_t end = i + (pair ? 2 : 1);
        if ((i == 0 || pText[i - 1] == L'\\') && (end == size || pText[end] == L'\\'))
            pFacts.dotPart = true;
        break;
    }
    case L'\\':
        if (i + 1 < size && pText[i + 1] == L'\\') {
            pFacts.backslashPair = true;
            pFacts.backslashPairAfterFirst = pFacts.backslashPairAfterFirst || i > 0;
        }
        break;
    default:
        break;
    }
}

PathFacts FactsOf(std::wstring_view pText) noexcept
{
    PathFacts facts;
    std::size_t i = 0;
#if defined(NAVORA_PATH_SSE2)
    // Eight characters at a time: only the characters that tell something go through AddFactsAt. Most
    // characters of a path tell nothing, and a test per character costs as much as the shell's whole
    // canonicalisation of a short path.
    const __m128i dot = _mm_set1_epi16(static_cast<short>(L'.'));
    const __m128i backslash = _mm_set1_epi16(static_cast<short>(L'\\'));
    const __m128i tilde = _mm_set1_epi16(static_cast<short>(L'~'));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 9 <= pText.size(); i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText.data() + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText.data() + i + 1));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, dot), _mm_cmpeq_epi16(chunk, tilde)),
                                    _mm_cmpeq_epi16(chunk, zero));
        hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi16(chunk, backslash), _mm_cmpeq_epi16(next, backslash)));
        // Two mask bits per character.
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1, mask &= mask - 1)
            AddFactsAt(pText, i + static_cast<std::size_t>(std::countr_zero(mask)) / 2, facts);
    }
#endif
    for (; i < pText.size(); ++i)
        AddFactsAt(pText, i, facts);
    return facts;
}

bool StartsWithTwoBackslashes(std::wstring_view pPath) noexcept
{
    return pPath.size() >= 2 && pPath[0] == L'\\' && pPath[1] == L'\\';
}

bool IsRelativePart(std::wstring_view pPart) noexcept { return pPart == L"." || pPart == L".."; }

bool IsDrivePart(std::wstring_view pPart) noexcept { return pPart.size() == 2 && pPart[1] == L':'; }

bool IsVolumeRooted(std::wstring_view pPath) noexcept
{
    // The volume name without the "\\?\" prefix: "Volume{" + 36 characters + "}" (44 characters).
    return pPath.size() >= 44 && pPath.substr(0, 7) == L"Volume{" && pPath[43] == L'}';
}

// The first parts of a path: as many as a root can have.
struct LeadingParts {
    std::array<std::wstring_view, 5> part;
    std::size_t count = 0;
};

LeadingParts FirstParts(std::wstring_view pPath, wchar_t pDelimiter) noexcept
{
    LeadingParts parts;
    std::size_t from = 0;
    while (parts.count < parts.part.size()) {
        std::size_t at = FindChar(pPath, pDelimiter, from);
        if (at == std::wstring_view::npos) {
            parts.part[parts.count++] = pPath.substr(from);
            break;
        }
        parts.part[parts.count++] = pPath.substr(from, at - from);
        from = at + 1;
    }
    return parts;
}

// How many leading parts form the root of a path that ".." never climbs above: the drive ("C:"), the
// leading double delimiter with the server name ("\\server"), the long-path and device prefixes with the
// volume or drive ("\\?\C:", "\\.\Volume{...}") or the UNC server ("\\?\UNC\server"), or a volume name
// ("Volume{...}").
std::size_t RootPartCount(std::wstring_view pPath, wchar_t pDelimiter) noexcept
{
    const LeadingParts leading = FirstParts(pPath, pDelimiter);
    const auto& parts = leading.part;
    const std::size_t n = leading.count;
    if (n >= 1 && IsDrivePart(parts[0]))
        return 1;
    if (n >= 3 && parts[0].empty() && parts[1].empty()) {
        std::size_t count = 2;
        std::size_t want = 3;
        if (parts[2] == L"?" || parts[2] == L".") {
            count = 3;
            want = (n >= 4 && platform::EqualsOrdinalNoCase(parts[3], L"UNC")) ? 5 : 4;
        }
        while (count < std::min(want, n) && !parts[count].empty() && !IsRelativePart(parts[count]))
            ++count;
        return count;
    }
    if (n >= 2 && parts[0].empty() && parts[1].empty())
        return 2;
    return IsVolumeRooted(pPath) ? 1 : 0;
}

bool HasRelativePartAfterRoot(std::wstring_view pPath) noexcept
{
    const std::size_t root = RootPartCount(pPath, L'\\');
    std::size_t index = 0;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = FindChar(pPath, L'\\', from);
        std::wstring_view part = pPath.substr(from, at == std::wstring_view::npos ? std::wstring_view::npos : at - from);
        if (index >= root && IsRelativePart(part))
            return true;
        if (at == std::wstring_view::npos)
            return false;
        from = at + 1;
        ++index;
    }
}

// Whether a result of the shell's canonicalisation is free of "." and ".." parts and kept the root of the
// path it came from; other results are made again by the pack's own rules.
bool IsSoundCanonicalForm(std::wstring_view pSource, const PathFacts& pSourceFacts, std::wstring_view pResult,
                          const PathFacts& pResultFacts) noexcept
{
    // Without a dot there was nothing to remove and no way above the root.
    if (!pSourceFacts.dot)
        return true;
    // Only ".." climbs, and only the device prefix "\\.\" has a dot part of its own in the root.
    if (pSourceFacts.dotPair || pSource.substr(0, 3) == L"\\\\.") {
        const std::size_t sourceRoot = RootPartCount(pSource, L'\\');
        const LeadingParts source = FirstParts(pSource, L'\\');
        const LeadingParts result = FirstParts(pResult, L'\\');
        if (result.count < sourceRoot)
            return false;
        for (std::size_t i = 0; i < sourceRoot; ++i) {
            if (result.part[i] != source.part[i])
                return false;
        }
        if (sourceRoot >= 2 && !StartsWithTwoBackslashes(pResult))
            return false;
    }
    return !pResultFacts.dotPart || !HasRelativePartAfterRoot(pResult);
}

// The class library's ExtractFileDrive rules: "C:" for a drive path, "\\server\share" for a UNC path.
std::wstring_view ExtractFileDrive(std::wstring_view pPath) noexcept
{
    if (pPath.size() >= 2 && pPath[1] == L':')
        return pPath.substr(0, 2);
    if (StartsWithTwoBackslashes(pPath)) {
        std::size_t server = FindChar(pPath, L'\\', 2);
        if (server == std::wstring_view::npos)
            return pPath;
        return pPath.substr(0, FindChar(pPath, L'\\', server + 1));
    }
    return {};
}

// The in-folder display name of This PC, read once it can be read; empty until then. A failed read is
// tried again at most once a second: callers ask on every relative path.
const std::wstring& ThisPcDisplayName()
{
    static std::mutex lock;
    static std::wstring name;
    static const std::wstring none;
    static std::atomic<bool> known{false};
    static std::atomic<ULONGLONG> lastFailure{0};
    if (known.load(std::memory_order_acquire))
        return name;
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG failedAt = lastFailure.load(std::memory_order_relaxed);
    if (failedAt != 0 && now - failedAt < 1000)
        return none;
    std::lock_guard<std::mutex> hold(lock);
    if (!known.load(std::memory_order_relaxed)) {
        platform::OwnedPidl pidl;
        platform::TaskString text;
        if (SUCCEEDED(SHGetKnownFolderIDList(FOLDERID_ComputerFolder, KF_FLAG_DEFAULT, nullptr, pidl.Put())) &&
            SUCCEEDED(SHGetNameFromIDList(pidl.Absolute(), SIGDN_PARENTRELATIVE, text.Put())) && text &&
            *text.Get()) {
            name = text.Str();
            known.store(true, std::memory_order_release);
            return name;
        }
        lastFailure.store(now == 0 ? 1 : now, std::memory_order_relaxed);
        return none;
    }
    return name;
}

bool IsUrlText(std::wstring_view pUrl)
{
    if (pUrl.size() <= 3 || pUrl[1] == L':' || pUrl[1] == L'\\')
        return false;
    // Either alternative starts with two or more letters or digits and a colon; only such text can match.
    std::size_t run = 0;
    while (run < pUrl.size() && IsAsciiLetterOrDigit(pUrl[run]))
        ++run;
    if (run < 2 || run >= pUrl.size() || pUrl[run] != L':')
        return false;
    // The expression decides on the end of the run, the colon and the character after it; a long run is
    // cut to its last 64 characters, which gives the same answer.
    std::size_t from = run > 64 ? run - 64 : 0;
    std::size_t to = std::min(pUrl.size(), run + 2);
    return SearchAtStart(pUrl.begin() + static_cast<std::ptrdiff_t>(from),
                         pUrl.begin() + static_cast<std::ptrdiff_t>(to), UrlExpression());
}

bool IsRootedText(std::wstring_view pPath)
{
    if (StartsWithTwoBackslashes(pPath) || IsUrlText(pPath))
        return true;
    // The path with a trailing backslash added when it has none.
    std::size_t extendedLength = pPath.size() + ((!pPath.empty() && pPath.back() == L'\\') ? 0 : 1);
    if (extendedLength >= 3 && platform::StartsWithDriveLetter(pPath))
        return true;
    return extendedLength > 44 && IsVolumeRooted(pPath);
}

// The pack's own rules of RemoveRelativeParts(path, delimiter) into `pResult`: "." goes; ".." goes with the
// part kept before it, unless that part belongs to the root. Kept parts never contain the delimiter, so the
// part a ".." removes starts after the last delimiter written.
template <class Text>
void WithoutRelativePartsInto(std::wstring_view pPath, wchar_t pDelimiter, Text& pResult)
{
    const std::size_t partCount = static_cast<std::size_t>(std::count(pPath.begin(), pPath.end(), pDelimiter)) + 1;
    const std::size_t root = std::min(RootPartCount(pPath, pDelimiter), partCount);
    pResult.clear();
    pResult.reserve(pPath.size() + 2);
    std::size_t kept = 0;
    std::size_t from = 0;
    for (std::size_t index = 0;; ++index) {
        const std::size_t at = FindChar(pPath, pDelimiter, from);
        const std::wstring_view part =
            pPath.substr(from, at == std::wstring_view::npos ? std::wstring_view::npos : at - from);
        if (index < root || !IsRelativePart(part)) {
            if (kept++ > 0)
                pResult.push_back(pDelimiter);
            pResult.append(part.data(), part.size());
        } else if (part == L".." && kept > root) {
            --kept;
            pResult.resize(kept == 0 ? 0 : pResult.rfind(pDelimiter));
        }
        if (at == std::wstring_view::npos)
            break;
        from = at + 1;
    }
    // The leading double delimiter stays even when nothing follows it.
    if (root >= 2)
        for (; kept < 3; ++kept)
            pResult.push_back(pDelimiter);

    if (!IsRootedText(pResult)) {
        if (IsDrivePart(pResult))
            pResult.push_back(pDelimiter);
        else if (!pResult.empty() && pResult[0] != pDelimiter)
            pResult.insert(pResult.begin(), pDelimiter);
    }
}

// Canonicalises `pPath`, whose facts are `pFacts`, in place: the shell's function for paths shorter than 260
// characters (its result checked), the pack's own rules for longer ones and for paths with a zero character,
// which the shell's function cannot see past. Returns the facts of the text it leaves.
template <class Text>
PathFacts RemoveRelativePartsInPlace(Text& pPath, const PathFacts& pFacts)
{
    auto ownRules = [&] {
        Text own(pPath.get_allocator());
        WithoutRelativePartsInto(pPath, L'\\', own);
        pPath.swap(own);
        return FactsOf(pPath);
    };
    if (pPath.size() >= TPathUtils::MaxShellPath || pFacts.zero)
        return ownRules();
    // Two extra zeros: some implementations read past the terminator after a final "..".
    wchar_t source[TPathUtils::MaxShellPath + 2];
    std::copy(pPath.begin(), pPath.end(), source);
    source[pPath.size()] = L'\0';
    source[pPath.size() + 1] = L'\0';
    wchar_t buffer[TPathUtils::MaxShellPath + 2];
    if (!PathCanonicalizeW(buffer, source))
        return pFacts;
    const std::wstring_view result(buffer, static_cast<std::size_t>(std::find(buffer, std::end(buffer), L'\0') - buffer));
    const PathFacts resultFacts = FactsOf(result);
    if (!IsSoundCanonicalForm(pPath, pFacts, result, resultFacts))
        return ownRules();
    pPath.assign(result.data(), result.size());
    return resultFacts;
}

// Replaces every run of two or more backslashes by one (the expression "\\+" replaced by "\").
template <class Text>
void CollapseBackslashRuns(Text& pPath) noexcept
{
    std::size_t out = 0;
    bool previousWasBackslash = false;
    for (std::size_t in = 0; in < pPath.size(); ++in) {
        const wchar_t c = pPath[in];
        const bool backslash = c == L'\\';
        if (!(backslash && previousWasBackslash))
            pPath[out++] = c;
        previousWasBackslash = backslash;
    }
    pPath.resize(out);
}

// The current directory into `pBuffer` (empty when it cannot be read).
template <class Text>
void CurrentDirectoryInto(Text& pBuffer)
{
    platform::FsRedirectionGuard guard;
    wchar_t local[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, local);
    if (length < MAX_PATH) {
        pBuffer.assign(local, length);
        return;
    }
    for (;;) {
        pBuffer.resize(length);
        DWORD needed = GetCurrentDirectoryW(static_cast<DWORD>(pBuffer.size()), pBuffer.data());
        if (needed < pBuffer.size()) {
            pBuffer.resize(needed);
            return;
        }
        length = needed;
    }
}

// The shell's PathCombineW into `pBuffer` (MAX_PATH + 1 characters). The shell takes a relative part whose
// second character is a colon alone, and some shells then read past its end when a final ".." climbs to its
// start ("::\.."), giving whatever follows in memory; such a part that is no drive path is canonicalised here
// alone, as the shell would, by RemoveRelativeParts, which gives the shell's function padded text.
bool CombineByTheShell(const wchar_t* pBase, const wchar_t* pRelative, wchar_t* pBuffer)
{
    if (pRelative[0] != L'\0' && pRelative[1] == L':' && !IsAsciiLetter(pRelative[0])) {
        const std::wstring alone = TPathUtils::RemoveRelativeParts(pRelative);
        if (alone.size() > MAX_PATH)
            return false;
        std::copy(alone.begin(), alone.end(), pBuffer);
        pBuffer[alone.size()] = L'\0';
        return true;
    }
    return PathCombineW(pBuffer, pBase, pRelative) != nullptr;
}

// Combine(pBase, pRelative) into pRelative; `pRelativeHasZero` tells whether pRelative has a zero character.
template <class Text>
void CombineInto(const Text& pBase, Text& pRelative, bool pRelativeHasZero)
{
    if (pBase.size() + pRelative.size() < TPathUtils::MaxShellPath && IsRootedText(pBase) && !Contains(pBase, L'\0') &&
        !pRelativeHasZero) {
        std::size_t skip = (pRelative.size() > 1 && pRelative[0] == L'\\' && pRelative[1] != L'\\') ? 1 : 0;
        wchar_t buffer[MAX_PATH + 1];
        if (CombineByTheShell(pBase.c_str(), pRelative.c_str() + skip, buffer)) {
            if (platform::IsLongPathForm(pBase))
                pRelative.assign(TPathUtils::GetUnicodeAPICallPath(buffer, true, true));
            else
                pRelative.assign(buffer);
            return;
        }
    }
    pRelative.assign(TPathUtils::Combine(std::wstring(pBase), std::wstring(pRelative)));
}

// The working text of one canonicalisation. Its memory comes from an arena on the caller's stack, so that a
// call allocates only its result (the heap's allocation costs more than the shell's canonicalisation);
// text that outgrows the arena continues on the heap.
using WorkText = std::pmr::wstring;
constexpr std::size_t kWorkArenaBytes = 2048;

} // namespace

std::wstring TPathUtils::Combine(const std::wstring& pBasePath, const std::wstring& pRelativePath)
{
    if (pBasePath.empty() && pRelativePath.empty())
        throw classlib::EArgumentException(L"Both parameters (BasePath and RelativePath) are empty.");

    if (pBasePath.size() + pRelativePath.size() < MaxShellPath && IsRooted(pBasePath)) {
        std::size_t skip = (pRelativePath.size() > 1 && pRelativePath[0] == L'\\' && pRelativePath[1] != L'\\') ? 1 : 0;
        // The shell's function sees text only up to a zero character; such input takes the plain join.
        bool hasZero = pBasePath.find(L'\0') != std::wstring::npos || pRelativePath.find(L'\0') != std::wstring::npos;
        wchar_t buffer[MAX_PATH + 1];
        if (!hasZero && CombineByTheShell(pBasePath.c_str(), pRelativePath.c_str() + skip, buffer)) {
            if (IsUnicodeAPICallPath(pBasePath))
                return GetUnicodeAPICallPath(buffer, true, true);
            return buffer;
        }
    }

    if (pRelativePath.empty())
        return pBasePath;
    if (pBasePath.empty() || IsRooted(pRelativePath))
        return pRelativePath;
    std::wstring_view relative = pRelativePath;
    if (relative.size() >= 2 && relative[0] == L'.' && relative[1] == L'\\')
        relative.remove_prefix(2);
    if (!relative.empty() && relative[0] == L'\\')
        relative.remove_prefix(1);
    std::wstring result = pBasePath;
    if (result.back() != L'\\')
        result += L'\\';
    result += relative;
    return result;
}

std::wstring TPathUtils::GetCurrentDir()
{
    std::wstring buffer;
    CurrentDirectoryInto(buffer);
    return buffer;
}

std::wstring TPathUtils::GetCurrentDrive() { return std::wstring(ExtractFileDrive(GetCurrentDir())); }

std::wstring TPathUtils::GetSpecialFolderRoot(const std::wstring& pPath)
{
    const std::wstring& root = ThisPcDisplayName();
    if (!root.empty() && platform::StartsWithOrdinalNoCase(pPath, root))
        return root;
    return {};
}

std::wstring TPathUtils::GetUnicodeAPICallPath(const std::wstring& pPath, bool pPathIsCanonic, bool pForce)
{
    if (!pForce && pPath.size() <= MaxPlainFileApiPath)
        return pPath;
    std::wstring path = pPathIsCanonic ? pPath : MakeCanonic(pPath);
    if (path.size() <= 3 || !StartsWithTwoBackslashes(path))
        return L"\\\\?\\" + path;
    if (IsUnicodeAPICallPath(path))
        return path;
    return L"\\\\?\\UNC\\" + path.substr(2);
}

bool TPathUtils::IsRooted(const std::wstring& pPath) { return IsRootedText(pPath); }

bool TPathUtils::IsUnicodeAPICallPath(const std::wstring& pPath) { return platform::IsLongPathForm(pPath); }

bool TPathUtils::IsURL(const std::wstring& pUrl) { return IsUrlText(pUrl); }

bool TPathUtils::IsValidIPv4(const std::wstring& pAddress)
{
    // Four octets of at most three digits: never longer than 15 characters.
    if (pAddress.find(L'.') == std::wstring::npos || pAddress.size() > 15)
        return false;
    return MatchWhole(pAddress, IPv4Expression());
}

bool TPathUtils::IsValidIPv6(const std::wstring& pAddress)
{
    if (pAddress.find(L':') == std::wstring::npos)
        return false;
    std::wstring_view text(pAddress);
    // White space is allowed before the address and after it (or after its zone).
    while (!text.empty() && IsRegexSpace(text.front()))
        text.remove_prefix(1);
    std::size_t percent = text.find(L'%');
    std::wstring_view address = text.substr(0, percent);
    if (percent == std::wstring_view::npos) {
        while (!address.empty() && IsRegexSpace(address.back()))
            address.remove_suffix(1);
    } else {
        // The zone: "%" and at least one character other than a line break, then only white space.
        std::wstring_view zone = text.substr(percent + 1);
        std::wstring_view trimmed = zone;
        while (!trimmed.empty() && IsRegexSpace(trimmed.back()))
            trimmed.remove_suffix(1);
        if (trimmed.empty()) {
            if (zone.empty() || IsLineTerminator(zone.front()))
                return false;
        } else if (std::any_of(trimmed.begin(), trimmed.end(), IsLineTerminator)) {
            return false;
        }
    }
    // "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255" is the longest address.
    if (address.size() > 45)
        return false;
    return MatchWhole(address, IPv6Expression());
}

bool TPathUtils::IsValidIP(const std::wstring& pAddress) { return IsValidIPv4(pAddress) || IsValidIPv6(pAddress); }

std::wstring TPathUtils::MakeCanonic(const std::wstring& pPath)
{
    if (IsUrlText(pPath))
        return pPath;
    std::array<std::byte, kWorkArenaBytes> arena;
    std::pmr::monotonic_buffer_resource memory(arena.data(), arena.size());
    WorkText path(&memory);
    path.reserve(std::max(pPath.size() + 1, MaxShellPath));
    const std::size_t head = std::min<std::size_t>(2, pPath.size());
    path.append(pPath, 0, head);
    if (pPath.size() > 2 && platform::StartsWithDriveLetter(pPath) && pPath[2] != L'\\')
        path += L'\\';
    path.append(pPath, head);

    PathFacts facts = FactsOf(path);
    if (facts.tilde && !facts.zero) {
        std::wstring longForm(MaxLongPath, L'\0');
        DWORD length = GetLongPathNameW(path.c_str(), longForm.data(), static_cast<DWORD>(longForm.size()));
        if (length > 0 && length < longForm.size()) {
            path.assign(longForm.data(), length);
            facts = FactsOf(path);
        }
    }

    if (IsRootedText(path) || (!ThisPcDisplayName().empty() && platform::StartsWithOrdinalNoCase(path, ThisPcDisplayName()))) {
        facts = RemoveRelativePartsInPlace(path, facts);
    } else {
        WorkText base(&memory);
        CurrentDirectoryInto(base);
        // A path with one leading backslash is relative to the current drive.
        if (pPath.size() >= 2 && pPath[0] == L'\\' && pPath[1] != L'\\')
            base.resize(ExtractFileDrive(base).size());
        if (!base.empty()) {
            CombineInto(base, path, facts.zero);
            facts = FactsOf(path);
        }
        facts = RemoveRelativePartsInPlace(path, facts);
    }

    if (facts.backslashPair) {
        // Only a run after the leading pair changes anything.
        if (facts.backslashPairAfterFirst) {
            CollapseBackslashRuns(path);
            if (!path.empty() && path[0] == L'\\')
                path.insert(path.begin(), L'\\');
        }
        if (StartsWithTwoBackslashes(path)) {
            const std::size_t hostEnd = FindChar(path, L'\\', 2);
            const std::wstring_view hostPart = std::wstring_view(path).substr(2, hostEnd == std::wstring_view::npos
                                                                                     ? std::wstring_view::npos
                                                                                     : hostEnd - 2);
            std::wstring host = Contains(hostPart, L':') ? std::wstring(hostPart) : std::wstring();
            if (!host.empty() && IsValidIPv6(host)) {
                std::replace(host.begin(), host.end(), L':', L'-');
                host += L".ipv6-literal.net";
                std::wstring rest(hostEnd == std::wstring_view::npos ? std::wstring_view() : std::wstring_view(path).substr(hostEnd));
                path.assign(L"\\\\" + host + rest);
            }
        }
    }

    if (path.size() >= 2 && path.compare(path.size() - 2, 2, L"\\*") == 0 && path != L"\\\\*")
        path.pop_back();
    return std::wstring(path.data(), path.size());
}

std::wstring TPathUtils::RemoveRelativeParts(const std::wstring& pPath)
{
    std::wstring path = pPath;
    RemoveRelativePartsInPlace(path, FactsOf(path));
    return path;
}

std::wstring TPathUtils::RemoveRelativeParts(const std::wstring& pPath, wchar_t pPathDelimiter)
{
    std::wstring result;
    WithoutRelativePartsInto(pPath, pPathDelimiter, result);
    return result;
}

bool TPathUtils::StartsWithDriveLetter(const std::wstring& pPath) { return platform::StartsWithDriveLetter(pPath); }

bool TPathUtils::IsReparsePoint(const std::wstring& pPath)
{
    std::wstring path = pPath.size() > MaxPlainFileApiPath ? GetUnicodeAPICallPath(pPath, false, true) : pPath;
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    // A wildcard would answer for whichever item matches first.
    std::size_t from = IsUnicodeAPICallPath(path) ? 4 : 0;
    if (path.empty() || path.find_first_of(L"*?", from) != std::wstring::npos)
        return false;
    WIN32_FIND_DATAW data;
    platform::FindHandle found = platform::FindFirst(path, data);
    if (!found)
        return false;
    return data.dwFileAttributes != INVALID_FILE_ATTRIBUTES && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace navora
