/*
 * Checks thumbnail extraction with two kinds of source. A scripted image factory records the sizes
 * and flags the extractor asks for, so its order of requests, retries and fallbacks can be
 * compared exactly. Real files in temporary folders go in as item id lists, paths or navigator
 * objects and come back as bitmaps, JPEG files or pictures in an image control. The thumbnail
 * provider is static state shared by the whole process, so a test that sets it must set it back to
 * null. The last test measures how many items the thumbnail pool runs at once.
 */
#include "threading/Kiv.Shell.Thumbnail.h"
#include "threading/ThreadPool.h"

#include "ThreadingTestSupport.h"
#include "classlib/Exceptions.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/JPEG.h"
#include "navora/Navora.h"
#include "platform/ComObject.h"
#include "platform/ThumbnailStandIn.h"
#include "platform/UniqueAny.h"
#include "shell/KivItemIdList.h"
#include "shell/NavoraErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <thumbcache.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace navora;
using platform::ComPtr;
using testsupport::TempFolder;

namespace {

// Gives a blank 32-bit bitmap of the given size, or null if the system cannot create it. The
// caller receives the handle and has to see that it is deleted.
HBITMAP MakeDib(SIZE pSize)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pSize.cx;
    // The negative height makes the bitmap top-down: row 0 is the top row.
    info.bmiHeader.biHeight = -pSize.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // With no file mapping passed, the system allocates the pixels and frees them together with
    // the bitmap, so the pointer to them can be dropped here.
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// One request as the factory received it, before the script picks the size of the answer.
struct Call {
    SIZE size;
    SIIGBF flags;
};

// An image factory whose answers the test scripts: the HRESULT and the size of the bitmap for a request.
class FakeFactory : public platform::ComObject<IShellItemImageFactory> {
public:
    using TAnswer = std::function<HRESULT(SIZE pSize, SIIGBF pFlags, SIZE& pAnswer)>;
    explicit FakeFactory(TAnswer pAnswer) : fAnswer(std::move(pAnswer)) { }
    // Records the request, then lets the script decide. A failed answer hands out a null bitmap.
    HRESULT STDMETHODCALLTYPE GetImage(SIZE size, SIIGBF flags, HBITMAP* phbm) override
    {
        {
            // The lock covers the record only. The script runs after it is released, so a slow
            // script does not hold up a thread that reads Calls().
            std::lock_guard lock(fLock);
            fCalls.push_back({size, flags});
        }
        // The answer starts as the requested size, so a script that leaves it alone returns a
        // bitmap exactly as asked.
        SIZE answer = size;
        HRESULT result = fAnswer(size, flags, answer);
        *phbm = SUCCEEDED(result) ? MakeDib(answer) : nullptr;
        return result;
    }
    // Returns a copy made under the lock, which stays valid while other threads go on asking.
    std::vector<Call> Calls()
    {
        std::lock_guard lock(fLock);
        return fCalls;
    }

private:
    TAnswer fAnswer;
    std::mutex fLock;
    std::vector<Call> fCalls;
};

ComPtr<FakeFactory> Fake(FakeFactory::TAnswer pAnswer)
{
    return ComPtr<FakeFactory>::Adopt(new FakeFactory(std::move(pAnswer)));
}

// Fields not named here, such as BackgroundColor, keep the defaults of TThumbnailOptions; a test
// that needs another value sets it on the result.
TThumbnailOptions Options(LONG pWidth, LONG pHeight, bool pIconInstead = false, bool pCachedOnly = false)
{
    TThumbnailOptions options;
    options.Size = {pWidth, pHeight};
    options.IconInstead = pIconInstead;
    options.CachedOnly = pCachedOnly;
    return options;
}

// Writes the requests as text for failure messages: 96 x 96 with kCached becomes "96x96/0x18 ".
std::string Describe(const std::vector<Call>& pCalls)
{
    std::string text;
    for (const Call& c : pCalls)
        text += std::to_string(c.size.cx) + "x" + std::to_string(c.size.cy) + "/0x" +
                (std::stringstream() << std::hex << static_cast<int>(c.flags)).str() + " ";
    return text;
}

// Thumbnail only: the factory has to fail instead of answering with an icon. The scripts compare
// flags with ==, so a request that carries one more flag no longer matches these constants.
constexpr SIIGBF kThumb = SIIGBF_THUMBNAILONLY;
// 0x8 | 0x10 = 0x18: a thumbnail that is already cached, with no extraction started for it.
constexpr SIIGBF kCached = static_cast<SIIGBF>(SIIGBF_THUMBNAILONLY | SIIGBF_INCACHEONLY);
constexpr SIIGBF kIcon = SIIGBF_ICONONLY;

// Keeps a provider installed for the length of a block, even when an assertion leaves the test
// early. The destructor sets null and does not restore an earlier provider, so scopes must not be
// nested. Variables the provider captures by reference have to be declared before the scope, so
// that they outlive it.
struct ProviderScope {
    explicit ProviderScope(TOnThumbnailUnavailable pProvider)
    {
        TKivThumbnailExtractor::SetThumbnailProvider(std::move(pProvider));
    }
    ~ProviderScope() { TKivThumbnailExtractor::SetThumbnailProvider(nullptr); }
};

// Writes a test image and returns its path. The format comes from pFormat alone and not from the
// extension in pName, which lets a test give PNG content a .jpg name.
std::wstring WriteImage(const TempFolder& pTemp, const std::wstring& pName, int pWidth, int pHeight,
                        classlib::TWICImageFormat pFormat)
{
    classlib::TBitmap pixels(pWidth, pHeight);
    // Red rises from left to right while green stays 0x40 and blue 0x80. In an image 240 wide,
    // column 120 gets red 120 * 255 / 240 = 127, so the pixel is 0xFF7F4080.
    for (int y = 0; y < pHeight; ++y)
        for (int x = 0; x < pWidth; ++x)
            static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] = 0xFF000000u | (x * 255 / pWidth) << 16 | 0x4080u;
    classlib::TWICImage image;
    image.Assign(pixels);
    image.SetImageFormat(pFormat);
    const std::wstring path = pTemp.Str() + L"\\" + pName;
    image.SaveToFile(path);
    return path;
}

