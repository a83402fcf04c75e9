// The view-settings stores on real folders: the bag stores against the registry bag (the platform's where
// it has one), the stream layouts against bytes written here, and the in-memory stores' rules.
#include "listview/Kiv.Shell.ViewSettings.h"

#include "classlib/Exceptions.h"
#include "platform/Guids.h"
#include "platform/UniqueAny.h"
#include "platform/ViewStateBagStandIn.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <cstring>
#include <filesystem>
#include <vector>

using namespace navora;

namespace {

// A name no other test uses, so tests sharing the registry do not meet.
std::wstring UniqueBagName(const char* pTest)
{
    // The process id separates test programs running at the same time, the counter the calls
    // within one. "StandIn" as first call in process 4711 gives NavoraTest.StandIn.4711.1.
    static int counter = 0;
    return L"NavoraTest." + std::wstring(pTest, pTest + std::strlen(pTest)) + L"." +
           std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++counter);
}

// Reduces columns to their keys, so that order and choice can be compared without widths and
// titles.
std::vector<TShellColumnId> Keys(const std::vector<TColumnInfo>& pColumns)
{
    std::vector<TShellColumnId> keys;
    for (const auto& c : pColumns)
        keys.push_back(c.fShellColumn);
    return keys;
}

// Makes a column from the given values alone, without a folder to describe it.
TColumnInfo Column(int pShellIndex, const TShellColumnId& pKey, int pWidth)
{
    TColumnInfo info = TColumnInfo::Create(pShellIndex, pKey);
    info.fWidth = pWidth;
    return info;
}

// Appends the value's bytes in memory order, which is low byte first on Windows. The argument's
// type sets the field's width: 180u and -1 each take four bytes.
template <class T>
void Put(std::vector<BYTE>& pBytes, T pValue)
{
    const auto* p = reinterpret_cast<const BYTE*>(&pValue);
    pBytes.insert(pBytes.end(), p, p + sizeof(T));
}

// Writes the 20 bytes of a key; the caller adds four bytes of width or direction to complete a
// 24-byte record.
void PutKey(std::vector<BYTE>& pBytes, const TShellColumnId& pKey)
{
    Put(pBytes, pKey.Key().fmtid);
    Put(pBytes, static_cast<std::uint32_t>(pKey.Key().pid));
}

// The header is written out here by hand instead of through the encoder, so a change of the stored
// layout shows up as a failure. It is 24 bytes long with the count as fifth field; pCount may
// disagree with the records that follow.
std::vector<BYTE> ColInfoHeader(std::uint32_t pCount)
{
    std::vector<BYTE> bytes;
    for (std::uint32_t v : {0xFDDFDFFDu, 16u, 0u, 0u, pCount, 24u})
        Put(bytes, v);
    return bytes;
}

// Writes raw bytes as a stream value into a bag.
void WriteRawStream(IPropertyBag* pBag, const wchar_t* pKey, const std::vector<BYTE>& pBytes)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    // The stream gets its own copy of the bytes, and clearing the variant releases the reference
    // held here.
    value.punkVal = SHCreateMemStream(pBytes.data(), static_cast<UINT>(pBytes.size()));
    ASSERT_HRESULT_SUCCEEDED(pBag->Write(pKey, &value));
    VariantClear(&value);
}

// Reads a stream value to its end. A value that is missing or of another type gives an empty
// vector, the same as an empty stream.
std::vector<BYTE> ReadRawStream(IPropertyBag* pBag, const wchar_t* pKey)
{
    VARIANT value;
    VariantInit(&value);
    // The type set before Read tells the bag which type the caller wants.
    value.vt = VT_UNKNOWN;
    std::vector<BYTE> bytes;
    if (FAILED(pBag->Read(pKey, &value, nullptr)))
        return bytes;
    platform::ComPtr<IStream> stream;
    // The query takes a reference of its own, so the variant can be cleared before the stream is
    // read.
    value.punkVal->QueryInterface(IID_IStream, stream.PutVoid());
    VariantClear(&value);
    BYTE buffer[512];
    ULONG read = 0;
    // The end of a stream is not reported as a failure, so the loop must also stop when no bytes
    // arrive.
    while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return bytes;
}

