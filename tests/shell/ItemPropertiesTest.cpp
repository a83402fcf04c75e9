// Property values of real items: files (checked against their find data and the shell's type names),
// folders, drives, This PC, shortcuts and images written by the test.
#include "classlib/Exceptions.h"
#include "platform/Pidl.h"
#include "platform/UniqueAny.h"
#include "platform/PropertySystem.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <cstdint>
#include <limits>
#include <string>

using navora::IItemIdListPtr;
using navora::TKivItemIdList;
using navora::TShellColumnId;
using navora::TShellColumns;
using navora::TShellPropertyValue;
using platform::ComPtr;

namespace {

// Asks the item for its formatter interface; the temporary pointer keeps that interface alive
// until the call has returned.
std::int64_t FormatInt64(const IItemIdListPtr& item, const TShellColumnId& column)
{
    return item.As<navora::IMetaDataFormatter>()->FormatInt64(column);
}

WIN32_FIND_DATAW FindData(const std::wstring& path)
{
    WIN32_FIND_DATAW data{};
    platform::UniqueFindHandle find(FindFirstFileW(path.c_str(), &data));
    // A missing file is recorded as a failure but does not stop the test; the caller then gets
    // zeroed data.
    EXPECT_TRUE(find);
    return data;
}

ULONGLONG Ticks(const FILETIME& time)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298, counted in units of 100 ns.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Writes an image of one even colour through the system's imaging component, which needs COM on
// the calling thread. The assertions return from this function alone, so the caller goes on after
// a failure and fails at its own checks.
void WritePng(const std::wstring& path, UINT width, UINT height)
{
    ComPtr<IWICImagingFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IWICImagingFactory, factory.PutVoid()));
    ComPtr<IWICStream> stream;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(stream.Put()));
    ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
    ComPtr<IWICBitmapEncoder> encoder;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put()));
    ASSERT_HRESULT_SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(frame.Put(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(frame->Initialize(nullptr));
    ASSERT_HRESULT_SUCCEEDED(frame->SetSize(width, height));
    // The call may replace the format with the nearest one the encoder supports, hence a variable
    // and not the constant. The buffer below is laid out for four bytes per pixel.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&format));
    // For 17 x 9 pixels this is 612 bytes, in 9 rows of 17 x 4 = 68 bytes each.
    std::string pixels(width * height * 4, '\x7F');
    ASSERT_HRESULT_SUCCEEDED(frame->WritePixels(height, width * 4, static_cast<UINT>(pixels.size()),
                                                reinterpret_cast<BYTE*>(pixels.data())));
    // The frame has to be committed before the encoder, which then completes the file.
    ASSERT_HRESULT_SUCCEEDED(frame->Commit());
    ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
}

std::wstring TypeNameOf(const std::wstring& path)
{
    // The structure starts zeroed, so a failed call gives an empty name and not random text.
    SHFILEINFOW info{};
    SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_TYPENAME);
    return info.szTypeName;
}

} // namespace

TEST(ItemProperties, FileValuesMatchFindDataAndTheShellTypeName)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"report.txt", std::string(12345, 'x')).wstring();
    WIN32_FIND_DATAW data = FindData(file);
    IItemIdListPtr item = TKivItemIdList::Create(file);

    TShellPropertyValue size = item->GetPropertyValue(TShellColumns::Size());
    // The type is asserted before the value is read, because the value sits in a union and another
    // type would make the next line read the wrong member.
    ASSERT_EQ(size.Type(), VT_UI8);
    EXPECT_EQ(size.PropVariant().uhVal.QuadPart, 12345u);
    for (auto [column, expected] : {std::pair{TShellColumns::WriteTime(), data.ftLastWriteTime},
                                    std::pair{TShellColumns::CreateTime(), data.ftCreationTime},
                                    std::pair{TShellColumns::AccessTime(), data.ftLastAccessTime}}) {
        TShellPropertyValue time = item->GetPropertyValue(column);
        ASSERT_EQ(time.Type(), VT_FILETIME);
        EXPECT_EQ(Ticks(time.PropVariant().filetime), Ticks(expected));
    }
    TShellPropertyValue attributes = item->GetPropertyValue(TShellColumns::Attributes());
    // The comparison is limited to the low 16 bits of both values; differences above them don't
    // count.
    EXPECT_EQ(attributes.PropVariant().ulVal & 0xFFFF, data.dwFileAttributes & 0xFFFF);
    EXPECT_EQ(item->GetPropertyValue(TShellColumns::StorageType()).ToString(), TypeNameOf(file));
    EXPECT_EQ(item->GetPropertyValue(TShellColumns::FileExtension()).ToString(), L".txt");
    EXPECT_EQ(item->GetPropertyValue(TShellColumns::Name()).ToString(),
              item->DisplayName(navora::TItemIdListDisplayNameFormat::dnfInFolder));
    EXPECT_TRUE(item->GetPropertyValue(TShellColumns::Title()).IsEmpty());
    EXPECT_TRUE(item->GetPropertyValue(TShellColumns::Invalid()).IsEmpty());

    EXPECT_EQ(FormatInt64(item, TShellColumns::Size()), 12345);
    // A column without a value gives the smallest 64-bit number, which keeps "no value" apart from
    // a real zero.
    EXPECT_EQ(FormatInt64(item, TShellColumns::Title()), std::numeric_limits<std::int64_t>::min());

    IItemIdListPtr folder = TKivItemIdList::Create(temp.Str());
    // A folder has no size of its own, and the value is empty, not zero; its write time is still
    // answered.
    EXPECT_TRUE(folder->GetPropertyValue(TShellColumns::Size()).IsEmpty());
    EXPECT_EQ(folder->GetPropertyValue(TShellColumns::WriteTime()).Type(), VT_FILETIME);
}