// Binary mode keeps line-end bytes as they are, which image data needs. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::wstring& pPath)
{
    std::ifstream in(std::filesystem::path(pPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are handed to
// the system before the caller opens the file.
void WriteAll(const std::wstring& pPath, const std::string& pBytes)
{
    std::ofstream(std::filesystem::path(pPath), std::ios::binary) << pBytes;
}

// The highest amount of memory the process has committed so far. It never falls, so the difference
// between two readings is the growth past the earlier peak, not the memory in use.
SIZE_T PeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

} // namespace

// ----- The image-factory path, against a test double

TEST(ThumbnailImageFactory, AskedSequenceAndResultPerAnswer)
{
    // The expected requests are compared in number and order, so a superfluous request fails a
    // case just as a missing one does.
    struct Case {
        const char* name;
        TThumbnailOptions options;
        FakeFactory::TAnswer answer;
        std::vector<std::pair<SIZE, SIIGBF>> expectedCalls;
        SIZE expectedSize; // {0, 0}: no bitmap
    } cases[] = {
        {"a thumbnail, then its cached copy",
         Options(96, 96),
         [](SIZE, SIIGBF, SIZE&) { return S_OK; },
         {{{96, 96}, kThumb}, {{96, 96}, kCached}},
         {96, 96}},
        {"no thumbnail, no fallback",
         Options(96, 96),
         [](SIZE, SIIGBF, SIZE&) { return E_FAIL; },
         {{{96, 96}, kThumb}},
         {0, 0}},
        {"no thumbnail: the icon at the smaller side",
         Options(96, 64, true),
         [](SIZE, SIIGBF f, SIZE&) { return f == kIcon ? S_OK : E_FAIL; },
         {{{96, 64}, kThumb}, {{64, 64}, kIcon}},
         {64, 64}},
        {"cache only, nothing cached: the icon even without IconInstead",
         Options(96, 64, false, true),
         [](SIZE, SIIGBF f, SIZE&) { return f == kIcon ? S_OK : WTS_E_FAILEDEXTRACTION; },
         {{{96, 64}, kCached}, {{64, 64}, kIcon}},
         {64, 64}},
        {"cache only, a much smaller copy is dropped",
         Options(96, 96, false, true),
         [](SIZE, SIIGBF f, SIZE& a) {
             // 40 x 40 is too small on both sides of a 96 x 96 request, so the copy is dropped and
             // the icon is asked for, although IconInstead is false.
             if (f == kCached)
                 a = {40, 40};
             return S_OK;
         },
         {{{96, 96}, kCached}, {{96, 96}, kIcon}},
         {96, 96}},
        {"cache only, a copy smaller on one side only is kept",
         Options(96, 96, false, true),
         [](SIZE, SIIGBF, SIZE& a) {
             // Only the height falls short here, 50 against 96, and that is not enough to drop the
             // copy.
             a = {96, 50};
             return S_OK;
         },
         {{{96, 96}, kCached}},
         {96, 50}},
        {"an oversized answer is asked again at the size that keeps its aspect",
         Options(256, 256),
         [](SIZE s, SIIGBF, SIZE& a) {
             // 1024 x 768 has to shrink by 4 to fit 256 x 256, which gives the third request, 256
             // x 192. The script oversizes only the square request, so that third answer fits and
             // the sequence ends.
             if (s.cx == 256 && s.cy == 256)
                 a = {1024, 768};
             return S_OK;
         },
         {{{256, 256}, kThumb}, {{256, 256}, kCached}, {{256, 192}, kCached}},
         {256, 192}},
        {"an oversized icon is asked again with the icon flag",
         Options(100, 50, true),
         [](SIZE, SIIGBF f, SIZE& a) {
             static int icons = 0;
             // With the thumbnail refused and IconInstead set, the icon is asked for as a square
             // of the smaller side: 100 x 50 gives 50 x 50.
             if (f != kIcon)
                 return E_FAIL;
             // 200 x 200 is far over the 50 x 50 asked, so the same request comes again. The
             // second answer keeps the requested size.
             if (icons++ == 0)
                 a = {200, 200};
             return S_OK;
         },
         {{{100, 50}, kThumb}, {{50, 50}, kIcon}, {{50, 50}, kIcon}},
         {50, 50}},
        {"within 1 % is not oversized",
         Options(100, 100),
         [](SIZE, SIIGBF, SIZE& a) {
             // 101 against 100 is exactly 1 % over: no third request follows, and the bitmap stays
             // 101 wide.
             a = {101, 100};
             return S_OK;
         },
         {{{100, 100}, kThumb}, {{100, 100}, kCached}},
         {101, 100}},
    };
    for (const Case& c : cases) {
        // A new factory for each case starts with an empty record of requests.
        auto factory = Fake(c.answer);
        auto bitmap =
            TKivThumbnailExtractor::GetThumbnailFromImageFactory(factory.Get(), L"C:\\x.jpg", c.options, nullptr);
        const std::vector<Call> calls = factory->Calls();
        // The count is compared first, and the loop runs only if it matches, so neither list is
        // read past its end.
        bool same = calls.size() == c.expectedCalls.size();
        for (size_t i = 0; same && i < calls.size(); ++i)
            same = calls[i].size.cx == c.expectedCalls[i].first.cx && calls[i].size.cy == c.expectedCalls[i].first.cy &&
                   calls[i].flags == c.expectedCalls[i].second;
        EXPECT_TRUE(same) << c.name << ": " << Describe(calls);
        if (c.expectedSize.cx == 0) {
            EXPECT_EQ(bitmap, nullptr) << c.name;
        } else {
            ASSERT_NE(bitmap, nullptr) << c.name;
            EXPECT_EQ(bitmap->Width(), c.expectedSize.cx) << c.name;
            EXPECT_EQ(bitmap->Height(), c.expectedSize.cy) << c.name;
        }
    }
}

TEST(ThumbnailImageFactory, PendingThumbnailsAreRetriedFiveTimesHalfASecondApart)
{
    // Stays pending for every request but the icon, so only the limit on retries can end the
    // waiting.
    auto factory = Fake([](SIZE, SIIGBF f, SIZE&) { return f == kIcon ? S_OK : WTS_E_EXTRACTIONPENDING; });
    const ULONGLONG start = GetTickCount64();
    auto bitmap =
        TKivThumbnailExtractor::GetThumbnailFromImageFactory(factory.Get(), L"", Options(32, 32, true), nullptr);
    const ULONGLONG took = GetTickCount64() - start;
    const std::vector<Call> calls = factory->Calls();
    ASSERT_EQ(calls.size(), 7u) << Describe(calls); // the first request, five retries, the icon
    // Requests 0 to 5 are the first one and its five retries, none of them switched to the cache.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(calls[i].flags, kThumb);
    EXPECT_EQ(calls[6].flags, kIcon);
    ASSERT_NE(bitmap, nullptr);
    // Five waits of 500 ms make 2500 ms; the 100 ms of slack allow for the coarse steps of the
    // tick counter.
    EXPECT_GE(took, 2400u);
}

TEST(ThumbnailImageFactory, CancellingThePendingWaitGivesNothingAfterTheCurrentWait)
{
    auto factory = Fake([](SIZE, SIIGBF f, SIZE&) { return f == kIcon ? S_OK : WTS_E_EXTRACTIONPENDING; });
    CancellationToken token;
    ComPtr<ICancellationIndicator> indicator = token;
    // Cancels 200 ms in, during the first half-second wait. The thread uses the token by
    // reference, so it has to be joined before the token goes out of scope.
    std::thread canceller([&token] {
        Sleep(200);
        token.Cancel();
    });
    const ULONGLONG start = GetTickCount64();
    auto bitmap = TKivThumbnailExtractor::GetThumbnailFromImageFactory(factory.Get(), L"", Options(32, 32, true),
                                                                       indicator.Get());
    const ULONGLONG took = GetTickCount64() - start;
    canceller.join();
    EXPECT_EQ(bitmap, nullptr) << "no icon either";
    // The call may finish the wait it is in, which puts its end near 500 ms. The limit leaves room
    // for a loaded machine and is still well under the 2500 ms of an uncancelled run.
    EXPECT_LT(took, 1200u);
    // The first request and at most one retry after the cancelled wait.
    EXPECT_LE(factory->Calls().size(), 2u) << Describe(factory->Calls());
}

TEST(ThumbnailImageFactory, OutOfMemoryRaisesEveryOtherFailureGivesNothing)
{
    auto factory = Fake([](SIZE, SIIGBF, SIZE&) { return E_OUTOFMEMORY; });
    // Running out of memory is raised with its HRESULT as the error code, even though IconInstead
    // would allow an icon.
    try {
        TKivThumbnailExtractor::GetThumbnailFromImageFactory(factory.Get(), L"", Options(32, 32, true), nullptr);
        ADD_FAILURE() << "no raise";
    } catch (const ENavoraError& e) {
        EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(E_OUTOFMEMORY));
    }
    // A null factory is no error: the result is null and nothing is raised.
    EXPECT_EQ(TKivThumbnailExtractor::GetThumbnailFromImageFactory(nullptr, L"", Options(32, 32, true), nullptr),
              nullptr);
}

// The provider comes between the failed thumbnail and the icon. IconInstead is set here, yet the
// factory sees a single request.
TEST(ThumbnailImageFactory, TheProviderHookAnswersForItemsWithoutAThumbnail)
{
    std::wstring askedPath;
    int askedWidth = 0;
    int askedHeight = 0;
    ProviderScope provider([&](const std::wstring& pPath, int pWidth, int pHeight, classlib::TBitmap*& pBitmap) {
        askedPath = pPath;
        askedWidth = pWidth;
        askedHeight = pHeight;
        // The provider hands over a new bitmap and keeps no pointer to it. Its width of 7 comes
        // back unchanged: the answer is not scaled to the 80 x 60 asked for.
        pBitmap = new classlib::TBitmap(7, 5);
    });
    auto factory = Fake([](SIZE, SIIGBF, SIZE&) { return E_FAIL; });
    auto bitmap = TKivThumbnailExtractor::GetThumbnailFromImageFactory(factory.Get(), L"C:\\a.raw",
                                                                       Options(80, 60, true), nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 7);
    EXPECT_EQ(askedPath, L"C:\\a.raw");
    EXPECT_EQ(askedWidth, 80);
    EXPECT_EQ(askedHeight, 60);
    EXPECT_EQ(factory->Calls().size(), 1u) << "no icon once the hook answered";
}

// ----- Real image files, through the platform (and the stand-in where the platform has no thumbnails)

TEST(Thumbnail, ImageFilesOfEveryFormatComeAtTheRequestedSizeWithTheirAspect)
{
    TempFolder temp;
    // The expected size is the largest one with the image's aspect that fits the box: 400 x 100 in
    // 96 x 96 is scaled by 0.24 to 96 x 24, and 300 x 600 by 0.16 to 48 x 96.
    struct Case {
        std::wstring name;
        classlib::TWICImageFormat format;
        int width, height;
        TThumbnailOptions options;
        SIZE expected;
    } cases[] = {
        {L"wide.png", classlib::wifPng, 400, 100, Options(96, 96), {96, 24}},
        {L"tall.jpg", classlib::wifJpeg, 300, 600, Options(96, 96), {48, 96}},
        {L"photo.bmp", classlib::wifBmp, 1024, 768, Options(256, 256), {256, 192}},
        {L"sheet.tif", classlib::wifTiff, 200, 100, Options(100, 100), {100, 50}},
        {L"zero.png", classlib::wifPng, 400, 100, Options(0, 0), {200, 50}}, // no size: 200 x 200
        // Content decides, not the name.
        {L"misnamed.jpg", classlib::wifPng, 100, 50, Options(50, 50), {50, 25}},
    };
    for (const Case& c : cases) {
        const std::wstring file = WriteImage(temp, c.name, c.width, c.height, c.format);
        // The parsed item is a temporary that lives until the end of this statement, long enough
        // for the call that uses its raw pointer.
        auto bitmap = TKivThumbnailExtractor::GetThumbnailBitmap(TKivItemIdList::Parse(file).Get(), c.options, nullptr);
        ASSERT_NE(bitmap, nullptr) << testing::PrintToString(c.name);
        EXPECT_EQ(bitmap->Width(), c.expected.cx) << testing::PrintToString(c.name);
        EXPECT_EQ(bitmap->Height(), c.expected.cy) << testing::PrintToString(c.name);
    }
}

// A bitmap turned upside down would pass every check of width and height, so this test looks at
// the pixels.
TEST(Thumbnail, TheTopOfTheImageStaysOnTop)
{
    TempFolder temp;
    classlib::TBitmap pixels(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            static_cast<std::uint32_t*>(pixels.ScanLine(y))[x] = y < 20 ? 0xFFFF0000u : 0xFF0000FFu;
    classlib::TWICImage png;
    png.Assign(pixels);
    png.SetImageFormat(classlib::wifPng);
    const std::wstring file = temp.Str() + L"\\halves.png";
    png.SaveToFile(file);
    auto bitmap =
        TKivThumbnailExtractor::GetThumbnailBitmap(TKivItemIdList::Parse(file).Get(), Options(20, 20), nullptr);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->Height(), 20);
    // Rows 1 and 18 of 20 lie well away from the seam in the middle, where scaling may mix the
    // colours. The mask removes the alpha byte.
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap->ScanLine(1))[10] & 0xFFFFFFu, 0xFF0000u) << "red on top";
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap->ScanLine(18))[10] & 0xFFFFFFu, 0x0000FFu) << "blue below";
}