// Gives each test a fresh folder and a bag name of its own. View state is kept in the registry and
// outlives the temporary folder, so TearDown has to delete it separately.
class ViewSettingsBag : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TKivItemIdList::Create(temp.MakeFolder(L"plain").wstring());
        ASSERT_FALSE(folder->IsInvalid());
        name = UniqueBagName(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The test's bags leave the registry: its folders' keys and the defaults bags of its name.
    void TearDown() override
    {
        // Bags of a folder are found by its id list, so the paths are worked out while the folders
        // still exist; the temp member is destroyed only after TearDown.
        const DWORD folderFlags = SHGVSPB_PERUSER | SHGVSPB_PERFOLDER;
        std::vector<std::wstring> keys = {platform::ViewStateBagKeyPath(folder->WindowsPointer(), {}, folderFlags),
                                          platform::ViewStateBagKeyPath(nullptr, name, SHGVSPB_PERUSER | SHGVSPB_ALLFOLDERS),
                                          platform::ViewStateBagKeyPath(nullptr, name, SHGVSPB_ALLUSERS | SHGVSPB_ALLFOLDERS)};
        // Only some tests create these folders, so each is looked for before an id list is made of
        // it.
        for (const wchar_t* relative : {L"other", L"packed.zip"})
            if (std::filesystem::exists(temp.Path() / relative))
                keys.push_back(platform::ViewStateBagKeyPath(
                    TKivItemIdList::Create((temp.Path() / relative).wstring())->WindowsPointer(), {}, folderFlags));
        // GetTempPathW returns 0 when it fails and the needed length when the buffer is too small;
        // both are left out.
        wchar_t tempPath[MAX_PATH + 1]{};
        // The system's temp folder belongs to others too, so only the bag of this test's name is
        // removed there, not the folder's whole key as above.
        if (DWORD length = GetTempPathW(MAX_PATH + 1, tempPath); length > 0 && length <= MAX_PATH)
            keys.push_back(platform::ViewStateBagKeyPath(TKivItemIdList::Create(tempPath)->WindowsPointer(), name, folderFlags));
        // Results are ignored because most tests create only some of these keys.
        for (const std::wstring& key : keys)
            RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
    // The bag the store reads and writes for the folder (the Generic template's).
    platform::ComPtr<IPropertyBag> TemplateBag()
    {
        // Opens the bag independently of the store, so that a test sees what was really stored and
        // can plant values of its own.
        platform::ComPtr<IPropertyBag> bag;
        // The store keeps a template's values one level below the bag name, under the id of the
        // folder type.
        std::wstring bagName = name + L"\\" + platform::GuidToString(FolderTypeIdOf(TKivPropertyBagViewTemplate::Generic));
        EXPECT_HRESULT_SUCCEEDED(platform::GetViewStatePropertyBag(folder->WindowsPointer(), bagName,
                                                                   SHGVSPB_PERUSER | SHGVSPB_PERFOLDER, bag));
        return bag;
    }
    // The folder's columns in their own order, with nothing stored taking part. The bag store puts
    // Name first when it falls back, so some tests move it before comparing.
    std::vector<TColumnInfo> Defaults()
    {
        auto base = platform::MakeCom<TKivBaseViewSettings, IKivViewSettings>();
        base->Open(folder.Get(), {});
        return base->ReadColumnInfo();
    }

    testsupport::TempFolder temp;
    IItemIdListPtr folder;
    std::wstring name;
};

} // namespace

// A header of 24 bytes and three records of 24 bytes make 24 + 3 * 24 = 96.
TEST(ViewSettingsStreams, ThreeColumnsMakeTheNinetySixByteColInfoStream)
{
    // The shell indexes 0, 1 and 3 do not appear in the expected bytes: a record holds only key
    // and width.
    std::vector<TColumnInfo> columns = {Column(0, TShellColumns::Name(), 180), Column(1, TShellColumns::Size(), 96),
                                        Column(3, TShellColumns::WriteTime(), -5)};
    std::vector<BYTE> expected = ColInfoHeader(3);
    PutKey(expected, TShellColumns::Name());
    Put(expected, 180u);
    PutKey(expected, TShellColumns::Size());
    Put(expected, 96u);
    PutKey(expected, TShellColumns::WriteTime());
    Put(expected, 0xFFFFFFFBu); // the width's bits as they are
    std::vector<BYTE> bytes = TKivViewSettingsPropertyBag::EncodeColumnInfo(columns);
    EXPECT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes, expected);
}

