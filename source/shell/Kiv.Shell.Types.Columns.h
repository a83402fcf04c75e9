#pragma once
// The column model of shell views: a column's identity (a property key), a property value, and the
// catalogue of well-known column identities.

#include "platform/Variant.h"

#include <windows.h>
#include <propidl.h>
#include <wtypes.h>

#include <string>

namespace navora {

// A column's identity: a property key (format identifier and property identifier). The invalid identity
// is the null GUID with property identifier 0.
struct TShellColumnId {
    PROPERTYKEY Column{};

    constexpr TShellColumnId() = default;
    constexpr TShellColumnId(const PROPERTYKEY& pKey) : Column(pKey) {}
    constexpr TShellColumnId(const GUID& pFormatId, DWORD pPropertyId) : Column{pFormatId, pPropertyId} {}

    // Whether the GUID is not null.
    bool IsValid() const noexcept;
    operator const PROPERTYKEY&() const noexcept { return Column; }
    const PROPERTYKEY& Key() const noexcept { return Column; }

    friend bool operator==(const TShellColumnId& a, const TShellColumnId& b) noexcept;
    friend bool operator!=(const TShellColumnId& a, const TShellColumnId& b) noexcept { return !(a == b); }

    // The canonical property name ("System.Size"); empty when none is known.
    std::wstring ToString() const;
    // The key of a canonical name: the property system's answer, else a process-wide dictionary built once
    // from all property descriptions the system enumerates (case-insensitive; later ones win); a miss gives
    // the invalid identity.
    static TShellColumnId FromString(const std::wstring& pCanonicalName);
    // The property description's title; empty when there is none.
    std::wstring DisplayName() const;
    // The description's display type (PROPDESC_DISPLAYTYPE); -1 for the invalid identity or without one.
    int GetDisplayType() const;
};

// A property value. Unlike the bitwise record it models, it owns its value: copies are deep and the value
// is freed with the last copy.
class TShellPropertyValue {
public:
    TShellPropertyValue() = default;
    // A copy of `pValue`.
    explicit TShellPropertyValue(const PROPVARIANT& pValue) : fPropertyVariant(pValue) {}
    // Takes over a value the caller owns (left VT_EMPTY).
    static TShellPropertyValue Adopt(PROPVARIANT& pValue);

    static TShellPropertyValue CreateNull();
    static TShellPropertyValue CreateEmpty();
    // From an automation value; a value that cannot be converted (interfaces, references, arrays of
    // variants) becomes VT_NULL.
    static TShellPropertyValue FromOleVariant(const VARIANT& pValue);

    const PROPVARIANT& PropVariant() const noexcept { return fPropertyVariant.Get(); }
    VARTYPE Type() const noexcept { return fPropertyVariant.Type(); }
    // As an automation value; a non-empty value that cannot be converted becomes Null.
    platform::OwnedVariant ToOleVariant() const;
    // The value as a date (days since 30 December 1899); VT_FILETIME values (UTC) in local time; 0 when the
    // value is no date or number.
    double ToDateTime() const;
    // ToDateTime; VT_FILETIME values are already local there.
    double ToLocalDateTime() const;
    // VT_DATE values (local time) as UTC; other values as ToDateTime gives them.
    double ToFileDateTime() const;
    // The value as text (changed to a string); empty when it cannot be changed.
    std::wstring ToString() const;
    // Order of the values: empty and null first, numbers by value, texts without regard to case.
    int CompareTo(const TShellPropertyValue& pValue2) const;
    bool IsEmpty() const noexcept { return Type() == VT_EMPTY; }
    bool IsNull() const noexcept { return Type() == VT_NULL; }