// Each damaged file is asked for twice: without IconInstead the result must be null, with it the
// icon. The three huge files also check that the stated size alone does not make the process
// commit memory for the whole frame.
TEST(Thumbnail, DamagedFilesGiveNothingOrTheIcon)
{
    TempFolder temp;
    const std::string jpeg = ReadAll(WriteImage(temp, L"good.jpg", 200, 200, classlib::wifJpeg));
    const std::string png = ReadAll(WriteImage(temp, L"good.png", 200, 200, classlib::wifPng));
    // A header that states 30,000 x 30,000 pixels: a decoder reading whole frames would take gigabytes.
    std::string hugeBmp(54, '\0');
    // The 54 bytes are a 14-byte file header and a 40-byte info header with no pixels behind them.
    // Only the fields set below differ from zero: the header size at 14, width at 18, height at
    // 22, planes at 26 and bits per pixel at 28.
    hugeBmp[0] = 'B';
    hugeBmp[1] = 'M';
    const std::int32_t side = 30000;
    hugeBmp[14] = 40;
    std::memcpy(&hugeBmp[18], &side, 4);
    std::memcpy(&hugeBmp[22], &side, 4);
    hugeBmp[26] = 1;
    hugeBmp[28] = 32;
    // 33 bytes are the PNG signature (8) and the complete IHDR chunk (25), so the file ends before
    // any image data.
    std::string hugePng = png.substr(0, 33);
    for (int i = 0; i < 2; ++i) {
        // Width and height are big-endian 32-bit numbers at offsets 16 and 20. 30000 is 0x7530, so
        // each becomes 00 00 75 30.
        hugePng[16 + 4 * i + 2] = static_cast<char>(30000 >> 8);
        hugePng[16 + 4 * i + 3] = static_cast<char>(30000 & 0xFF);
        hugePng[16 + 4 * i] = hugePng[16 + 4 * i + 1] = 0;
    }
    std::string hugeJpeg = jpeg;
    // Looks for the baseline frame header, marker FF C0, starting after the two bytes that open
    // the file. The bound keeps the furthest byte written, at + 8, inside the string.
    for (size_t at = 2; at + 9 < hugeJpeg.size(); ++at)
        if (static_cast<unsigned char>(hugeJpeg[at]) == 0xFF && static_cast<unsigned char>(hugeJpeg[at + 1]) == 0xC0) {
            // After the marker come two bytes of length and one of precision, so the height is at
            // + 5 and the width at + 7, high byte first.
            hugeJpeg[at + 5] = hugeJpeg[at + 7] = static_cast<char>(30000 >> 8);
            hugeJpeg[at + 6] = hugeJpeg[at + 8] = static_cast<char>(30000 & 0xFF);
            break;
        }
    struct Case {
        std::wstring name;
        std::string bytes;
    } cases[] = {
        {L"empty.jpg", ""},
        {L"truncated.jpg", jpeg.substr(0, jpeg.size() / 3)},
        {L"truncated.png", png.substr(0, 60)},
        {L"noise.png", std::string(5000, '\x5A')},
        {L"text.bmp", "this is not a bitmap at all"},
        {L"huge.bmp", hugeBmp},
        {L"huge.png", hugePng},
        {L"huge.jpg", hugeJpeg},
    };
    for (const Case& c : cases) {
        const std::wstring file = temp.Str() + L"\\" + c.name;
        WriteAll(file, c.bytes);
        IItemIdListPtr item = TKivItemIdList::Parse(file);
        // Read right before the call, so that writing the file and parsing its path do not count
        // as growth.
        const SIZE_T peakBefore = PeakMemory();
        auto bitmap = TKivThumbnailExtractor::GetThumbnailBitmap(item.Get(), Options(64, 64), nullptr);
        EXPECT_EQ(bitmap, nullptr) << testing::PrintToString(c.name);
        // The limit is 256 MB. A whole frame of 30,000 x 30,000 pixels at 4 bytes each would take
        // 3.6 GB.
        EXPECT_LT(PeakMemory() - peakBefore, SIZE_T(256) << 20) << testing::PrintToString(c.name);
        // The factory's icon, a square of the smaller side.
        auto icon = TKivThumbnailExtractor::GetThumbnailBitmap(item.Get(), Options(64, 48, true), nullptr);
        ASSERT_NE(icon, nullptr) << testing::PrintToString(c.name);
        EXPECT_EQ(icon->Width(), 48);
        EXPECT_EQ(icon->Height(), 48);
    }
}