// One sort takes 4 bytes of count and 24 of record, 28 in all.
TEST(ViewSettingsStreams, SortStreamHoldsCountOneAndOneRecord)
{
    std::vector<BYTE> expected;
    Put(expected, 1u);
    PutKey(expected, TShellColumns::Size());
    Put(expected, -1);
    EXPECT_EQ(TKivViewSettingsPropertyBag::EncodeSort(MakeSortColumn(TShellColumns::Size(), -1)), expected);

    // Reading takes the first of all announced records, and nothing when one of them is missing.
    std::vector<BYTE> two;
    // This stream is 4 + 2 * 24 = 52 bytes long, and the cases below read beginnings of it.
    Put(two, 2u);
    PutKey(two, TShellColumns::Size());
    Put(two, -1);
    PutKey(two, TShellColumns::Name());
    Put(two, 1);
    // 52 bytes are complete and 51 lack the last byte of the second record. 28 hold the first
    // record whole but not the second that the count announces. 3 are too few for the count, and 0
    // is an empty stream.
    struct Case {
        size_t length;
        bool readable;
    } cases[] = {{two.size(), true}, {two.size() - 1, false}, {4 + 24, false}, {3, false}, {0, false}};
    for (const Case& c : cases) {
        // Adopt takes over the reference that the creating call returns, so the stream is released
        // once, at the end of each round.
        platform::ComPtr<IStream> stream =
            platform::ComPtr<IStream>::Adopt(SHCreateMemStream(two.data(), static_cast<UINT>(c.length)));
        SORTCOLUMN sort{};
        EXPECT_EQ(TKivViewSettingsPropertyBag::DecodeSort(stream.Get(), sort), c.readable) << c.length;
        if (c.readable) {
            EXPECT_EQ(TShellColumnId(sort.propkey), TShellColumns::Size());
            EXPECT_EQ(sort.direction, -1);
        }
    }
}

// Tests the registry bag directly, without the choice between it and the platform's own, so it
// runs the same on every system.
TEST(ViewSettingsStandIn, KeepsValueTypesAndReportsMissingAndMismatchedValues)
{
    platform::ComPtr<IPropertyBag> bag;
    std::wstring key = std::wstring(platform::kViewStateRootKey) + L"\\Test\\" + UniqueBagName("StandIn");
    ASSERT_HRESULT_SUCCEEDED(platform::CreateRegistryPropertyBag(key, bag));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = -7;
    ASSERT_HRESULT_SUCCEEDED(bag->Write(L"Int", &v));
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    ASSERT_HRESULT_SUCCEEDED(bag->Write(L"Bool", &v));
    WriteRawStream(bag.Get(), L"Stream", {1, 2, 3});

    platform::UniqueRegKey raw;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, raw.Put()), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no data buffer the query returns only type and size, which is all that is compared.
    RegQueryValueExW(raw.Get(), L"Int", nullptr, &type, nullptr, &size);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    RegQueryValueExW(raw.Get(), L"Bool", nullptr, &type, nullptr, &size);
    // A boolean is stored with the same registry type as an integer. What comes back is decided by
    // the type the reader asks for, as the reads below show.
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    RegQueryValueExW(raw.Get(), L"Stream", nullptr, &type, nullptr, &size);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 3u);

    VariantInit(&v);
    v.vt = VT_I4;
    ASSERT_HRESULT_SUCCEEDED(bag->Read(L"Int", &v, nullptr));
    EXPECT_EQ(v.lVal, -7);
    v.vt = VT_BOOL;
    ASSERT_HRESULT_SUCCEEDED(bag->Read(L"Bool", &v, nullptr));
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    EXPECT_EQ(ReadRawStream(bag.Get(), L"Stream"), (std::vector<BYTE>{1, 2, 3}));
    v.vt = VT_UNKNOWN;
    // A value of the wrong type and a missing value give different errors, so a caller can tell
    // them apart.
    EXPECT_EQ(bag->Read(L"Int", &v, nullptr), DISP_E_TYPEMISMATCH);
    v.vt = VT_I4;
    EXPECT_EQ(bag->Read(L"Stream", &v, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bag->Read(L"Missing", &v, nullptr), E_INVALIDARG);
    // Windows removes a key only when its last handle is closed, so the bag and the raw handle go
    // first.
    bag.Reset();
    raw.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(ViewSettingsMoveNameFirst, MovesNameToTheFrontOnlyWhenPresent)
{
    // The shell index serves as a label that makes the order easy to compare.
    auto idx = [](const std::vector<TColumnInfo>& cs) {
        std::vector<int> r;
        for (const auto& c : cs)
            r.push_back(c.fShellIndex);
        return r;
    };
    // In each pair the first list goes in and the second must come out. 2, 3, 0, 1 becomes 0, 2,
    // 3, 1 with the others in order. A list without 0 and an empty one stay as they are. Of two
    // columns with index 0 only the first moves: 4, 0, 0 becomes 0, 4, 0.
    struct Case {
        std::vector<int> in, out;
    } cases[] = {{{2, 3, 0, 1}, {0, 2, 3, 1}}, {{2, 3, 1}, {2, 3, 1}}, {{0, 1}, {0, 1}}, {{}, {}}, {{4, 0, 0}, {0, 4, 0}}};
    for (const Case& c : cases) {
        std::vector<TColumnInfo> columns;
        // The columns get an empty key, so Name can be recognised here only by its shell index 0.
        for (int i : c.in)
            columns.push_back(TColumnInfo::Create(i, {}));
        MoveNameColumnFirst(columns);
        EXPECT_EQ(idx(columns), c.out);
    }
}

// The sort lives in the store object and not with a folder, while written columns are dropped.
TEST(ViewSettingsNoPersist, KeepsOnlyTheSortAndGivesTheDefaults)
{
    testsupport::TempFolder temp;
    auto folder = TKivItemIdList::Create(temp.Str());
    auto store = platform::MakeCom<TNoPersistViewSettings, IKivViewSettings>();
    EXPECT_FALSE(store->Open(nullptr, {}));
    ASSERT_TRUE(store->Open(folder.Get(), {}));
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Name());
    EXPECT_EQ(store->GetSortDirection(), 1);
    store->SetSortedBy(TShellColumns::Size());
    // Direction 255 is the byte 0xFF, which read as a signed byte is -1, and it comes back as -1.
    // The values 0 and 2 are refused below.
    store->SetSortDirection(255);
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Size());
    EXPECT_EQ(store->GetSortDirection(), -1);
    EXPECT_EQ(store->GetSortColumns().direction, -1);
    EXPECT_THROW(store->SetSortDirection(0), classlib::EArgumentException);
    EXPECT_THROW(store->SetSortDirection(2), classlib::EArgumentException);
    // A sort already set survives the next Open; columns are always the folder's defaults.
    store->WriteColumnInfo({Column(1, TShellColumns::Size(), 50)});
    // Opening again must neither reset the sort to Name nor bring back the single column just
    // written.
    ASSERT_TRUE(store->Open(folder.Get(), {}));
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Size());
    std::vector<TColumnInfo> columns = store->ReadColumnInfo();
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front().fShellColumn, TShellColumns::Name());
    EXPECT_EQ(store->GetViewMode(), kViewModeAutomatic);
    EXPECT_EQ(store->GetFolderFlags(), 0);
    EXPECT_FALSE(store->GetGroupBy().IsValid());
}

