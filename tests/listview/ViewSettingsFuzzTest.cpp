// Generated stored view state through the bag store: "ColInfo" and "Sort" values that are truncated, announce
// counts of 0 or 0xFFFFFFFF, carry negative and huge widths, unknown keys, duplicated or missing Name columns,
// or are stored with the wrong value type. The store must not fail, must not allocate for what a value only
// announces, and must give the folder's default columns (and the default sort) for what it cannot read.
// The seeded slice runs with the tests; the full run of 1,000,000 values is
// --gtest_also_run_disabled_tests --gtest_filter=*DISABLED_FullRun* (NAVORA_FUZZ_COUNT and NAVORA_FUZZ_SEED
// change count and seed).
#include "listview/Kiv.Shell.ViewSettings.h"

#include "platform/Guids.h"
#include "platform/UniqueAny.h"
#include "platform/ViewStateBagStandIn.h"
#include "shell/KivItemIdList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <set>

#if defined(__GNUC__) && !defined(__clang__)
// The replaced operators below pair malloc and free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// The largest single allocation made while the probe is on (all threads; the fuzz loop is the only work).
namespace {
// Switched on only around the store's read, so that generating and planting a value do not count.
std::atomic<bool> gProbeOn{false};
std::atomic<size_t> gLargestAllocation{0};
} // namespace