TEST(Thumbnail, ItemsWithoutFileOrFactoryIconGetTheSystemIconOnTheBackground)
{
    IItemIdListPtr computer = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    ASSERT_TRUE(computer);
    TThumbnailOptions options = Options(64, 48, true);
    options.BackgroundColor = classlib::clWhite;
    auto icon = TKivThumbnailExtractor::GetThumbnailBitmap(computer.Get(), options, nullptr);
    ASSERT_NE(icon, nullptr);
    // The transparent colour tells which route produced the icon, and the two routes differ in
    // size: the full 64 x 48, or a square of the smaller side.
    if (icon->TransparentColor() == classlib::clSilver) {
        // Drawn from the jumbo list at the requested size.
        EXPECT_EQ(icon->Width(), 64);
        EXPECT_EQ(icon->Height(), 48);
    } else {
        // The shell's own icon image.
        EXPECT_EQ(icon->Width(), 48);
    }
    // Without IconInstead the same item gives nothing.
    EXPECT_EQ(TKivThumbnailExtractor::GetThumbnailBitmap(computer.Get(), Options(64, 48), nullptr), nullptr);
}

// The requests build on each other: the order decides what the cache holds when the next one is
// made.
TEST(ThumbnailStandIn, CacheOnlyAnswersWhatWasExtractedForThatSizeAndModificationTime)
{
    TempFolder temp;
    const std::wstring file = WriteImage(temp, L"cached.png", 120, 60, classlib::wifPng);
    // Empties the cache, so that no earlier extraction can answer the first request.
    platform::ClearThumbnailStandInCache();
    ComPtr<IShellItemImageFactory> standIn = platform::CreateThumbnailStandIn(file);
    // Counts as answered only if the call succeeds and a bitmap comes out of it.
    const auto ask = [&](SIZE pSize, SIIGBF pFlags) {
        HBITMAP bitmap = nullptr;
        HRESULT result = standIn->GetImage(pSize, pFlags, &bitmap);
        auto owned = BitmapFromFactoryAnswer(bitmap);
        return SUCCEEDED(result) && owned;
    };
    EXPECT_FALSE(ask({60, 60}, kCached)) << "nothing extracted yet";
    // The extraction leaves an entry for 60 x 60, which the next request finds; 61 x 60 does not
    // match it.
    EXPECT_TRUE(ask({60, 60}, kThumb));
    EXPECT_TRUE(ask({60, 60}, kCached));
    EXPECT_FALSE(ask({61, 60}, kCached)) << "another size";
    // A changed file is a different entry.
    {
        platform::UniqueHandle handle(
            CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(handle);
        FILETIME later{};
        GetFileTime(handle.Get(), nullptr, nullptr, &later);
        // One step of the high half is 2^32 units of 100 ns, about seven minutes, so the new time
        // clearly differs from the old one.
        later.dwHighDateTime += 1;
        SetFileTime(handle.Get(), nullptr, nullptr, &later);
    }
    EXPECT_FALSE(ask({60, 60}, kCached));
    EXPECT_TRUE(ask({32, 32}, kIcon));
    HBITMAP none = nullptr;
    // A side of zero is refused, and the handle stays null.
    EXPECT_TRUE(FAILED(standIn->GetImage({0, 10}, kThumb, &none)));
    EXPECT_EQ(none, nullptr);
}

// Only a 1 x 1 bitmap given for a larger request counts as a stub. When 1 x 1 was asked for, it is
// a proper answer, and 2 x 1 is already too large to be one.
TEST(ThumbnailStandIn, TheEmptyStubIsAOneByOneAnswerToALargerRequest)
{
    const struct {
        SIZE bitmap, request;
        bool stub;
    } cases[] = {
        {{1, 1}, {96, 96}, true}, {{1, 1}, {1, 1}, false}, {{2, 1}, {96, 96}, false}, {{96, 96}, {96, 96}, false}};
    for (const auto& c : cases) {
        platform::UniqueBitmap bitmap(MakeDib(c.bitmap));
        EXPECT_EQ(platform::IsEmptyStubAnswer(bitmap.Get(), c.request), c.stub) << c.bitmap.cx << "x" << c.bitmap.cy;
    }
    EXPECT_FALSE(platform::IsEmptyStubAnswer(nullptr, {96, 96}));
}

// ----- Saving, the navigator's operations and the pool

TEST(Thumbnail, SavedAsJpegAtTheSizeAndQualityAsked)
{
    TempFolder temp;
    const std::wstring source = WriteImage(temp, L"source.png", 300, 200, classlib::wifPng);
    const std::wstring target = temp.Str() + L"\\thumb.jpg";
    // 300 x 200 fits 90 x 90 at a scale of 0.3, so the file holds 90 x 60 pixels and not a padded
    // square.
    TKivThumbnailExtractor::SaveThumbnailToJPEG(source, target, 90, 90, 75);
    classlib::TWICImage back;
    back.LoadFromFile(target);
    EXPECT_EQ(back.ImageFormat(), classlib::wifJpeg);
    EXPECT_EQ(back.Width(), 90);
    EXPECT_EQ(back.Height(), 60);

    // A quality of 0 is refused with an exception.
    EXPECT_THROW(TKivThumbnailExtractor::SaveThumbnailToJPEG(source, target, 90, 90, 0), classlib::Exception);
    const std::wstring text = temp.MakeFile(L"plain.txt", "text").wstring();
    EXPECT_THROW(TKivThumbnailExtractor::SaveThumbnailToJPEG(text, temp.Str() + L"\\none.jpg", 90, 90, 75),
                 ENavoraError);
    // When the source yields no thumbnail, the call raises and leaves no target file behind.
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / L"none.jpg"));
}

