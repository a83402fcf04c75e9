#pragma once
// The two parts of a destination text that the component splits: the folder and the last name.

#include <string>

namespace navora {

// The folder part of a path ("C:\" for an item in a drive's root); empty when the text has no delimiter.
std::wstring DestinationFolderPart(const std::wstring& pPath);
// The last name of a path (trailing delimiters ignored); the whole text when it has no delimiter.
std::wstring DestinationNamePart(const std::wstring& pPath);

} // namespace navora