// One store object moves between the folders, so what it shares it keeps in memory by kind of
// folder, not by path.
TEST(ViewSettingsPerSpecialFolder, FoldersOfOneKindShareColumnsAndZipFoldersTheirOwnSort)
{
    testsupport::TempFolder temp;
    auto first = TKivItemIdList::Create(temp.MakeFolder(L"a").wstring());
    auto second = TKivItemIdList::Create(temp.MakeFolder(L"b").wstring());
    // An ordinary directory with this name is enough to count as a ZIP folder, and the capitals
    // show that the case of the extension does not matter.
    auto zip = TKivItemIdList::Create(temp.MakeFolder(L"archive.ZIP").wstring());
    ASSERT_EQ(first->SpecialFolder(), TKivShellFolder::SF_FILESYSTEMFOLDER);
    auto store = platform::MakeCom<TPerSpecialFolderViewSettings, IKivViewSettings>();

    ASSERT_TRUE(store->Open(first.Get(), {}));
    std::vector<TColumnInfo> defaults = store->ReadColumnInfo();
    ASSERT_GE(defaults.size(), 2u);
    // Name in third place comes back first, the former first two after it.
    std::vector<TColumnInfo> stored = {Column(1, TShellColumns::Size(), 70), Column(2, TShellColumns::StorageType(), 80),
                                       Column(0, TShellColumns::Name(), 200)};
    // Written while the first folder is open, and expected below for the second, which is of the
    // same kind.
    store->WriteColumnInfo(stored);
    store->SetSortedBy(TShellColumns::Size());
    store->SetSortDirection(255);

    ASSERT_TRUE(store->Open(second.Get(), {}));
    std::vector<TColumnInfo> read = store->ReadColumnInfo();
    EXPECT_EQ(Keys(read), (std::vector<TShellColumnId>{TShellColumns::Name(), TShellColumns::Size(), TShellColumns::StorageType()}));
    // The width moves along with its column: Size was stored first with 70 and is now second.
    EXPECT_EQ(read[1].fWidth, 70);
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Size());

    // The ZIP folder: default columns every time and a sort of its own.
    ASSERT_TRUE(store->Open(zip.Get(), {}));
    EXPECT_TRUE(IsZipFolder(zip.Get()));
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Name());
    // This sort must stay with the ZIP folders, while the columns written next must have no
    // effect.
    store->SetSortedBy(TShellColumns::WriteTime());
    store->WriteColumnInfo({Column(1, TShellColumns::Size(), 10)});
    EXPECT_EQ(Keys(store->ReadColumnInfo()), Keys(defaults));
    // Going back and forth shows that the two sorts are kept side by side and that neither Open
    // overwrites the other.
    ASSERT_TRUE(store->Open(first.Get(), {}));
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Size());
    ASSERT_TRUE(store->Open(zip.Get(), {}));
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::WriteTime());
}