    friend bool operator==(const TShellPropertyValue& a, const TShellPropertyValue& b) { return a.CompareTo(b) == 0; }
    friend bool operator!=(const TShellPropertyValue& a, const TShellPropertyValue& b) { return !(a == b); }

private:
    platform::OwnedPropVariant fPropertyVariant;
};

// Alignment of a column's text (left, right, centre = 0, 1, 2).
enum class TColumnAlignment : unsigned char { Left, Right, Center };

// The description of one column of a folder.
struct TColumnInfo {
    // The folder's column number; 256 for the pack's free-percentage column of drives; -1 when none.
    int fShellIndex = -1;
    TShellColumnId fShellColumn;
    // Width in pixels at 96 dots per inch.
    int fWidth = 100;
    TColumnAlignment fAlignment = TColumnAlignment::Left;
    bool fVisibleByDefault = false;
    std::wstring fTitle;
    // The folder's SHCOLSTATE flags of the column.
    DWORD fFlags = 0;
    // PROPDESC_DISPLAYTYPE numbering; 255 = unknown.
    unsigned char fDisplayType = 255;

    static TColumnInfo Default() { return {}; }
    static TColumnInfo Create(int pShellIndex, const TShellColumnId& pShellColumnId)
    {
        TColumnInfo info;
        info.fShellIndex = pShellIndex;
        info.fShellColumn = pShellColumnId;
        return info;
    }
    // The width scaled to the screen's pixels per inch (never less than the width).
    int ScaledWidth() const;
};

// The column number the pack gives its free-percentage column of drives.
inline constexpr int KivFreePercentageColumnIndex = 256;

// The well-known column identities.
class TShellColumns {
public:
    // The format identifier of application-defined columns.
    static constexpr GUID CustomFormatId{0x4D91EDC5, 0xE746, 0x417F, {0x80, 0x05, 0x10, 0x2A, 0x96, 0xA2, 0x66, 0xC2}};
    // The format identifier of the pack's own columns.
    static constexpr GUID KivFormatId{0xF00DFA49, 0xBAE7, 0x47EA, {0x8A, 0x4A, 0x72, 0x2D, 0x0E, 0x70, 0x39, 0x62}};

    static TShellColumnId KivDriveListFreePercentage() { return {KivFormatId, 2}; }

    static TShellColumnId Name() { return {Storage, 10}; }
    static TShellColumnId Size() { return {Storage, 12}; }
    static TShellColumnId StorageType() { return {Storage, 4}; }
    static TShellColumnId WriteTime() { return {Storage, 14}; }
    static TShellColumnId CreateTime() { return {Storage, 15}; }
    static TShellColumnId AccessTime() { return {Storage, 16}; }
    static TShellColumnId Attributes() { return {Storage, 13}; }

    static TShellColumnId Path() { return {ShellDetails, 30}; }
    static TShellColumnId ElementType() { return {ShellDetails, 11}; }
    static TShellColumnId NetworkLocation() { return {ShellDetails, 4}; }

    static TShellColumnId StorageProviderState() { return {StorageProvider, 3}; }
    static TShellColumnId StorageProviderUIStatus() { return {StorageProvider, 2}; }

    static TShellColumnId BCcAddress() { return {Message, 2}; }
    static TShellColumnId BccName() { return {Message, 3}; }
    static TShellColumnId CcAddress() { return {Message, 4}; }
    static TShellColumnId CcName() { return {Message, 5}; }
    static TShellColumnId ParentFolder() { return {Message, 6}; }
    static TShellColumnId FromAddress() { return {Message, 13}; }
    static TShellColumnId FromName() { return {Message, 14}; }
    static TShellColumnId Store() { return {Message, 15}; }
    static TShellColumnId ToAddresses() { return {Message, 16}; }
    static TShellColumnId ToName() { return {Message, 17}; }
    static TShellColumnId DateSend() { return {Message, 19}; }
    static TShellColumnId DateReceived() { return {Message, 20}; }
    static TShellColumnId AttachmentNames() { return {Message, 21}; }

    static TShellColumnId Title() { return {Summary, 2}; }
    static TShellColumnId Subject() { return {Summary, 3}; }
    static TShellColumnId Author() { return {Summary, 4}; }
    static TShellColumnId Keywords() { return {Summary, 5}; }
    static TShellColumnId Comment() { return {Summary, 6}; }
    static TShellColumnId LastSavedBy() { return {Summary, 8}; }
    static TShellColumnId LastPrinted() { return {Summary, 11}; }
    static TShellColumnId ContentCreated() { return {Summary, 12}; }
    static TShellColumnId SaveTime() { return {Summary, 13}; }