TEST(Thumbnail, IntoAnImageControlOnAFormAtItsSize)
{
    TempFolder temp;
    const std::wstring file = WriteImage(temp, L"wide.png", 240, 120, classlib::wifPng);
    classlib::Application().Initialize();
    // Only the form is freed at the end; the image is created with the form as its owner.
    auto* form = new classlib::TForm(nullptr);
    form->SetBounds(100, 100, 200, 200);
    form->SetColor(classlib::clWhite);
    auto* image = new classlib::TImage(form);
    image->SetParent(form);
    image->SetBounds(10, 10, 80, 80);
    form->Show();
    // Handles waiting messages and forces the paint before reading, since the pixel would
    // otherwise show the window's earlier state. The result is a COLORREF, 0x00BBGGRR, so a mask
    // of 0xFFFF00 leaves out red, the one channel that varies across the test image.
    const auto shownAt = [image](int x, int y) {
        classlib::Application().ProcessMessages();
        UpdateWindow(image->Handle());
        HDC dc = GetDC(image->Handle());
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(image->Handle(), dc);
        return c;
    };

    IItemIdListPtr item = TKivItemIdList::Parse(file);
    ASSERT_TRUE(TKivThumbnailExtractor::GetThumbnailAsImage(item.Get(), image));
    EXPECT_EQ(image->Picture().Width(), 80);
    EXPECT_EQ(image->Picture().Height(), 40);
    // The picture shows in the window: the image's colours at the top, the form's white below it.
    EXPECT_EQ(shownAt(40, 20) & 0xFFFF00, RGB(0, 0x40, 0x80));
    // The picture covers rows 0 to 39 of the 80-row control, so row 60 shows the background.
    EXPECT_EQ(shownAt(40, 60), RGB(255, 255, 255));

    // Nothing to show leaves the picture as it was.
    IItemIdListPtr text = TKivItemIdList::Parse(temp.MakeFile(L"plain.txt", "text").wstring());
    EXPECT_FALSE(TKivThumbnailExtractor::GetThumbnailAsImage(text.Get(), image));
    EXPECT_EQ(image->Picture().Height(), 40);
    EXPECT_THROW(TKivThumbnailExtractor::GetThumbnailAsImage(item.Get(), nullptr), classlib::EInvalidArgument);

    // The navigator hands its current object over at the image's new size.
    image->SetBounds(10, 10, 50, 50);
    // The image is now 50 x 50, so the 240 x 120 file gives 50 x 25.
    TNavora navora(file);
    EXPECT_TRUE(navora.GetThumbnailImage(image));
    EXPECT_EQ(image->Picture().Width(), 50);
    EXPECT_EQ(image->Picture().Height(), 25);
    classlib::Free(form);
}