TEST_F(ViewSettingsBag, ReadsDefaultsWhenNothingIsStoredAndWritesTheSortOnOpen)
{
    // False gives each folder a bag of its own; the tests that pass true share one among ordinary
    // folders.
    auto store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    EXPECT_FALSE(store->Open(nullptr, name));
    ASSERT_TRUE(store->Open(folder.Get(), name));
    EXPECT_EQ(store->GetFolderFlags(), 0);
    EXPECT_FALSE(store->GetGroupBy().IsValid());
    EXPECT_FALSE(store->GetGroupByDirection());
    EXPECT_FALSE(store->GetGroupView());
    EXPECT_EQ(store->GetViewIconSize(), 0);
    EXPECT_EQ(store->GetViewMode(), kViewModeDetails);
    EXPECT_EQ(store->GetSortedBy(), TShellColumns::Name());
    EXPECT_EQ(store->GetSortDirection(), 1);
    // With nothing stored the bag store gives the folder's defaults but with Name in front, so the
    // comparison list gets the same move.
    std::vector<TColumnInfo> defaults = Defaults();
    MoveNameColumnFirst(defaults);
    EXPECT_EQ(Keys(store->ReadColumnInfo()), Keys(defaults));

    // Step 5 wrote the sort stream into the template's bag: count 1, Name, ascending.
    EXPECT_EQ(ReadRawStream(TemplateBag().Get(), L"Sort"), TKivViewSettingsPropertyBag::EncodeSort(NameAscending()));
    // And the sniffed folder type into the folder's own bag.
    platform::ComPtr<IPropertyBag> folderBag;
    // The folder's own bag has the plain name, without the folder type's id that TemplateBag adds.
    ASSERT_HRESULT_SUCCEEDED(platform::GetViewStatePropertyBag(folder->WindowsPointer(), name,
                                                               SHGVSPB_PERUSER | SHGVSPB_PERFOLDER, folderBag));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    ASSERT_HRESULT_SUCCEEDED(folderBag->Read(L"SniffedFolderType", &v, nullptr));
    EXPECT_STREQ(v.bstrVal, L"Generic");
    VariantClear(&v);
}

// Checks both sides of each setter: the raw value under its registry name and type, and the value
// as a getter returns it, from this store and from a second one.
TEST_F(ViewSettingsBag, SettersWriteTheKeysWithTheirTypesAndReadBack)
{
    auto store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    // Before the first Open there is no bag to write to, so setters must throw instead of losing
    // the value.
    EXPECT_THROW(store->SetFolderFlags(1), classlib::EInvalidOpException);
    EXPECT_THROW(store->SetViewMode(1), classlib::EInvalidOpException);
    ASSERT_TRUE(store->Open(folder.Get(), name));
    store->SetFolderFlags(0x41);
    store->SetGroupBy(TShellColumns::Size());
    store->SetGroupByDirection(true);
    store->SetGroupView(true);
    store->SetViewIconSize(48);
    store->SetSortColumns(MakeSortColumn(TShellColumns::WriteTime(), -1));

    // Every view-mode index writes the shell's mode, view and logical mode, and reads back as itself.
    const int modes[] = {1, 2, 3, 4, 5, 6, 8, -1};
    // This array, the one above and the one below are read by the same view-mode index: index 0
    // must write mode 1 and logical mode 3 and read back as 0.
    const int logical[] = {3, 3, 4, 1, -1, 2, 5, -1};
    const BYTE readBack[] = {0, 1, 2, 3, 4, 5, 6, 3}; // -1 (automatic) is outside the stored range: details
    // Opened once and used throughout, which also shows that the store's writes are visible
    // through another bag object at once.
    auto bag = TemplateBag();
    for (BYTE index = 0; index < 8; ++index) {
        store->SetViewMode(index);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        ASSERT_HRESULT_SUCCEEDED(bag->Read(L"Mode", &v, nullptr));
        EXPECT_EQ(v.lVal, modes[index]);
        ASSERT_HRESULT_SUCCEEDED(bag->Read(L"LogicalViewMode", &v, nullptr));
        EXPECT_EQ(v.lVal, logical[index]);
        // The variant held an integer, which needs no clearing, so it can be reused to ask for a
        // string.
        v.vt = VT_BSTR;
        ASSERT_HRESULT_SUCCEEDED(bag->Read(L"Vid", &v, nullptr));
        // Each index must write a view id that parses as a GUID; two of them are compared exactly
        // below.
        EXPECT_EQ(platform::GuidFromString(v.bstrVal).has_value(), true);
        if (index == 3) {
            EXPECT_STREQ(v.bstrVal, L"{137E7700-3573-11CF-AE69-08002B2E1262}");
        }
        // The last index, automatic, names no particular view, so its id is all zeros and both
        // mode values are -1.
        if (index == 7) {
            EXPECT_STREQ(v.bstrVal, L"{00000000-0000-0000-0000-000000000000}");
        }
        VariantClear(&v);
        EXPECT_EQ(store->GetViewMode(), readBack[index]);
    }
    // The table has eight entries, so 8 is the first index outside it.
    EXPECT_THROW(store->SetViewMode(8), classlib::EArgumentException);

    // A second store on the same folder reads what the first wrote.
    auto again = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    // A new object has nothing in memory, so what it returns must come from the stored bag.
    ASSERT_TRUE(again->Open(folder.Get(), name));
    EXPECT_EQ(again->GetFolderFlags(), 0x41);
    EXPECT_EQ(again->GetGroupBy(), TShellColumns::Size());
    EXPECT_TRUE(again->GetGroupByDirection());
    EXPECT_TRUE(again->GetGroupView());
    EXPECT_EQ(again->GetViewIconSize(), 48);
    EXPECT_EQ(again->GetSortedBy(), TShellColumns::WriteTime());
    EXPECT_EQ(again->GetSortDirection(), -1);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    ASSERT_HRESULT_SUCCEEDED(bag->Read(L"GroupByKey:FMTID", &v, nullptr));
    EXPECT_STREQ(v.bstrVal, L"{B725F130-47EF-101A-A5F1-02608C9EEBAC}");
    VariantClear(&v);
}