    static TShellColumnId FileDescription() { return {Version, 3}; }
    static TShellColumnId FileVersion() { return {Version, 4}; }
    static TShellColumnId InternalName() { return {Version, 5}; }
    static TShellColumnId ProductName() { return {Version, 7}; }
    static TShellColumnId ProductVersion() { return {Version, 8}; }

    static TShellColumnId ItemDate() { return {ItemDateSet, 100}; }
    static TShellColumnId FileExtension() { return {FileExtensionSet, 100}; }
    static TShellColumnId Owner() { return {FileOwner, 4}; }

    static TShellColumnId Volume_FreeSpace() { return {Volume, 2}; }
    static TShellColumnId FreeSize() { return {Volume, 2}; }
    static TShellColumnId Volume_TotalSpace() { return {Volume, 3}; }
    static TShellColumnId FullCapacity() { return {Volume, 3}; }
    static TShellColumnId FileSystem() { return {Volume, 4}; }

    static TShellColumnId HasAttachments() { return {HasAttachmentsSet, 8}; }
    static TShellColumnId ConversationID() { return {Conversation, 100}; }
    static TShellColumnId ShortcutTarget() { return {Link, 2}; }

    static TShellColumnId Media_Rating() { return {MediaFile, 9}; }
    static TShellColumnId Media_Copyright() { return {MediaFile, 11}; }
    static TShellColumnId Media_Composer() { return {MediaFile, 19}; }
    static TShellColumnId Media_Publisher() { return {MediaFile, 30}; }
    static TShellColumnId Media_Duration() { return {Audio, 3}; }
    static TShellColumnId Audio_EncodingBitrate() { return {Audio, 4}; }
    static TShellColumnId Audio_SampleRate() { return {Audio, 5}; }

    static TShellColumnId Image_HorizontalSize() { return {Image, 3}; }
    static TShellColumnId Image_VerticalSize() { return {Image, 4}; }
    static TShellColumnId Image_HorizontalResolution() { return {Image, 5}; }
    static TShellColumnId Image_VerticalResolution() { return {Image, 6}; }
    static TShellColumnId Image_BitDepth() { return {Image, 7}; }
    static TShellColumnId Image_Dimensions() { return {Image, 13}; }
    // The key the property system gives for "System.Image.Compression".
    static TShellColumnId Image_Compression();

    static TShellColumnId Photo_CameraManufacturer() { return {Photo, 271}; }
    static TShellColumnId Photo_CameraModel() { return {Photo, 272}; }
    static TShellColumnId Photo_Orientation() { return {Photo, 274}; }
    static TShellColumnId Photo_ExposureTime() { return {Photo, 33434}; }
    static TShellColumnId Photo_FNumber() { return {Photo, 33437}; }
    static TShellColumnId Photo_ExposureProgram() { return {Photo, 34850}; }
    static TShellColumnId Photo_ISOSpeed() { return {Photo, 34855}; }
    static TShellColumnId Photo_DateTaken() { return {Photo, 36867}; }
    static TShellColumnId Photo_ShutterSpeed() { return {Photo, 37377}; }
    static TShellColumnId Photo_Aperture() { return {Photo, 37378}; }
    static TShellColumnId Photo_Flash() { return {Photo, 37385}; }
    static TShellColumnId Photo_FocalLength() { return {Photo, 37386}; }
    static TShellColumnId Photo_Event() { return {Photo, 18248}; }
    static TShellColumnId Photo_OrientationText() { return {OrientationText, 100}; }
    static TShellColumnId Photo_ExifVersion() { return {ExifVersion, 100}; }

    static TShellColumnId Music_Artist() { return {Music, 2}; }
    static TShellColumnId Music_AlbumTitle() { return {Music, 4}; }
    static TShellColumnId Music_Media_Year() { return {Music, 5}; }
    static TShellColumnId Music_TrackNumber() { return {Music, 7}; }
    static TShellColumnId Music_Genre() { return {Music, 11}; }
    static TShellColumnId Music_Lyrics() { return {Music, 12}; }
    static TShellColumnId Music_AlbumArtist() { return {Music, 13}; }
    static TShellColumnId Music_BeatsPerMinute() { return {Music, 35}; }
    static TShellColumnId Music_Mood() { return {Music, 39}; }