TEST(Thumbnail, TheNavigatorHandsItsCurrentObjectToTheExtractor)
{
    TempFolder temp;
    const std::wstring file = WriteImage(temp, L"nav.png", 80, 40, classlib::wifPng);
    TNavora navora(file);
    auto bitmap = navora.GetThumbnailBitmap(40, 40, false, classlib::clWhite);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 40);
    EXPECT_EQ(bitmap->Height(), 20);
    navora.SaveThumbnailToJPEG(temp.Str() + L"\\nav.jpg", 20, 20, 90);
    EXPECT_TRUE(std::filesystem::exists(temp.Path() / L"nav.jpg"));

    int asked = 0;
    // The provider is set through the navigator this time and counts its calls, which shows that
    // one request asks it once.
    TNavora::SetThumbnailProvider([&asked](const std::wstring&, int, int, classlib::TBitmap*& pBitmap) {
        ++asked;
        pBitmap = new classlib::TBitmap(3, 3);
    });
    TNavora text(temp.MakeFile(L"t.txt", "x").wstring());
    auto provided = text.GetThumbnailBitmap(40, 40, true, classlib::clWhite);
    // Removed before the assertions, because a failed one leaves the test while the provider still
    // refers to the local counter.
    TNavora::SetThumbnailProvider(nullptr);
    ASSERT_NE(provided, nullptr);
    EXPECT_EQ(provided->Width(), 3);
    EXPECT_EQ(asked, 1);
}

