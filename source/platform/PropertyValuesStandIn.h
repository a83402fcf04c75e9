#pragma once
// Property values of shell items read from the file system where the shell cannot give them (its property
// stores are missing): names, sizes, dates and attributes from find data, type names from the shell's file
// information, free and total space of drives, shortcut targets, version resources, and image dimensions
// from the imaging codecs.

#include <windows.h>
#include <propidl.h>
#include <shtypes.h>

#include <string>

namespace platform {

struct ItemForProperties {
    PCIDLIST_ABSOLUTE Pidl = nullptr; // may be null when only the path is known
    std::wstring Path;                // file-system path; empty for virtual items
    std::wstring DisplayName;         // the name shown in its folder
    std::wstring ParsingName;         // the desktop-absolute parsing name
    std::wstring LinkTargetPath;      // the shortcut's target; empty for other items
    bool IsFolder = false;
};

// The value of `key` for the item; S_OK with VT_EMPTY when the key has no source for this item. The value
// belongs to the caller (PropVariantClear).
HRESULT ReadStandInProperty(const ItemForProperties& item, const PROPERTYKEY& key, PROPVARIANT* value);

// Whether `key` is one of the keys the stand-in can read.
bool IsStandInProperty(const PROPERTYKEY& key) noexcept;

} // namespace platform
