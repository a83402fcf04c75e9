// The stand-in catalogue of well-known property keys: what the system's property descriptions answer for
// each key (canonical name, title, display type, default column width in characters, column state, value
// type). It keeps the contract of PSGetPropertyDescription / IPropertyDescription for these keys where the
// platform has no property system.

#include "platform/PropertySystem.h"

#include <shlobj.h>

namespace platform {

namespace {

// Builds a GUID from its eleven parts without the nested braces of the structure. Being constexpr,
// it lets the format identifiers below be compile-time constants, so the table in Build does not
// depend on the order in which static objects are initialised.
constexpr GUID G(unsigned long a, unsigned short b, unsigned short c, unsigned char d0, unsigned char d1,
                 unsigned char d2, unsigned char d3, unsigned char d4, unsigned char d5, unsigned char d6,
                 unsigned char d7)
{
    return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// A property key is a format identifier plus a property number (pid), and neither half is enough
// alone. Pid 4, for example, is the item type under this identifier, the network location under
// kShellDetails and the authors under kSummary.
constexpr GUID kStorage = G(0xB725F130, 0x47EF, 0x101A, 0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC);
constexpr GUID kShellDetails = G(0x28636AA6, 0x953D, 0x11D2, 0xB5, 0xD6, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0);
constexpr GUID kStorageProvider = G(0xE77E90DF, 0x6271, 0x4F5B, 0x83, 0x4F, 0x2D, 0xD1, 0xF2, 0x45, 0xDD, 0xA4);
// Not every key under this identifier is about messages: pid 6 is System.ItemFolderPathDisplay,
// the folder path of an item.
constexpr GUID kMessage = G(0xE3E0584C, 0xB788, 0x4A5A, 0xBB, 0x20, 0x7F, 0x5A, 0x44, 0xC9, 0xAC, 0xDD);
constexpr GUID kSummary = G(0xF29F85E0, 0x4FF9, 0x1068, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9);
constexpr GUID kVersion = G(0x0CEF7D53, 0xFA64, 0x11D1, 0xA2, 0x03, 0x00, 0x00, 0xF8, 0x1F, 0xED, 0xEE);
// This identifier, kFileExtension, kConversation, kOrientationText and kExifVersion are each used
// with pid 100 only, so the identifier alone tells these five properties apart.
constexpr GUID kItemDate = G(0xF7DB74B4, 0x4287, 0x4103, 0xAF, 0xBA, 0xF1, 0xB1, 0x3D, 0xCD, 0x75, 0xCF);
constexpr GUID kFileExtension = G(0xE4F10A3C, 0x49E6, 0x405D, 0x82, 0x88, 0xA2, 0x3B, 0xD4, 0xEE, 0xAA, 0x6C);
// Differs from kVolume only in the last digit of the first part. Pid 4 is used under both, for the
// owner here and the file system there, so mixing them up would still find a row, but the wrong
// one.
constexpr GUID kFileOwner = G(0x9B174B34, 0x40FF, 0x11D2, 0xA2, 0x7E, 0x00, 0xC0, 0x4F, 0xC3, 0x08, 0x71);
constexpr GUID kVolume = G(0x9B174B35, 0x40FF, 0x11D2, 0xA2, 0x7E, 0x00, 0xC0, 0x4F, 0xC3, 0x08, 0x71);
constexpr GUID kHasAttachments = G(0x9C1FCF74, 0x2D97, 0x41BA, 0xB4, 0xAE, 0xCB, 0x2E, 0x36, 0x61, 0xA6, 0xE4);
constexpr GUID kConversation = G(0xDC8F80BD, 0xAF1E, 0x4289, 0x85, 0xB6, 0x3D, 0xFC, 0x1B, 0x49, 0x39, 0x92);
constexpr GUID kLink = G(0xB9B4B3FC, 0x2B51, 0x4A42, 0xB5, 0xD8, 0x32, 0x41, 0x46, 0xAF, 0xCF, 0x25);
// This identifier, kAudio and kImage differ only in the end of their first part (92, 90 and 8F).
// Pid 3 exists under both kAudio (length) and kImage (width), so a swapped identifier would not
// show up as a missing key.
constexpr GUID kMediaFile = G(0x64440492, 0x4C8B, 0x11D1, 0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03);
constexpr GUID kAudio = G(0x64440490, 0x4C8B, 0x11D1, 0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03);
constexpr GUID kImage = G(0x6444048F, 0x4C8B, 0x11D1, 0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03);
// Pids such as 271 (camera maker), 274 (orientation) and 33434 (exposure time) equal the TIFF and
// Exif tag numbers, which is why they are so much larger than those of the other groups.
constexpr GUID kPhoto = G(0x14B81DA1, 0x0135, 0x4D31, 0x96, 0xD9, 0x6C, 0xBF, 0xC9, 0x67, 0x1A, 0x99);
constexpr GUID kOrientationText = G(0xA9EA193C, 0xC511, 0x498A, 0xA0, 0x6B, 0x58, 0xE2, 0x77, 0x6D, 0xCC, 0x28);
constexpr GUID kExifVersion = G(0xD35F743A, 0xEB2E, 0x47F2, 0xA2, 0x86, 0x84, 0x41, 0x32, 0xCB, 0x14, 0x27);
constexpr GUID kMusic = G(0x56A3372E, 0xCE9C, 0x11D2, 0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6);

// Display types, kept as int because PropertyDescriptionData stores them so, with -1 left for "not
// set".
constexpr int S = PDDT_STRING, N = PDDT_NUMBER, B = PDDT_BOOLEAN, D = PDDT_DATETIME, E = PDDT_ENUMERATED;
// The three type constants are values, not independent bits: Str is 1, Int is 2 and Dat is 3, so a
// row must name exactly one of them (Str | Int would read as Dat). On is a separate flag and may
// be added, as in Str | On, which gives 0x11.
constexpr SHCOLSTATEF Str = SHCOLSTATE_TYPE_STR, Int = SHCOLSTATE_TYPE_INT, Dat = SHCOLSTATE_TYPE_DATE,
                      On = SHCOLSTATE_ONBYDEFAULT;
// Texts marks a value that holds several strings, such as authors or recipients. Text and Texts
// are different variant types, so a row must use the one its values really carry.
constexpr VARTYPE Text = VT_LPWSTR, Texts = VT_VECTOR | VT_LPWSTR, Time = VT_FILETIME;

// Turns the compact table into the records that PropertyCatalogue hands out. It copies every
// string, so it is meant to run once, from the static there.
std::vector<PropertyDescriptionData> Build()
{
    // One table line. The names point at string literals, which keeps the table cheap until it is
    // copied. A property without a title needs L"" here, not null, because the pointers are turned
    // into std::wstring.
    struct Row {
        GUID fmtid;
        DWORD pid;
        const wchar_t* name;
        const wchar_t* title;
        int displayType;
        UINT width;
        SHCOLSTATEF state;
        VARTYPE type;
    };
    // Each key and each canonical name occurs once, and new rows should keep it so. Titles may
    // repeat: "Orientation" belongs to both the enumerated System.Photo.Orientation and the
    // textual System.Photo.OrientationText, so a title does not identify a property. Display type
    // and column state go together: dates use Dat, numbers, enumerations and booleans use Int, and
    // strings use Str. The value type is independent of both, as System.FileAttributes shows: a
    // string column over a VT_UI4 value. Only name, size, type and date modified are on by
    // default.
    static const Row rows[] = {
        {kStorage, 10, L"System.ItemNameDisplay", L"Name", S, 30, Str | On, Text},
        {kStorage, 12, L"System.Size", L"Size", N, 10, Int | On, VT_UI8},
        {kStorage, 4, L"System.ItemTypeText", L"Type", S, 18, Str | On, Text},
        {kStorage, 14, L"System.DateModified", L"Date modified", D, 19, Dat | On, Time},
        {kStorage, 15, L"System.DateCreated", L"Date created", D, 19, Dat, Time},
        {kStorage, 16, L"System.DateAccessed", L"Date accessed", D, 19, Dat, Time},
        {kStorage, 13, L"System.FileAttributes", L"Attributes", S, 8, Str, VT_UI4},
        {kShellDetails, 30, L"System.ParsingPath", L"Path", S, 40, Str, Text},
        {kShellDetails, 11, L"System.ItemType", L"Item type", S, 12, Str, Text},
        {kShellDetails, 4, L"System.NetworkLocation", L"Network location", S, 30, Str, Text},
        {kStorageProvider, 3, L"System.StorageProviderState", L"Sync status", E, 12, Int, VT_UI4},
        {kStorageProvider, 2, L"System.StorageProviderUIStatus", L"Status", S, 12, Str, VT_UNKNOWN},
        {kMessage, 2, L"System.Message.BccAddress", L"BCC addresses", S, 30, Str, Texts},
        {kMessage, 3, L"System.Message.BccName", L"BCC", S, 30, Str, Texts},
        {kMessage, 4, L"System.Message.CcAddress", L"CC addresses", S, 30, Str, Texts},
        {kMessage, 5, L"System.Message.CcName", L"CC", S, 30, Str, Texts},
        {kMessage, 6, L"System.ItemFolderPathDisplay", L"Folder path", S, 40, Str, Text},
        {kMessage, 13, L"System.Message.FromAddress", L"From addresses", S, 30, Str, Texts},
        {kMessage, 14, L"System.Message.FromName", L"From", S, 30, Str, Texts},
        {kMessage, 15, L"System.Message.Store", L"Store", S, 20, Str, Text},
        {kMessage, 16, L"System.Message.ToAddress", L"To addresses", S, 30, Str, Texts},
        {kMessage, 17, L"System.Message.ToName", L"To", S, 30, Str, Texts},
        {kMessage, 19, L"System.Message.DateSent", L"Date sent", D, 19, Dat, Time},
        {kMessage, 20, L"System.Message.DateReceived", L"Date received", D, 19, Dat, Time},
        {kMessage, 21, L"System.Message.AttachmentNames", L"Attachments", S, 30, Str, Texts},
        {kSummary, 2, L"System.Title", L"Title", S, 30, Str, Text},
        {kSummary, 3, L"System.Subject", L"Subject", S, 30, Str, Text},
        {kSummary, 4, L"System.Author", L"Authors", S, 20, Str, Texts},
        {kSummary, 5, L"System.Keywords", L"Tags", S, 20, Str, Texts},
        {kSummary, 6, L"System.Comment", L"Comments", S, 30, Str, Text},
        {kSummary, 8, L"System.Document.LastAuthor", L"Last saved by", S, 20, Str, Text},
        {kSummary, 11, L"System.Document.DatePrinted", L"Date last printed", D, 19, Dat, Time},
        {kSummary, 12, L"System.Document.DateCreated", L"Content created", D, 19, Dat, Time},
        {kSummary, 13, L"System.Document.DateSaved", L"Date last saved", D, 19, Dat, Time},
        {kVersion, 3, L"System.FileDescription", L"File description", S, 30, Str, Text},
        {kVersion, 4, L"System.FileVersion", L"File version", S, 15, Str, Text},
        {kVersion, 5, L"System.InternalName", L"Internal name", S, 20, Str, Text},
        {kVersion, 7, L"System.Software.ProductName", L"Product name", S, 30, Str, Text},
        {kVersion, 8, L"System.Software.ProductVersion", L"Product version", S, 15, Str, Text},
        {kItemDate, 100, L"System.ItemDate", L"Date", D, 19, Dat, Time},
        {kFileExtension, 100, L"System.FileExtension", L"File extension", S, 8, Str, Text},
        {kFileOwner, 4, L"System.FileOwner", L"Owner", S, 20, Str, Text},
        {kVolume, 2, L"System.FreeSpace", L"Free space", N, 12, Int, VT_UI8},
        {kVolume, 3, L"System.Capacity", L"Total size", N, 12, Int, VT_UI8},
        {kVolume, 4, L"System.Volume.FileSystem", L"File system", S, 12, Str, Text},
        {kHasAttachments, 8, L"System.Message.HasAttachments", L"Has attachments", B, 8, Int, VT_BOOL},
        {kConversation, 100, L"System.Message.ConversationID", L"Conversation ID", S, 20, Str, Text},
        {kLink, 2, L"System.Link.TargetParsingPath", L"Target", S, 40, Str, Text},
        {kMediaFile, 9, L"System.Rating", L"Rating", N, 10, Int, VT_UI4},
        {kMediaFile, 11, L"System.Copyright", L"Copyright", S, 20, Str, Text},
        {kMediaFile, 19, L"System.Music.Composer", L"Composers", S, 20, Str, Texts},
        {kMediaFile, 30, L"System.Media.Publisher", L"Publisher", S, 20, Str, Text},
        {kAudio, 3, L"System.Media.Duration", L"Length", N, 10, Int, VT_UI8},
        {kAudio, 4, L"System.Audio.EncodingBitrate", L"Bit rate", N, 10, Int, VT_UI4},
        {kAudio, 5, L"System.Audio.SampleRate", L"Audio sample rate", N, 10, Int, VT_UI4},
        {kImage, 3, L"System.Image.HorizontalSize", L"Width", N, 10, Int, VT_UI4},
        {kImage, 4, L"System.Image.VerticalSize", L"Height", N, 10, Int, VT_UI4},
        {kImage, 5, L"System.Image.HorizontalResolution", L"Horizontal resolution", N, 10, Int, VT_R8},
        {kImage, 6, L"System.Image.VerticalResolution", L"Vertical resolution", N, 10, Int, VT_R8},
        {kImage, 7, L"System.Image.BitDepth", L"Bit depth", N, 10, Int, VT_UI4},
        {kImage, 13, L"System.Image.Dimensions", L"Dimensions", S, 15, Str, Text},
        {kPhoto, 259, L"System.Image.Compression", L"Compression", E, 10, Int, VT_UI2},
        {kPhoto, 271, L"System.Photo.CameraManufacturer", L"Camera maker", S, 20, Str, Text},
        {kPhoto, 272, L"System.Photo.CameraModel", L"Camera model", S, 20, Str, Text},
        {kPhoto, 274, L"System.Photo.Orientation", L"Orientation", E, 10, Int, VT_UI2},
        {kPhoto, 33434, L"System.Photo.ExposureTime", L"Exposure time", N, 10, Int, VT_R8},
        {kPhoto, 33437, L"System.Photo.FNumber", L"F-stop", N, 10, Int, VT_R8},
        {kPhoto, 34850, L"System.Photo.ExposureProgram", L"Exposure program", E, 15, Int, VT_UI4},
        {kPhoto, 34855, L"System.Photo.ISOSpeed", L"ISO speed", N, 10, Int, VT_UI2},
        {kPhoto, 36867, L"System.Photo.DateTaken", L"Date taken", D, 19, Dat, Time},
        {kPhoto, 37377, L"System.Photo.ShutterSpeed", L"Shutter speed", N, 10, Int, VT_R8},
        {kPhoto, 37378, L"System.Photo.Aperture", L"Aperture", N, 10, Int, VT_R8},
        {kPhoto, 37385, L"System.Photo.Flash", L"Flash mode", E, 10, Int, VT_UI1},
        {kPhoto, 37386, L"System.Photo.FocalLength", L"Focal length", N, 10, Int, VT_R8},
        {kPhoto, 18248, L"System.Photo.Event", L"Event", S, 20, Str, Texts},
        {kOrientationText, 100, L"System.Photo.OrientationText", L"Orientation", S, 15, Str, Text},
        {kExifVersion, 100, L"System.Photo.EXIFVersion", L"EXIF version", S, 10, Str, Text},
        {kMusic, 2, L"System.Music.Artist", L"Contributing artists", S, 20, Str, Texts},
        {kMusic, 4, L"System.Music.AlbumTitle", L"Album", S, 20, Str, Text},
        {kMusic, 5, L"System.Media.Year", L"Year", N, 6, Int, VT_UI4},
        {kMusic, 7, L"System.Music.TrackNumber", L"#", N, 4, Int, VT_UI4},
        {kMusic, 11, L"System.Music.Genre", L"Genre", S, 15, Str, Texts},
        {kMusic, 12, L"System.Music.Lyrics", L"Lyrics", S, 30, Str, Text},
        {kMusic, 13, L"System.Music.AlbumArtist", L"Album artist", S, 20, Str, Text},
        {kMusic, 35, L"System.Music.BeatsPerMinute", L"Beats-per-minute", S, 8, Str, Text},
        {kMusic, 39, L"System.Music.Mood", L"Mood", S, 15, Str, Text},
    };
    std::vector<PropertyDescriptionData> result;
    result.reserve(std::size(rows));
    // The initialisers are positional and must follow the member order of PropertyDescriptionData.
    // The width and the column state are both plain unsigned integers, so swapping them would
    // still compile. The result keeps the order of the table.
    for (const Row& row : rows)
        result.push_back({PROPERTYKEY{row.fmtid, row.pid}, row.name, row.title, row.displayType, row.width,
                          row.state, row.type});
    return result;
}

} // namespace

// Returns the same vector on each call, by reference. It stays valid until the process shuts down,
// so callers may keep pointers to its entries meanwhile.
const std::vector<PropertyDescriptionData>& PropertyCatalogue()
{
    // Built on the first call. The language makes this initialisation safe against simultaneous
    // first calls, and if Build throws, the next call tries again. Afterwards the vector is only
    // read, so it needs no lock.
    static const std::vector<PropertyDescriptionData> catalogue = Build();
    return catalogue;
}

} // namespace platform
