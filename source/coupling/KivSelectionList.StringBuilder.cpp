// The builder of zero-separated string lists.
#include <windows.h>

#include "coupling/KivSelectionList.h"

#include <algorithm>

namespace navora {

void TWideStringBuilder::Append(std::wstring_view s)
{
    constexpr std::size_t stepChars = AllocBy / sizeof(wchar_t);
    std::size_t needed = fLength + s.size() + 1;
    // Rounds up to whole steps: with 2-byte characters, 524289 needed gives 1048576. Growth may
    // move the buffer, invalidating earlier StringPointer results.
    if (needed > fString.size())
        fString.resize((needed + stepChars - 1) / stepChars * stepChars);
    std::copy(s.begin(), s.end(), fString.begin() + static_cast<std::ptrdiff_t>(fLength));
    fString[fLength + s.size()] = L'\0';
    // Without the flag the next string overwrites this zero: "ab" then "cd" gives "abcd".
    fLength += s.size() + (fIncludeTrailingZeroCharacter ? 1 : 0);
}

const wchar_t* TWideStringBuilder::StringPointer() const noexcept
{
    // Two zeros, so that an empty builder also reads as an empty double-zero-terminated list.
    static const wchar_t empty[2] = {L'\0', L'\0'};
    return fString.empty() ? empty : fString.data();
}

} // namespace navora