TEST(ItemProperties, ShellInformationTextsAreThoseTheFolderShows)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"data.bin", std::string(12595, 'x')).wstring();
    IItemIdListPtr item = TKivItemIdList::Create(file);

    wchar_t kb[64]{};
    // 12595 is 12 x 1024 + 307, so the rounding to KB shows. The expected text comes from the
    // system, as its digits and separators follow the user's settings.
    StrFormatKBSizeW(12595, kb, 64);
    EXPECT_EQ(item->GetShellInformation({TShellColumns::Size()}, true), kb); // sizes always in KB
    EXPECT_EQ(item.As<navora::IMetaDataFormatter>()->FormatText(TShellColumns::Size()), kb);

    // The date as the folder's own Modified column shows it.
    ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD child = nullptr;
    // The child pointer points into the item's own ID list; it is not freed here and is good as
    // long as item lives.
    ASSERT_HRESULT_SUCCEEDED(SHBindToParent(item->WindowsPointer(), IID_IShellFolder, parent.PutVoid(), &child));
    ComPtr<IShellFolder2> parent2 = parent.As<IShellFolder2>();
    ASSERT_TRUE(parent2);
    std::wstring folderDate;
    for (UINT column = 0;; ++column) {
        SHCOLUMNID key{};
        // Columns have no count to ask for: the numbers are tried upwards until the folder refuses
        // one.
        if (FAILED(parent2->MapColumnToSCID(column, &key)))
            break;
        if (TShellColumnId(key) != TShellColumns::WriteTime())
            continue;
        SHELLDETAILS details{};
        ASSERT_HRESULT_SUCCEEDED(parent2->GetDetailsOf(child, column, &details));
        folderDate = platform::StrRetToString(details.str, child);
    }
    // Without this, a folder that lacks the column would leave an empty text as the expected date.
    ASSERT_FALSE(folderDate.empty());
    std::wstring date = item->GetShellInformation({TShellColumns::WriteTime()}, true);
    EXPECT_EQ(date, folderDate);

    // First only: the first non-empty text; all: the non-empty texts joined with CR LF.
    std::vector<TShellColumnId> columns{TShellColumns::Title(), TShellColumns::Size(), TShellColumns::WriteTime()};
    // The title of this file is empty and is passed over, so the first text is the size. The full
    // list below likewise has no blank line for the title.
    EXPECT_EQ(item->GetShellInformation(columns, true), kb);
    EXPECT_EQ(item->GetShellInformation(columns, false), std::wstring(kb) + L"\r\n" + date);
    EXPECT_EQ(item->GetShellInformation({}, false), L"");
}

TEST(ItemProperties, DrivesAnswerTheirSpaceAndThisPcHasNoFileValues)
{
    IItemIdListPtr drive = TKivItemIdList::Create(L"C:\\");
    // The call gives the space open to the current user and the free space of the whole drive; the
    // second is the one compared.
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &available, &total, &free));
    TShellPropertyValue freeValue = drive->GetPropertyValue(TShellColumns::FreeSize());
    TShellPropertyValue totalValue = drive->GetPropertyValue(TShellColumns::FullCapacity());
    ASSERT_EQ(totalValue.Type(), VT_UI8);
    EXPECT_EQ(totalValue.PropVariant().uhVal.QuadPart, total.QuadPart);
    ASSERT_EQ(freeValue.Type(), VT_UI8);
    // Free space moves while other programs write; the same order of magnitude is enough.
    EXPECT_NEAR(static_cast<double>(freeValue.PropVariant().uhVal.QuadPart), static_cast<double>(free.QuadPart),
                static_cast<double>(total.QuadPart) / 100);
    EXPECT_FALSE(drive->GetPropertyValue(TShellColumns::FileSystem()).ToString().empty());

    IItemIdListPtr thisPc = TKivItemIdList::CreateForSpecialFolder(navora::TKivShellFolder::SF_DRIVES);
    EXPECT_TRUE(thisPc->GetPropertyValue(TShellColumns::Size()).IsEmpty());
    EXPECT_TRUE(thisPc->GetPropertyValue(TShellColumns::FreeSize()).IsEmpty());
    EXPECT_EQ(thisPc->GetPropertyValue(TShellColumns::Name()).ToString(),
              thisPc->DisplayName(navora::TItemIdListDisplayNameFormat::dnfInFolder));
}