    static TShellColumnId Invalid() { return {}; }
    // An application-defined column with the property identifier `p_Pid`.
    static TShellColumnId CreateCustomId(DWORD p_Pid) { return {CustomFormatId, p_Pid}; }
    static bool IsCustomColumnId(const TShellColumnId& pShellColumnId) noexcept;
    static bool IsEqualShellColumnId(const TShellColumnId& pShellColumnId1,
                                     const TShellColumnId& pShellColumnId2) noexcept
    {
        return pShellColumnId1 == pShellColumnId2;
    }

private:
    static constexpr GUID Storage{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
    static constexpr GUID ShellDetails{0x28636AA6, 0x953D, 0x11D2, {0xB5, 0xD6, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
    static constexpr GUID StorageProvider{0xE77E90DF, 0x6271, 0x4F5B, {0x83, 0x4F, 0x2D, 0xD1, 0xF2, 0x45, 0xDD, 0xA4}};
    static constexpr GUID Message{0xE3E0584C, 0xB788, 0x4A5A, {0xBB, 0x20, 0x7F, 0x5A, 0x44, 0xC9, 0xAC, 0xDD}};
    static constexpr GUID Summary{0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
    static constexpr GUID Version{0x0CEF7D53, 0xFA64, 0x11D1, {0xA2, 0x03, 0x00, 0x00, 0xF8, 0x1F, 0xED, 0xEE}};
    static constexpr GUID ItemDateSet{0xF7DB74B4, 0x4287, 0x4103, {0xAF, 0xBA, 0xF1, 0xB1, 0x3D, 0xCD, 0x75, 0xCF}};
    static constexpr GUID FileExtensionSet{0xE4F10A3C, 0x49E6, 0x405D, {0x82, 0x88, 0xA2, 0x3B, 0xD4, 0xEE, 0xAA, 0x6C}};
    // The system's file-owner property set ({9B174B34-...}, System.FileOwner).
    static constexpr GUID FileOwner{0x9B174B34, 0x40FF, 0x11D2, {0xA2, 0x7E, 0x00, 0xC0, 0x4F, 0xC3, 0x08, 0x71}};
    static constexpr GUID Volume{0x9B174B35, 0x40FF, 0x11D2, {0xA2, 0x7E, 0x00, 0xC0, 0x4F, 0xC3, 0x08, 0x71}};
    static constexpr GUID HasAttachmentsSet{0x9C1FCF74, 0x2D97, 0x41BA, {0xB4, 0xAE, 0xCB, 0x2E, 0x36, 0x61, 0xA6, 0xE4}};
    static constexpr GUID Conversation{0xDC8F80BD, 0xAF1E, 0x4289, {0x85, 0xB6, 0x3D, 0xFC, 0x1B, 0x49, 0x39, 0x92}};
    static constexpr GUID Link{0xB9B4B3FC, 0x2B51, 0x4A42, {0xB5, 0xD8, 0x32, 0x41, 0x46, 0xAF, 0xCF, 0x25}};
    static constexpr GUID MediaFile{0x64440492, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
    static constexpr GUID Audio{0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
    static constexpr GUID Image{0x6444048F, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
    static constexpr GUID Photo{0x14B81DA1, 0x0135, 0x4D31, {0x96, 0xD9, 0x6C, 0xBF, 0xC9, 0x67, 0x1A, 0x99}};
    static constexpr GUID OrientationText{0xA9EA193C, 0xC511, 0x498A, {0xA0, 0x6B, 0x58, 0xE2, 0x77, 0x6D, 0xCC, 0x28}};
    static constexpr GUID ExifVersion{0xD35F743A, 0xEB2E, 0x47F2, {0xA2, 0x86, 0x84, 0x41, 0x32, 0xCB, 0x14, 0x27}};
    static constexpr GUID Music{0x56A3372E, 0xCE9C, 0x11D2, {0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6}};
};

} // namespace navora