TEST(ThumbnailThreadPool, OneProcessPoolRunningAtMostTwoItems)
{
    ComPtr<IWorkerThreadPool> pool = TThumbnailThreadPool::Instance();
    EXPECT_EQ(pool.Get(), TThumbnailThreadPool::Instance().Get());
    std::atomic<int> running{0};
    // The highest number of items seen running at the same time.
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i)
        pool->AddWorkItem(TAsyncProcedure::CreateNoAdd(
                              [&] {
                                  const int now = ++running;
                                  // Raises the maximum without a lock. A failed exchange loads the
                                  // current value into seen, so the loop ends once this thread has
                                  // stored its count or another has stored one at least as high.
                                  int seen = most.load();
                                  while (now > seen && !most.compare_exchange_weak(seen, now)) {
                                  }
                                  // Keeps each item busy long enough for a second one to start
                                  // beside it.
                                  Sleep(60);
                                  --running;
                                  ++done;
                              },
                              nullptr, nullptr, 0),
                          TPriority::Highest);
    // The items use the counters by reference, so the test waits for all eight. Two at a time,
    // they need about 4 * 60 = 240 ms.
    ASSERT_TRUE(threadingtest::PumpUntil([&] { return done.load() == 8; }, 30000));
    // Equality checks both directions: never more than two at once, and two really did overlap.
    EXPECT_EQ(most.load(), 2);
}