TEST(ItemProperties, ImagesAnswerTheirDimensions)
{
    testsupport::TempFolder temp;
    struct Image {
        const wchar_t* name;
        UINT width, height;
    } images[] = {{L"wide.png", 17, 9}, {L"tall.png", 3, 40}, {L"square.png", 1, 1}};
    for (const Image& image : images) {
        std::wstring path = (temp.Path() / image.name).wstring();
        WritePng(path, image.width, image.height);
        IItemIdListPtr item = TKivItemIdList::Create(path);
        EXPECT_EQ(FormatInt64(item, TShellColumns::Image_HorizontalSize()), image.width);
        EXPECT_EQ(FormatInt64(item, TShellColumns::Image_VerticalSize()), image.height);
        std::wstring dimensions = item->GetPropertyValue(TShellColumns::Image_Dimensions()).ToString();
        // The text is searched for both numbers and not compared whole, since the characters
        // around them are up to the system.
        EXPECT_NE(dimensions.find(std::to_wstring(image.width)), std::wstring::npos);
        EXPECT_NE(dimensions.find(std::to_wstring(image.height)), std::wstring::npos);
    }
    // A file that is no image has no dimensions.
    std::wstring text = temp.MakeFile(L"fake.png", "not an image").wstring();
    EXPECT_TRUE(TKivItemIdList::Create(text)->GetPropertyValue(TShellColumns::Image_HorizontalSize()).IsEmpty());
}

TEST(ItemProperties, ShortcutsAnswerTheirTarget)
{
    testsupport::TempFolder temp;
    std::wstring target = temp.MakeFile(L"target.txt", "x").wstring();
    std::wstring link = (temp.Path() / L"target.lnk").wstring();
    ComPtr<IShellLinkW> shellLink;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shellLink.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(shellLink->SetPath(target.c_str()));
    // The same object is asked for its file interface, so the path set above is what gets saved.
    ASSERT_HRESULT_SUCCEEDED(shellLink.As<IPersistFile>()->Save(link.c_str(), TRUE));

    EXPECT_EQ(TKivItemIdList::Create(link)->GetPropertyValue(TShellColumns::ShortcutTarget()).ToString(), target);
    // The target is an ordinary file, for which the value is empty instead of being its own path.
    EXPECT_TRUE(TKivItemIdList::Create(target)->GetPropertyValue(TShellColumns::ShortcutTarget()).IsEmpty());
}

TEST(ItemProperties, SetPropertyValueWritesLocalDatesAsUtc)
{
    testsupport::TempFolder temp;
    std::wstring file = temp.MakeFile(L"dated.txt", "x").wstring();
    IItemIdListPtr item = TKivItemIdList::Create(file);

    // The third field is the day of the week, so this reads as 4 March 2021, 05:06:07.
    SYSTEMTIME local{2021, 3, 0, 4, 5, 6, 7, 0};
    double localDate = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&local, &localDate));
    platform::OwnedVariant date;
    date.Value().vt = VT_DATE;
    // This date type is a count of days in a double and carries no time zone, so the property has
    // to treat it as local time.
    date.Value().date = localDate;
    item->SetPropertyValue(TShellColumns::WriteTime(), TShellPropertyValue::FromOleVariant(date.Value()));

    SYSTEMTIME utc{};
    FILETIME expected{};
    // Null stands for the time zone the system is set to. The expected value thus follows the
    // machine, and the offset is the one valid on that day in March.
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &expected));
    // File times count 100 ns units, so dividing by 10000000 leaves whole seconds. Smaller
    // differences, as the conversion through a double can cause, are dropped.
    EXPECT_EQ(Ticks(FindData(file).ftLastWriteTime) / 10000000, Ticks(expected) / 10000000);

    // A property that cannot be written raises with the system's code.
    EXPECT_THROW(item->SetPropertyValue(TShellColumns::Title(), TShellPropertyValue::CreateNull()), navora::ENavoraError);
}