// Goes from a list written by the store itself to streams written past it, which can hold orders
// and counts that the store would not write.
TEST_F(ViewSettingsBag, ColumnsComeFromTheStoredStream)
{
    auto store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    ASSERT_TRUE(store->Open(folder.Get(), name));
    std::vector<TColumnInfo> defaults = Defaults();
    ASSERT_GE(defaults.size(), 3u);
    auto bag = TemplateBag();

    // Written through the store: the stream as laid out, read back with the stored widths.
    std::vector<TColumnInfo> shown = {Column(0, TShellColumns::Name(), 210), Column(1, TShellColumns::Size(), 61)};
    store->WriteColumnInfo(shown);
    EXPECT_EQ(ReadRawStream(bag.Get(), L"ColInfo"), TKivViewSettingsPropertyBag::EncodeColumnInfo(shown));
    std::vector<TColumnInfo> read = store->ReadColumnInfo();
    ASSERT_EQ(Keys(read), Keys(shown));
    EXPECT_EQ(read[0].fWidth, 210);
    EXPECT_EQ(read[1].fWidth, 61);
    // The stream holds no shell index, so reading has to find it again from the key.
    EXPECT_EQ(read[1].fShellIndex, 1);
    EXPECT_FALSE(read[1].fTitle.empty()); // the provider's description

    // Name in third place comes first; a list without Name stays as it is; count 0 gives the defaults.
    std::vector<BYTE> nameThird = ColInfoHeader(3);
    // Equal widths will do here, as only the order of the keys is compared.
    for (auto key : {TShellColumns::Size(), TShellColumns::StorageType(), TShellColumns::Name()}) {
        PutKey(nameThird, key);
        Put(nameThird, 77u);
    }
    // The store stays open while the bag changes under it, so each ReadColumnInfo has to read the
    // stream anew.
    WriteRawStream(bag.Get(), L"ColInfo", nameThird);
    EXPECT_EQ(Keys(store->ReadColumnInfo()),
              (std::vector<TShellColumnId>{TShellColumns::Name(), TShellColumns::Size(), TShellColumns::StorageType()}));
    std::vector<BYTE> noName = ColInfoHeader(2);
    for (auto key : {TShellColumns::StorageType(), TShellColumns::Size()}) {
        PutKey(noName, key);
        Put(noName, 77u);
    }
    WriteRawStream(bag.Get(), L"ColInfo", noName);
    EXPECT_EQ(Keys(store->ReadColumnInfo()), (std::vector<TShellColumnId>{TShellColumns::StorageType(), TShellColumns::Size()}));
    WriteRawStream(bag.Get(), L"ColInfo", ColInfoHeader(0));
    // Compared with the defaults as they come, without moving Name: a count of 0 is a readable
    // answer, unlike a missing value.
    EXPECT_EQ(Keys(store->ReadColumnInfo()), Keys(defaults));
    store->WriteColumnInfo({}); // nothing for an empty list
    // The header with count 0 written before is still there, so the empty list neither replaced
    // nor deleted it.
    EXPECT_EQ(ReadRawStream(bag.Get(), L"ColInfo"), ColInfoHeader(0));
}