// Replaces the program's global allocation. The size is recorded before memory is asked for, so a
// huge request counts even when it then fails.
void* operator new(size_t size)
{
    if (gProbeOn.load(std::memory_order_relaxed)) {
        size_t largest = gLargestAllocation.load(std::memory_order_relaxed);
        // A failed exchange loads the current maximum into largest, so the loop ends once this
        // size is stored or another thread has stored one at least as large.
        while (size > largest && !gLargestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
    // malloc(0) may return null, which would look like a failure here, so at least one byte is
    // asked for.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Forwarding makes arrays pass through the probe too. All the delete forms below must use free,
// because the memory comes from malloc.
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

using namespace navora;

namespace {

// What the bytes mean depends on the kind: a stream and a multi-string store them whole, a qword
// takes eight of them, an integer stores just their number, and a text ignores them.
struct TStoredValue {
    enum Kind { Stream, Int, Text, RawQword, RawMultiSz } kind = Stream;
    std::vector<BYTE> bytes;
};

// Appends the value's bytes as they lie in memory. The argument's type decides the field's width,
// so callers pass 32-bit values for 32-bit fields.
template <class T>
void Put(std::vector<BYTE>& pBytes, T pValue)
{
    const auto* p = reinterpret_cast<const BYTE*>(&pValue);
    pBytes.insert(pBytes.end(), p, p + sizeof(T));
}

// All draws come from one engine in a fixed order, so seed and index identify a value. Adding or
// moving a draw changes all that follow it.
class TGenerator {
public:
    explicit TGenerator(unsigned pSeed) : fRandom(pSeed) {}

    // Five of eight draws give an extreme or arbitrary count, the others 0 to 5, so that readable
    // values turn up as well.
    std::uint32_t Count()
    {
        switch (Below(8)) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return 0x80000000u;
        case 3: return static_cast<std::uint32_t>(fRandom());
        // 178956971 * 24 is 4294967304, which is 2^32 + 8. A length check multiplying in 32 bits
        // would see 8 and accept it.
        case 4: return 0x0AAAAAABu; // times 24 overflows 32 bits
        default: return Below(6);
        }
    }
    // One key in four is random. The rest come from seven fixed ones, so duplicates and lists
    // without Name appear often, and an invalid key is among them.
    TShellColumnId Key()
    {
        static const TShellColumnId known[] = {TShellColumns::Name(), TShellColumns::Size(), TShellColumns::StorageType(),
                                               TShellColumns::WriteTime(), TShellColumns::Attributes(),
                                               TShellColumns::CreateCustomId(3), TShellColumns::Invalid()};
        if (Below(4) == 0) {
            GUID g;
            for (auto* p = reinterpret_cast<std::uint32_t*>(&g); p < reinterpret_cast<std::uint32_t*>(&g + 1); ++p)
                *p = static_cast<std::uint32_t>(fRandom());
            return {g, static_cast<DWORD>(fRandom())};
        }
        return known[Below(std::size(known))];
    }
    std::uint32_t Width()
    {
        static const std::uint32_t special[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 100, 65536};
        return Below(2) ? special[Below(std::size(special))] : static_cast<std::uint32_t>(fRandom());
    }
    // The bytes of a column list or a sort, then cut, padded or stored with another type.
    TStoredValue Value(bool pColInfo)
    {
        TStoredValue value;
        const std::uint32_t count = Count();
        // A count above 8 is followed by at most 8 records, far fewer than a huge count announces.
        // A small count gets its exact number, or one record too many in a quarter of the draws.
        std::uint32_t written = count > 8 ? Below(9) : count + (Below(4) == 0 ? 1 : 0);
        if (pColInfo) {
            // Six 32-bit fields make the 24-byte header, with the count at offset 16. The first
            // and last are spoiled one time in eight; Expect ignores them, so the result must not
            // depend on them. Braces evaluate from left to right, which keeps the draws in order.
            for (std::uint32_t v : {Below(8) ? 0xFDDFDFFDu : static_cast<std::uint32_t>(fRandom()), 16u, 0u, 0u, count,
                                    Below(8) ? 24u : static_cast<std::uint32_t>(fRandom())})
                Put(value.bytes, v);
        } else {
            // A sort has no header beyond its count, so its records begin at offset 4.
            Put(value.bytes, count);
        }
        // A record is 24 bytes in both layouts: 16 of format id, 4 of property id, and 4 of width
        // or direction.
        for (std::uint32_t i = 0; i < written; ++i) {
            TShellColumnId key = Key();
            Put(value.bytes, key.Key().fmtid);
            Put(value.bytes, static_cast<std::uint32_t>(key.Key().pid));
            Put(value.bytes, pColInfo ? Width() : (Below(2) ? 1u : 0xFFFFFFFFu));
        }
        // The new length is below the old one, so at least one byte goes, and the cut may fall
        // inside the header.
        if (Below(4) == 0 && !value.bytes.empty())
            value.bytes.resize(Below(static_cast<std::uint32_t>(value.bytes.size())));
        // Four of sixteen draws keep the bytes but store them under a type that the reader does
        // not expect.
        switch (Below(16)) {
        case 0: value.kind = TStoredValue::Int; break;
        case 1: value.kind = TStoredValue::Text; break;
        case 2: value.kind = TStoredValue::RawQword; break;
        case 3: value.kind = TStoredValue::RawMultiSz; break;
        default: break;
        }
        return value;
    }
    // Gives 0 to pLimit - 1, and 0 for a limit of 0, where the modulo would be undefined.
    std::uint32_t Below(size_t pLimit) { return pLimit ? static_cast<std::uint32_t>(fRandom() % pLimit) : 0; }

private:
    std::mt19937 fRandom;
};

// What the stored value must read as: the keys in the order the store gives them.
struct TExpectedColumns {
    // Defaults are assumed until the bytes prove to hold a complete list.
    bool defaults = true;
    bool nameFirst = true; // of the defaults
    std::vector<TShellColumnId> keys;
};

// A second, simple model of the column reader, working on the planted bytes alone, so that the
// store's answer is compared with something independent of it.
TExpectedColumns Expect(const TStoredValue& pValue)
{
    TExpectedColumns result;
    if (pValue.kind != TStoredValue::Stream || pValue.bytes.size() < 24)
        return result;
    std::uint32_t count;
    std::memcpy(&count, pValue.bytes.data() + 16, 4);
    // A readable count of 0 also means the defaults, but in the folder's own order, without Name
    // being moved to the front.
    if (count == 0) {
        result.nameFirst = false;
        return result;
    }
    // Dividing avoids the overflow that multiplying by the count could cause. With 72 bytes, (72 -
    // 24) / 24 = 2 records are there: a count of 2 is read, a count of 3 gives the defaults.
    // Surplus records are ignored.
    if ((pValue.bytes.size() - 24) / 24 < count)
        return result;
    result.defaults = false;
    std::set<PROPERTYKEY, platform::PropertyKeyLessThan> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        PROPERTYKEY key;
        // The key takes the first 20 bytes of each 24-byte record; the width after it is skipped.
        std::memcpy(&key, pValue.bytes.data() + 24 + 24 * i, sizeof(key));
        // Of a repeated key only the first occurrence counts, and the order of first occurrences
        // is kept.
        if (seen.insert(key).second)
            result.keys.push_back(key);
    }
    // The rotation brings Name to the front and keeps the others in order: Size, Type, Name
    // becomes Name, Size, Type.
    auto name = std::find(result.keys.begin(), result.keys.end(), TShellColumns::Name());
    if (name != result.keys.end())
        std::rotate(result.keys.begin(), name, name + 1);
    return result;
}

std::vector<TShellColumnId> Keys(const std::vector<TColumnInfo>& pColumns)
{
    std::vector<TShellColumnId> keys;
    for (const auto& c : pColumns)
        keys.push_back(c.fShellColumn);
    return keys;
}

// An unset or empty variable gives the default; text that does not begin with a number gives 0.
unsigned EnvOr(const char* pName, unsigned pDefault)
{
    const char* text = std::getenv(pName);
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : pDefault;
}

// Holds one store open on a temporary folder for the whole run, and removes the folder's registry
// keys at the end.
class TFuzzRun {
public:
    TFuzzRun()
    {
        folder = TKivItemIdList::Create(temp.Str());
        // The process id keeps runs going on at the same time apart.
        name = L"NavoraFuzz." + std::to_wstring(GetCurrentProcessId());
        store = platform::MakeCom<TKivViewSettingsPropertyBag, IKivViewSettings>(false);
        EXPECT_TRUE(store->Open(folder.Get(), name));
        RefreshBag();
        // This must be the key behind the bag the store reads, because raw values are planted in
        // it directly.
        keyPath = platform::ViewStateBagKeyPath(
            folder->WindowsPointer(), name + L"\\" + platform::GuidToString(FolderTypeIdOf(TKivPropertyBagViewTemplate::Generic)),
            SHGVSPB_PERUSER | SHGVSPB_PERFOLDER);
        // Values of other registry types can be planted only where the registry bag stands in.
        VARIANT marker;
        VariantInit(&marker);
        marker.vt = VT_I4;
        marker.lVal = 1;
        // A marker written through the bag and found under keyPath proves that the bag lives in
        // that key. Otherwise raw registry writes would never reach the store.
        bag->Write(L"FuzzMarker", &marker);
        DWORD data = 0, size = sizeof(data);
        standIn = RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), L"FuzzMarker", RRF_RT_REG_DWORD, nullptr, &data,
                               &size) == ERROR_SUCCESS;
        defaults = Keys(DefaultsOf(folder.Get()));
        namedFirstDefaults = defaults;
        auto n = std::find(namedFirstDefaults.begin(), namedFirstDefaults.end(), TShellColumns::Name());
        if (n != namedFirstDefaults.end())
            std::rotate(namedFirstDefaults.begin(), n, n + 1);
    }
    ~TFuzzRun()
    {
        // The empty bag name addresses the folder's whole key, so every bag below it goes at once.
        RegDeleteTreeW(HKEY_CURRENT_USER,
                       platform::ViewStateBagKeyPath(folder->WindowsPointer(), {}, SHGVSPB_PERUSER | SHGVSPB_PERFOLDER).c_str());
    }
    // The bag the store reads now (each Open opens it anew).
    void RefreshBag() { bag = static_cast<TKivViewSettingsPropertyBag*>(store.Get())->PropertyBag(); }

    // The base store keeps no bag, so it gives the folder's columns unaffected by what the run has
    // planted.
    static std::vector<TColumnInfo> DefaultsOf(IItemIdList* pFolder)
    {
        auto base = platform::MakeCom<TKivBaseViewSettings, IKivViewSettings>();
        base->Open(pFolder, {});
        return base->ReadColumnInfo();
    }

    // Writes one value in its kind's form. The assertion leaves only this function, so the caller
    // has to ask for a fatal failure itself.
    void Store(const wchar_t* pKey, const TStoredValue& pValue)
    {
        VARIANT v;
        VariantInit(&v);
        TStoredValue::Kind kind = pValue.kind;
        // Where raw types cannot be planted an integer takes their place. Expect treats every kind
        // but a stream alike, so the expected result stays the same.
        if (!standIn && (kind == TStoredValue::RawQword || kind == TStoredValue::RawMultiSz))
            kind = TStoredValue::Int;
        switch (kind) {
        case TStoredValue::Stream:
            v.vt = VT_UNKNOWN;
            v.punkVal = SHCreateMemStream(pValue.bytes.data(), static_cast<UINT>(pValue.bytes.size()));
            break;
        case TStoredValue::Int:
            v.vt = VT_I4;
            v.lVal = static_cast<LONG>(pValue.bytes.size());
            break;
        case TStoredValue::Text:
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(L"{B725F130-47EF-101A-A5F1-02608C9EEBAC}");
            break;
        case TStoredValue::RawQword:
        case TStoredValue::RawMultiSz: {
            DWORD type = kind == TStoredValue::RawQword ? REG_QWORD : REG_MULTI_SZ;
            std::vector<BYTE> bytes = pValue.bytes;
            // REG_QWORD data is eight bytes long, so shorter data is filled with zeros and longer
            // data cut.
            if (type == REG_QWORD)
                bytes.resize(8);
            // The bag is bypassed here, and the variant is still empty, so returning early leaves
            // nothing to clear.
            RegSetKeyValueW(HKEY_CURRENT_USER, keyPath.c_str(), pKey, type, bytes.data(), static_cast<DWORD>(bytes.size()));
            return;
        }
        }
        ASSERT_HRESULT_SUCCEEDED(bag->Write(pKey, &v));
        VariantClear(&v);
    }

    testsupport::TempFolder temp;
    IItemIdListPtr folder;
    std::wstring name;
    IKivViewSettingsPtr store;
    platform::ComPtr<IPropertyBag> bag;
    std::wstring keyPath;
    bool standIn = false;
    std::vector<TShellColumnId> defaults, namedFirstDefaults;
};

