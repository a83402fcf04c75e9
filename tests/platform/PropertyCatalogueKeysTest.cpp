// Every key of the stand-in catalogue against the platform's documented keys: the Windows SDK's propkey.h, as
// far as MinGW's copy declares them, else the documented format identifier and property identifier.
#include "platform/PropertySystem.h"
#include "shell/Kiv.Shell.Types.Columns.h"

#include <gtest/gtest.h>

#include <propkey.h>

#include <set>
#include <string>

namespace {

// Documented format identifiers of the keys MinGW's propkey.h lacks.
constexpr GUID kFmtStorage{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
// A property key is the pair of format identifier and property identifier, so a number counts only
// within its set: 4 is the network location here, the item type text in kFmtStorage and the
// vertical size in kFmtImage.
constexpr GUID kFmtShellDetails{0x28636AA6, 0x953D, 0x11D2, {0xB5, 0xD6, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
constexpr GUID kFmtStorageProvider{0xE77E90DF, 0x6271, 0x4F5B, {0x83, 0x4F, 0x2D, 0xD1, 0xF2, 0x45, 0xDD, 0xA4}};
// The folder path is the one row built on this identifier, with property identifier 6.
constexpr GUID kFmtFolderPath{0xE3E0584C, 0xB788, 0x4A5A, {0xBB, 0x20, 0x7F, 0x5A, 0x44, 0xC9, 0xAC, 0xDD}};
// Used for the subject and the document rows, whose keys are spelled out; the title, author,
// keywords and comment rows take the header's constants instead.
constexpr GUID kFmtSummary{0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
// Serves the internal name and the two product rows; the file description and file version come
// from the header.
constexpr GUID kFmtVersion{0x0CEF7D53, 0xFA64, 0x11D1, {0xA2, 0x03, 0x00, 0x00, 0xF8, 0x1F, 0xED, 0xEE}};
// Property identifier 100 occurs in three sets, here, in kFmtOrientationText and in
// kFmtExifVersion, so these rows differ by their format identifier alone.
constexpr GUID kFmtItemDate{0xF7DB74B4, 0x4287, 0x4103, {0xAF, 0xBA, 0xF1, 0xB1, 0x3D, 0xCD, 0x75, 0xCF}};
constexpr GUID kFmtLink{0xB9B4B3FC, 0x2B51, 0x4A42, {0xB5, 0xD8, 0x32, 0x41, 0x46, 0xAF, 0xCF, 0x25}};
// MinGW's PKEY_Audio_SampleRate reads 8B80 where every audio key, and the documentation, has 8B70.
constexpr GUID kFmtAudio{0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
// Differs from kFmtAudio only in the first group, 6444048F against 64440490. Number 5 is the
// horizontal resolution here and the sample rate there, so swapping the two would still give a key
// that looks plausible.
constexpr GUID kFmtImage{0x6444048F, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
// Image compression belongs to this set although its name begins with System.Image; the last test
// of the file holds on to that.
constexpr GUID kFmtPhoto{0x14B81DA1, 0x0135, 0x4D31, {0x96, 0xD9, 0x6C, 0xBF, 0xC9, 0x67, 0x1A, 0x99}};
constexpr GUID kFmtOrientationText{0xA9EA193C, 0xC511, 0x498A, {0xA0, 0x6B, 0x58, 0xE2, 0x77, 0x6D, 0xCC, 0x28}};
constexpr GUID kFmtExifVersion{0xD35F743A, 0xEB2E, 0x47F2, {0xA2, 0x86, 0x84, 0x41, 0x32, 0xCB, 0x14, 0x27}};

// One expected row: the canonical name by which a catalogue row is looked up, and the key that row
// must carry. The names are string literals, so the plain pointers stay valid for the whole run.
struct DocumentedKey {
    const wchar_t* name;
    PROPERTYKEY key;
};

// Must match the catalogue name for name. A property added to the catalogue needs a row here, and
// one removed there must go here too, or the test below fails. Each name may stand here once only:
// a repeated one would raise the row count above the number of different names checked.
const DocumentedKey kDocumented[] = {
        {L"System.ItemNameDisplay", {kFmtStorage, 10}},
        {L"System.Size", {kFmtStorage, 12}},
        {L"System.ItemTypeText", {kFmtStorage, 4}},
        {L"System.DateModified", PKEY_DateModified},
        {L"System.DateCreated", PKEY_DateCreated},
        {L"System.DateAccessed", PKEY_DateAccessed},
        {L"System.FileAttributes", PKEY_FileAttributes},
        {L"System.ParsingPath", {kFmtShellDetails, 30}},
        {L"System.ItemType", {kFmtShellDetails, 11}},
        {L"System.NetworkLocation", {kFmtShellDetails, 4}},
        {L"System.StorageProviderState", {kFmtStorageProvider, 3}},
        {L"System.StorageProviderUIStatus", {kFmtStorageProvider, 2}},
        {L"System.Message.BccAddress", PKEY_Message_BccAddress},
        {L"System.Message.BccName", PKEY_Message_BccName},
        {L"System.Message.CcAddress", PKEY_Message_CcAddress},
        {L"System.Message.CcName", PKEY_Message_CcName},
        {L"System.ItemFolderPathDisplay", {kFmtFolderPath, 6}},
        {L"System.Message.FromAddress", PKEY_Message_FromAddress},
        {L"System.Message.FromName", PKEY_Message_FromName},
        {L"System.Message.Store", PKEY_Message_Store},
        {L"System.Message.ToAddress", PKEY_Message_ToAddress},
        {L"System.Message.ToName", PKEY_Message_ToName},
        {L"System.Message.DateSent", PKEY_Message_DateSent},
        {L"System.Message.DateReceived", PKEY_Message_DateReceived},
        {L"System.Message.AttachmentNames", PKEY_Message_AttachmentNames},
        {L"System.Title", PKEY_Title},
        {L"System.Subject", {kFmtSummary, 3}},
        {L"System.Author", PKEY_Author},
        {L"System.Keywords", PKEY_Keywords},
        {L"System.Comment", PKEY_Comment},
        {L"System.Document.LastAuthor", {kFmtSummary, 8}},
        {L"System.Document.DatePrinted", {kFmtSummary, 11}},
        {L"System.Document.DateCreated", {kFmtSummary, 12}},
        {L"System.Document.DateSaved", {kFmtSummary, 13}},
        {L"System.FileDescription", PKEY_FileDescription},
        {L"System.FileVersion", PKEY_FileVersion},
        {L"System.InternalName", {kFmtVersion, 5}},
        {L"System.Software.ProductName", {kFmtVersion, 7}},
        {L"System.Software.ProductVersion", {kFmtVersion, 8}},
        {L"System.ItemDate", {kFmtItemDate, 100}},
        {L"System.FileExtension", PKEY_FileExtension},
        {L"System.FileOwner", PKEY_FileOwner},
        {L"System.FreeSpace", PKEY_FreeSpace},
        {L"System.Capacity", PKEY_Capacity},
        {L"System.Volume.FileSystem", PKEY_Volume_FileSystem},
        {L"System.Message.HasAttachments", PKEY_Message_HasAttachments},
        {L"System.Message.ConversationID", PKEY_Message_ConversationID},
        {L"System.Link.TargetParsingPath", {kFmtLink, 2}},
        {L"System.Rating", PKEY_Rating},
        {L"System.Copyright", PKEY_Copyright},
        {L"System.Music.Composer", PKEY_Music_Composer},
        {L"System.Media.Publisher", PKEY_Media_Publisher},
        {L"System.Media.Duration", PKEY_Media_Duration},
        {L"System.Audio.EncodingBitrate", PKEY_Audio_EncodingBitrate},
        {L"System.Audio.SampleRate", {kFmtAudio, 5}},
        {L"System.Image.HorizontalSize", {kFmtImage, 3}},
        {L"System.Image.VerticalSize", {kFmtImage, 4}},
        {L"System.Image.HorizontalResolution", {kFmtImage, 5}},
        {L"System.Image.VerticalResolution", {kFmtImage, 6}},
        {L"System.Image.BitDepth", {kFmtImage, 7}},
        {L"System.Image.Dimensions", {kFmtImage, 13}},
        {L"System.Image.Compression", {kFmtPhoto, 259}},
        {L"System.Photo.CameraManufacturer", {kFmtPhoto, 271}},
        {L"System.Photo.CameraModel", {kFmtPhoto, 272}},
        {L"System.Photo.Orientation", {kFmtPhoto, 274}},
        {L"System.Photo.ExposureTime", {kFmtPhoto, 33434}},
        {L"System.Photo.FNumber", {kFmtPhoto, 33437}},
        {L"System.Photo.ExposureProgram", {kFmtPhoto, 34850}},
        {L"System.Photo.ISOSpeed", {kFmtPhoto, 34855}},
        {L"System.Photo.DateTaken", {kFmtPhoto, 36867}},
        {L"System.Photo.ShutterSpeed", {kFmtPhoto, 37377}},
        {L"System.Photo.Aperture", {kFmtPhoto, 37378}},
        {L"System.Photo.Flash", {kFmtPhoto, 37385}},
        {L"System.Photo.FocalLength", {kFmtPhoto, 37386}},
        {L"System.Photo.Event", {kFmtPhoto, 18248}},
        {L"System.Photo.OrientationText", {kFmtOrientationText, 100}},
        {L"System.Photo.EXIFVersion", {kFmtExifVersion, 100}},
        {L"System.Music.Artist", PKEY_Music_Artist},
        {L"System.Music.AlbumTitle", PKEY_Music_AlbumTitle},
        {L"System.Media.Year", PKEY_Media_Year},
        {L"System.Music.TrackNumber", PKEY_Music_TrackNumber},
        {L"System.Music.Genre", PKEY_Music_Genre},
        {L"System.Music.Lyrics", PKEY_Music_Lyrics},
        {L"System.Music.AlbumArtist", PKEY_Music_AlbumArtist},
        {L"System.Music.BeatsPerMinute", PKEY_Music_BeatsPerMinute},
        {L"System.Music.Mood", PKEY_Music_Mood},
};

} // namespace

// Compares in both directions. The loop looks up each catalogue row in the table, which finds
// wrong keys and undocumented rows; the count after the loop finds table rows that the catalogue
// lacks.
TEST(PropertyCatalogue, EveryRowHasThePlatformsDocumentedKey)
{
    // A set, so that a name the catalogue lists twice counts once and cannot make up for a missing
    // one.
    std::set<std::wstring> checked;
    for (const platform::PropertyDescriptionData& row : platform::PropertyCatalogue()) {
        // Names the row in each failure below. The characters are narrowed one by one, which keeps
        // the text intact as long as the names are plain ASCII.
        SCOPED_TRACE(std::string(row.CanonicalName.begin(), row.CanonicalName.end()));
        const DocumentedKey* documented = nullptr;
        // The name is compared by content and with its letter case, as a wide string against a
        // literal, so a difference in case counts as no match.
        for (const DocumentedKey& candidate : kDocumented)
            if (row.CanonicalName == candidate.name)
                documented = &candidate;
        // An assertion rather than an expectation: the next check reads through the pointer, so
        // the test has to stop here when the name was not found.
        ASSERT_NE(documented, nullptr) << "a row without a documented key";
        // Both halves of the key have to agree. The message prints the property identifiers alone,
        // so two equal numbers in a failure mean that the format identifiers differ.
        EXPECT_TRUE(IsEqualPropertyKey(row.Key, documented->key))
            << "pid " << row.Key.pid << ", documented " << documented->key.pid;
        // Reached also when the key was wrong, so a wrong key is reported once, above, and not a
        // second time as a missing row.
        checked.insert(row.CanonicalName);
    }
    // Each name in the set was found in the table, so equal sizes mean that none is left over; a
    // catalogue lacking one documented name gives a set one smaller than the table.
    EXPECT_EQ(checked.size(), std::size(kDocumented)) << "a documented key is missing from the catalogue";
}

// Follows one property through both places that know it: the shell's column definition must hold
// the same key as the catalogue, and the catalogue must lead from that key back to the name.
TEST(PropertyCatalogue, ImageCompressionIsThePhotoSetsKey)
{
    const navora::TShellColumnId compression = navora::TShellColumns::Image_Compression();
    EXPECT_TRUE(IsEqualGUID(compression.Column.fmtid, kFmtPhoto));
    EXPECT_EQ(compression.Column.pid, 259u);
    // The lookup in the other direction, from key to name. With kFmtImage in place of kFmtPhoto
    // this would be a different key, though the number stayed 259.
    EXPECT_EQ(platform::PropertyNameFromKey(PROPERTYKEY{kFmtPhoto, 259}), L"System.Image.Compression");
}