// The folder flags mark a bag: 5 is written for one folder, and where it turns up again shows
// which folders share that bag.
TEST_F(ViewSettingsBag, PerSpecialFolderSharesOneBagAmongOrdinaryFolders)
{
    auto other = TKivItemIdList::Create(temp.MakeFolder(L"other").wstring());
    auto zip = TKivItemIdList::Create(temp.MakeFolder(L"packed.zip").wstring());
    auto store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(true);
    ASSERT_TRUE(store->Open(folder.Get(), name));
    store->SetFolderFlags(5);
    ASSERT_TRUE(store->Open(other.Get(), name));
    EXPECT_EQ(store->GetFolderFlags(), 5);
    ASSERT_TRUE(store->Open(zip.Get(), name));
    // A flag never set reads as 0, so the ZIP folder does not use the bag of the ordinary folders.
    EXPECT_EQ(store->GetFolderFlags(), 0);

    // A store with a bag per folder must not see the shared value for the same folder and name.
    auto own = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    ASSERT_TRUE(own->Open(other.Get(), name));
    EXPECT_EQ(own->GetFolderFlags(), 0);
}

TEST_F(ViewSettingsBag, DefaultsBagsForgetTheFolder)
{
    auto store = platform::MakeCom<TKivCustomViewStatePropertyBag, IKivViewSettings>();
    // The extra Open and the template are members of the class, not of the interface. The plain
    // pointer owns nothing; store keeps the object alive.
    auto* custom = static_cast<TKivCustomViewStatePropertyBag*>(store.Get());
    ASSERT_TRUE(custom->Open(folder.Get(), name));
    EXPECT_EQ(custom->Name(), name);
    EXPECT_EQ(custom->ViewTemplate(), TKivPropertyBagViewTemplate::Generic);
    // A defaults bag belongs to no folder, so the id list of the folder opened before must be
    // gone.
    ASSERT_TRUE(custom->Open(TKivPropertyBagLocation::UserDefaults, name));
    EXPECT_EQ(custom->FolderIdList(), nullptr);
    custom->SetViewIconSize(32);
    // The size of 32 went into the user's defaults; 0 here shows that the system's defaults are a
    // separate bag under the same name.
    ASSERT_TRUE(custom->Open(TKivPropertyBagLocation::SystemDefaults, name));
    EXPECT_EQ(custom->GetViewIconSize(), 0);
    ASSERT_TRUE(custom->Open(TKivPropertyBagLocation::UserDefaults, L""));
    EXPECT_EQ(custom->Name(), L"Shell");
    ASSERT_TRUE(custom->Open(TKivPropertyBagLocation::UserDefaults, name));
    // Reading 32 after other bags were open shows that the value was stored and not just held in
    // the object.
    EXPECT_EQ(custom->GetViewIconSize(), 32);
}

TEST_F(ViewSettingsBag, FolderTypeOfTheBagOpenBeforeChoosesTheViewTemplate)
{
    auto store = platform::MakeCom<TKivCustomViewStatePropertyBag, IKivViewSettings>();
    auto* custom = static_cast<TKivCustomViewStatePropertyBag*>(store.Get());
    ASSERT_TRUE(custom->Open(folder.Get(), name));
    EXPECT_EQ(custom->ViewTemplate(), TKivPropertyBagViewTemplate::Generic);
    // The shell's own folder type wins over the sniffed one; names are compared exactly.
    struct Case {
        // A null in either column means that no such folder type is stored for the case.
        const wchar_t* folderType;
        const wchar_t* sniffed;
        TKivPropertyBagViewTemplate expected;
    } cases[] = {{L"Pictures", L"Music", TKivPropertyBagViewTemplate::Pictures},
                 {nullptr, L"Music", TKivPropertyBagViewTemplate::Music},
                 {L"pictures", nullptr, TKivPropertyBagViewTemplate::Generic},
                 {nullptr, nullptr, TKivPropertyBagViewTemplate::Generic}};
    for (const Case& c : cases) {
        ASSERT_TRUE(custom->Open(folder.Get(), name)); // the Generic template's bag is open now
        IPropertyBag* bag = custom->PropertyBag();
        VARIANT v;
        VariantInit(&v);
        // For a null the variant is still empty, and writing it replaces what an earlier case may
        // have left under that key.
        for (auto [key, value] : {std::pair{L"FolderType", c.folderType}, std::pair{L"SniffedFolderType", c.sniffed}}) {
            if (value) {
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(value);
            }
            ASSERT_HRESULT_SUCCEEDED(bag->Write(key, &v));
            VariantClear(&v);
        }
        // The template is chosen during Open from the bag that was open until then, so the values
        // written above take effect only with this call.
        ASSERT_TRUE(custom->Open(folder.Get(), name));
        EXPECT_EQ(custom->ViewTemplate(), c.expected) << (c.folderType ? c.folderType : L"-");
        // Reads and writes now go to the template's own bag.
        custom->SetViewIconSize(static_cast<int>(c.expected) + 10);
        // Opened by the expected type's id, so the size is found only if the store really switched
        // to that template's bag. The number depends on the template, so a value from another one
        // does not match.
        platform::ComPtr<IPropertyBag> own;
        std::wstring bagName = name + L"\\" + platform::GuidToString(FolderTypeIdOf(c.expected));
        ASSERT_HRESULT_SUCCEEDED(platform::GetViewStatePropertyBag(folder->WindowsPointer(), bagName,
                                                                   SHGVSPB_PERUSER | SHGVSPB_PERFOLDER, own));
        v.vt = VT_I4;
        ASSERT_HRESULT_SUCCEEDED(own->Read(L"IconSize", &v, nullptr));
        EXPECT_EQ(v.lVal, static_cast<int>(c.expected) + 10);
        // Back to Generic for the next case: its bag holds the values of this case.
        if (c.expected != TKivPropertyBagViewTemplate::Generic) {
            VariantInit(&v);
            // The open bag is now that of the case's template, and the next Open takes its choice
            // from it. Both keys are set, since either could lead to another template.
            for (const wchar_t* key : {L"FolderType", L"SniffedFolderType"}) {
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(L"Generic");
                ASSERT_HRESULT_SUCCEEDED(custom->PropertyBag()->Write(key, &v));
                VariantClear(&v);
            }
            ASSERT_TRUE(custom->Open(folder.Get(), name));
            ASSERT_EQ(custom->ViewTemplate(), TKivPropertyBagViewTemplate::Generic);
        }
    }
}