void RunFuzz(unsigned pCount, unsigned pSeed)
{
    TFuzzRun run;
    ASSERT_FALSE(run.defaults.empty());
    TGenerator generator(pSeed);
    unsigned columnValues = 0, sortValues = 0, readAsStored = 0, readAsDefaults = 0;
    size_t largestExcess = 0;
    for (unsigned i = 0; i < pCount; ++i) {
        const bool colInfo = generator.Below(2) == 0;
        TStoredValue value = generator.Value(colInfo);
        run.Store(colInfo ? L"ColInfo" : L"Sort", value);
        // An assertion failing inside Store returns only from Store, so the run has to stop here.
        if (::testing::Test::HasFatalFailure())
            return;
        gLargestAllocation = 0;
        gProbeOn = true;
        std::vector<TColumnInfo> columns;
        SORTCOLUMN sort{};
        try {
            if (colInfo) {
                columns = run.store->ReadColumnInfo();
            } else {
                // As the list reads it: the folder is opened, then its sort asked for.
                run.store->Open(run.folder.Get(), run.name);
                // Open has replaced the store's bag, and the next value must go into the new one.
                run.RefreshBag();
                sort = run.store->GetSortColumns();
            }
        } catch (const std::exception& e) {
            // Switched off before the message is built, since the function is left here and the
            // probe would stay on.
            gProbeOn = false;
            FAIL() << "value " << i << " raised: " << e.what();
        }
        gProbeOn = false;
        // Proportional to the bytes really stored (a column description is about three records' size), beside
        // what describing a column allocates once.
        const size_t allowed = 4 * value.bytes.size() + 65536;
        // A 96-byte value may cause an allocation of 4 * 96 + 65536 = 65920 bytes. Reserving 24
        // bytes for each of 0x80000000 announced records would take about 51 GB and fail at once.
        largestExcess = std::max(largestExcess, gLargestAllocation.load());
        ASSERT_LE(gLargestAllocation.load(), allowed) << "value " << i << " of " << value.bytes.size() << " bytes";
        if (colInfo) {
            ++columnValues;
            TExpectedColumns expected = Expect(value);
            // Three outcomes: the defaults with Name first for unreadable values, the defaults in
            // their own order for a count of 0, and otherwise the stored keys.
            std::vector<TShellColumnId> want =
                expected.defaults ? (expected.nameFirst ? run.namedFirstDefaults : run.defaults) : expected.keys;
            ASSERT_EQ(Keys(columns), want) << "value " << i;
            (expected.defaults ? readAsDefaults : readAsStored)++;
        } else {
            ++sortValues;
            bool readable = value.kind == TStoredValue::Stream && value.bytes.size() >= 4;
            std::uint32_t count = 0;
            if (readable)
                std::memcpy(&count, value.bytes.data(), 4);
            // All announced records must be present although only the first is used: 28 bytes with
            // a count of 2 are unreadable.
            readable = readable && count > 0 && (value.bytes.size() - 4) / 24 >= count;
            // What cannot be read, or names no column, is replaced by (Name, ascending) when the folder opens.
            SORTCOLUMN want = NameAscending();
            if (readable) {
                // SORTCOLUMN is a 20-byte key followed by a 4-byte direction, the same layout as
                // the record, so one copy fills it.
                std::memcpy(&want, value.bytes.data() + 4, sizeof(want));
                if (!TShellColumnId(want.propkey).IsValid()) {
                    want = NameAscending();
                    readable = false;
                }
            }
            ASSERT_EQ(TShellColumnId(sort.propkey), TShellColumnId(want.propkey)) << "value " << i;
            ASSERT_EQ(sort.direction, want.direction) << "value " << i;
            (readable ? readAsStored : readAsDefaults)++;
        }
    }
    std::printf("fuzz: %u values (seed %u): %u ColInfo, %u Sort; %u read as stored, %u as defaults; largest "
                "allocation %zu bytes; registry types planted: %s\n",
                pCount, pSeed, columnValues, sortValues, readAsStored, readAsDefaults, largestExcess,
                run.standIn ? "yes" : "no (platform bag)");
}

} // namespace

TEST(ViewSettingsFuzz, SeededSliceReadsOrFallsBackToTheDefaults)
{
    RunFuzz(EnvOr("NAVORA_FUZZ_COUNT", 3000), EnvOr("NAVORA_FUZZ_SEED", 20270103));
}

// The DISABLED_ prefix makes the test framework skip this run unless disabled tests are asked for.
TEST(ViewSettingsFuzz, DISABLED_FullRun)
{
    RunFuzz(EnvOr("NAVORA_FUZZ_COUNT", 1000000), EnvOr("NAVORA_FUZZ_SEED", 1));
}