// Two stores stand for two windows on the same folder: the reader is opened first and never again,
// so it may not rely on a sort remembered from its Open.
TEST_F(ViewSettingsBag, ASortWrittenByAnotherStoreIsSeenWithoutReopening)
{
    auto reader = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    auto writer = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
    ASSERT_TRUE(reader->Open(folder.Get(), name));
    EXPECT_EQ(reader->GetSortedBy(), TShellColumns::Name());
    ASSERT_TRUE(writer->Open(folder.Get(), name));
    writer->SetSortColumns(MakeSortColumn(TShellColumns::Size(), SORT_DESCENDING));
    EXPECT_EQ(reader->GetSortedBy(), TShellColumns::Size());
    EXPECT_EQ(reader->GetSortDirection(), -1);
    // Its own writes read back at once too.
    reader->SetSortDirection(1);
    EXPECT_EQ(reader->GetSortColumns().direction, SORT_ASCENDING);
    // The direction set by the reader reaches the writer as well, so neither store has a lead over
    // the other.
    EXPECT_EQ(writer->GetSortDirection(), 1);
}

TEST(ViewSettingsFolderClass, TheShortcutForPlainFoldersAgreesWithTheBoundFolder)
{
    testsupport::TempFolder temp;
    const std::filesystem::path plain = temp.MakeFolder(L"plain");
    const std::filesystem::path readOnly = temp.MakeFolder(L"readonly");
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    IItemIdListPtr plainList = TKivItemIdList::Create(plain.wstring());
    IItemIdListPtr readOnlyList = TKivItemIdList::Create(readOnly.wstring());
    // The read-only folder's class is asked of the bound folder; a plain one is known without binding.
    platform::ComPtr<IPersist> bound;
    // Binding to the folder and asking its class gives the reference value without using
    // FolderClassOf.
    ASSERT_HRESULT_SUCCEEDED(
        DesktopFolder()->BindToObject(plainList->WindowsPointer(), nullptr, IID_IPersist, bound.PutVoid()));
    CLSID boundClass{};
    ASSERT_HRESULT_SUCCEEDED(bound->GetClassID(&boundClass));
    const std::optional<GUID> plainClass = FolderClassOf(plainList.Get());
    const std::optional<GUID> readOnlyClass = FolderClassOf(readOnlyList.Get());
    // Both results are optional, so they are checked before they are dereferenced below.
    ASSERT_TRUE(plainClass && readOnlyClass);
    EXPECT_TRUE(IsEqualGUID(*plainClass, boundClass));
    EXPECT_TRUE(IsEqualGUID(*readOnlyClass, boundClass)); // no "desktop.ini" makes it another class
    // Windows refuses to remove a directory marked read-only, so the attribute is taken off before
    // the temporary folder goes.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    // No folder gives no class, an empty optional, and not an all-zero id.
    EXPECT_FALSE(FolderClassOf(nullptr));
}
