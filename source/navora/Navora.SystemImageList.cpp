// TKivSystemImageList: binding to the shell's system image lists, scaling, and the process-wide instances.
#include "navora/Navora.SystemImageList.h"

#include "classlib/Exceptions.h"
#include "classlib/MainThread.h"
#include "classlib/Screen.h"
#include "navora/Navora.ShellControlHelper.h"
#include "navora/Navora.Startup.h"
#include "platform/ScaledImageList.h"
#include "shell/KivItemIdList.h"
#include "shell/Shell_Win32.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace navora {

namespace {

using platform::ComPtr;

constexpr TKivImageListSize kShellSizes[] = {TKivImageListSize::si_SysSmall, TKivImageListSize::si_Large,
                                             TKivImageListSize::si_ExtraLarge, TKivImageListSize::si_Jumbo};

// The shell's list of a list index; null when the shell has none.
ComPtr<IImageList> ShellList(int pIndex)
{
    auto getImageList = ShellEntryPoints().SHGetImageList;
    ComPtr<IImageList> list;
    if (!getImageList || FAILED(getImageList(pIndex, __uuidof(IImageList), reinterpret_cast<void**>(list.Put()))))
        return {};
    return list;
}

// An image list object and its handle are the same object (comctl32 version 6).
HIMAGELIST AsHandle(IImageList* pList) noexcept
{
    return reinterpret_cast<HIMAGELIST>(pList);
}

ComPtr<IImageList2> AsImageList2(IImageList* pList)
{
    ComPtr<IImageList2> list2;
    if (pList)
        pList->QueryInterface(__uuidof(IImageList2), reinterpret_cast<void**>(list2.Put()));
    return list2;
}

int IconSizeOf(HIMAGELIST pList) noexcept
{
    int cx = 0, cy = 0;
    return pList && ImageList_GetIconSize(pList, &cx, &cy) ? cx : 0;
}

// The shell list to draw icons of pPixels from: the smallest of at least that size, else the largest.
ComPtr<IImageList> SourceListFor(int pPixels)
{
    ComPtr<IImageList> best, largest;
    int bestSize = 0, largestSize = 0;
    for (TKivImageListSize size : kShellSizes) {
        ComPtr<IImageList> list = ShellList(ShellImageListIndex(size));
        const int pixels = IconSizeOf(AsHandle(list.Get()));
        if (pixels <= 0)
            continue;
        if (pixels >= pPixels && (!best || pixels < bestSize)) {
            best = list;
            bestSize = pixels;
        }
        if (pixels > largestSize) {
            largest = list;
            largestSize = pixels;
        }
    }
    return best ? best : largest;
}

int ScreenPPI()
{
    return classlib::Screen().PixelsPerInch();
}

// The free-scaled base of a size when a list is rescaled: si_Small starts from the system small list when
// shrinking and from the large list when growing; other sizes from the freely scaled list.
TKivImageListSize ScaledBase(TKivImageListSize pSize, bool pShrinking) noexcept
{
    if (pSize == TKivImageListSize::si_Small)
        return pShrinking ? TKivImageListSize::si_SysSmall : TKivImageListSize::si_Large;
    return TKivImageListSize::si_FreeScaled;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Sizes

int ShellImageListIndex(TKivImageListSize pSize) noexcept
{
    return pSize == TKivImageListSize::si_FreeScaled ? -1 : static_cast<int>(pSize);
}

int NominalImageSize(TKivImageListSize pSize) noexcept
{
    switch (pSize) {
    case TKivImageListSize::si_Large: return 32;
    case TKivImageListSize::si_Small: return 16;
    case TKivImageListSize::si_ExtraLarge: return 48;
    case TKivImageListSize::si_SysSmall: return 16;
    case TKivImageListSize::si_Jumbo: return 256;
    case TKivImageListSize::si_FreeScaled: break;
    }
    return -1;
}

int SystemImageSize(TKivImageListSize pSize)
{
    const TKivImageListSize asked =
        pSize == TKivImageListSize::si_FreeScaled ? TKivImageListSize::si_SysSmall : pSize;
    ComPtr<IImageList> list = ShellList(ShellImageListIndex(asked));
    int pixels = IconSizeOf(AsHandle(list.Get()));
    // A shell without a list of that size gets one scaled from the largest it has (UseShellList).
    return pixels > 0 ? pixels : NominalImageSize(asked);
}

// ---------------------------------------------------------------------------------------------------------
// Construction

TKivSystemImageList::TKivSystemImageList(classlib::TComponent* AOwner)
    : TKivSystemImageList(TShellControlHelper::ScaledPixels(16), AOwner, TKivImageListSize::si_Small)
{
}

TKivSystemImageList::TKivSystemImageList(int pHeight, classlib::TComponent* pOwner, TKivImageListSize pSize)
    : classlib::TCustomImageList(pOwner), fSize(pSize)
{
    NavoraUnitStartup();
    // The handle is never destroyed by the base: the component's own lists are held in fOwnList and
    // fScaledList, the shell's are not ours.
    classlib::TCustomImageList::SetShareImages(true);
    SetBkColor(classlib::clNone);
    SetDrawingStyle(classlib::dsTransparent);
    UseScaled(pHeight);
}

TKivSystemImageList::TKivSystemImageList(TKivImageListSize pSize, classlib::TComponent* pOwner)
    : classlib::TCustomImageList(pOwner)
{
    NavoraUnitStartup();
    classlib::TCustomImageList::SetShareImages(true);
    fSize = pSize;
    Rebind();
}

TKivSystemImageList* TKivSystemImageList::CreateScaled(TKivImageListSize pSize, int pDestPPI,
                                                       classlib::TComponent* pOwner)
{
    if (pSize == TKivImageListSize::si_FreeScaled)
        throw classlib::EArgumentException(L"Use different constructor to create a freescaled imageList.");
    if (pDestPPI <= 0)
        throw classlib::EArgumentOutOfRangeException(L"The resolution must be positive");
    const int screenPPI = ScreenPPI();
    if (pDestPPI == screenPPI && pSize != TKivImageListSize::si_Large) {
        auto* list = new TKivSystemImageList(pSize, pOwner);
        list->SetBkColor(classlib::clNone);
        list->SetDrawingStyle(classlib::dsTransparent);
        list->fScaled = true;
        return list;
    }
    const TKivImageListSize base = ScaledBase(pSize, pDestPPI < screenPPI);
    auto* list = new TKivSystemImageList(MulDiv(NominalImageSize(pSize), pDestPPI, 96), pOwner, base);
    list->fScaled = true;
    return list;
}

// The base only lets go of the handle (it is never the base's to destroy); fOwnList and fScaledList free
// the component's own lists.
TKivSystemImageList::~TKivSystemImageList() = default;

// ---------------------------------------------------------------------------------------------------------
// Binding

void TKivSystemImageList::UseHandle(HIMAGELIST pHandle)
{
    // The new handle first, then the lists it replaces: the base never sees a destroyed list.
    platform::UniqueImageList oldOwn(fOwnList.Detach());
    std::unique_ptr<platform::ScaledImageList> oldScaled = std::move(fScaledList);
    classlib::TCustomImageList::SetHandle(pHandle);
}

void TKivSystemImageList::UseShellList(TKivImageListSize pSize)
{
    ComPtr<IImageList> list = ShellList(ShellImageListIndex(pSize));
    if (!list) {
        // Stand-in: a shell without a list of this size gets one scaled from its largest.
        UseScaled(SystemImageSize(pSize));
        return;
    }
    if (fShareShellLists || ComponentState().Contains(classlib::csDesigning)) {
        UseHandle(AsHandle(list.Get()));
        fImageList = AsImageList2(list.Get());
        return;
    }
    platform::UniqueImageList copy(ImageList_Duplicate(AsHandle(list.Get())));
    if (!copy)
        throw classlib::EInvalidOpException(L"The system image list could not be copied");
    UseHandle(copy.Get());
    fOwnList = std::move(copy);
    fImageList.Reset();
}

void TKivSystemImageList::UseScaled(int pPixels)
{
    if (pPixels <= 0)
        throw classlib::EArgumentOutOfRangeException(L"Image list size must be positive");
    // The shell's freely scaled list, when it gives one that can be resized.
    if (ComPtr<IImageList2> free = AsImageList2(ShellList(-1).Get());
        free && SUCCEEDED(free->Resize(pPixels, pPixels)) && IconSizeOf(AsHandle(free.Get())) == pPixels) {
        UseHandle(AsHandle(free.Get()));
        fImageList = free;
        return;
    }
    // Stand-in for the freely scaled list (platform/ScaledImageList.h). A shell list of exactly this size
    // is that list already; it is shared, never resized, since every user of the process shares it.
    ComPtr<IImageList> source = SourceListFor(pPixels);
    if (source && IconSizeOf(AsHandle(source.Get())) == pPixels) {
        UseHandle(AsHandle(source.Get()));
        fImageList = AsImageList2(source.Get());
        return;
    }
    std::unique_ptr<platform::ScaledImageList> scaled =
        platform::ScaledImageList::Create(AsHandle(source.Get()), pPixels);
    if (!scaled)
        throw classlib::EInvalidOpException(L"The scaled system image list could not be made");
    UseHandle(scaled->Handle());
    fScaledList = std::move(scaled);
    fImageList = AsImageList2(reinterpret_cast<IImageList*>(fScaledList->Handle()));
}

void TKivSystemImageList::Rebind()
{
    const int pixels = SystemImageSize(fSize);
    if (fSize == TKivImageListSize::si_FreeScaled)
        UseScaled(pixels);
    else
        UseShellList(fSize);
}

void TKivSystemImageList::Loaded()
{
    classlib::TCustomImageList::Loaded();
    Rebind();
}

void TKivSystemImageList::SetSize(TKivImageListSize Value)
{
    if (Value == fSize && HandleAllocated())
        return;
    fSize = Value;
    Rebind();
}

void TKivSystemImageList::SetShareImages(bool Value)
{
    if (Value == fShareShellLists)
        return;
    const bool hadHandle = HandleAllocated();
    UseHandle(nullptr);
    fImageList.Reset();
    fShareShellLists = Value;
    if (hadHandle)
        Rebind();
}

void TKivSystemImageList::UpdateImages()
{
    if (!fScaledList)
        return;
    const int before = ImageList_GetImageCount(fScaledList->Handle());
    fScaledList->Update();
    if (ImageList_GetImageCount(fScaledList->Handle()) != before)
        Change();
}

// ---------------------------------------------------------------------------------------------------------
// Scaling

void TKivSystemImageList::Scale(int pPixels)
{
    if (!HandleAllocated())
        return;
    if (pPixels == 0)
        pPixels = SystemImageSize(TKivImageListSize::si_Small);
    if (pPixels == Width())
        return;
    TKivImageListSize best;
    if (SystemImageSize(TKivImageListSize::si_SysSmall) >= pPixels)
        best = TKivImageListSize::si_SysSmall;
    else if (SystemImageSize(TKivImageListSize::si_Large) >= pPixels)
        best = TKivImageListSize::si_Large;
    else if (SystemImageSize(TKivImageListSize::si_ExtraLarge) >= pPixels)
        best = TKivImageListSize::si_ExtraLarge;
    else if (pPixels >= SystemImageSize(TKivImageListSize::si_Jumbo))
        best = TKivImageListSize::si_Jumbo;
    else
        best = TKivImageListSize::si_ExtraLarge;
    if (best != fSize) {
        UseShellList(best);
        if (fSize != TKivImageListSize::si_FreeScaled)
            fSize = best;
    }
    // The shell's list of a fixed size is shared by the whole process: another size is a scaled list.
    if (pPixels != Width())
        UseScaled(pPixels);
    Change();
}

void TKivSystemImageList::ChangeScale(int M, int D)
{
    if (M == D || M <= 0 || D <= 0)
        return;
    if (M == ScreenPPI() && fSize != TKivImageListSize::si_Large && fSize != TKivImageListSize::si_FreeScaled) {
        UseShellList(fSize);
    } else {
        const int base = fSize == TKivImageListSize::si_FreeScaled ? Height() : MulDiv(NominalImageSize(fSize), D, 96);
        UseScaled(MulDiv(base, M, D));
    }
    Change();
}

classlib::TSize TKivSystemImageList::GetSize() const
{
    int cx = 0, cy = 0;
    if (HandleValue())
        ImageList_GetIconSize(HandleValue(), &cx, &cy);
    return {cx, cy};
}

int TKivSystemImageList::GetWidth() const
{
    return GetSize().cx;
}

int TKivSystemImageList::GetHeight() const
{
    return GetSize().cy;
}

int TKivSystemImageList::DefaultSize()
{
    return SystemImageSize(TKivImageListSize::si_Small);
}

int TKivSystemImageList::GetSpecialFolderIcon(TKivShellFolder folder) const
{
    IItemIdListPtr item = TKivItemIdList::CreateForSpecialFolder(folder);
    return GetIndexFromItemIdList(item.Get(),
                                  fSize == TKivImageListSize::si_Large ? TKivImageListSize::si_Large
                                                                       : TKivImageListSize::si_Small,
                                  false);
}

// ---------------------------------------------------------------------------------------------------------
// Process-wide instances, freed when the process ends

namespace {

constexpr int kMinHeight = 16;
constexpr int kMaxHeight = 256;

struct TInstances {
    std::mutex lock;
    std::array<std::unique_ptr<TKivSystemImageList>, 6> bySize;
    std::array<std::unique_ptr<TKivSystemImageList>, kMaxHeight - kMinHeight + 1> byHeight;
};

TInstances& Instances()
{
    static TInstances instances;
    return instances;
}

} // namespace

TKivSystemImageList* TKivSystemImageList::GetInstance(TKivImageListSize pSize)
{
    if (pSize == TKivImageListSize::si_FreeScaled)
        return GetInstance(TShellControlHelper::ScaledPixels(16));
    TInstances& instances = Instances();
    std::lock_guard lock(instances.lock);
    std::unique_ptr<TKivSystemImageList>& slot = instances.bySize[static_cast<std::size_t>(pSize)];
    if (!slot) {
        slot = std::make_unique<TKivSystemImageList>(pSize, nullptr);
        slot->SetBkColor(classlib::clNone);
        slot->SetDrawingStyle(classlib::dsTransparent);
    }
    return slot.get();
}

int InstanceHeight(int pWidth, int pScaledSmall) noexcept
{
    const int height = std::clamp(pWidth, kMinHeight, kMaxHeight);
    // Heights a little above the small size are drawn at the small size rather than scaled a few pixels.
    return height >= pScaledSmall && height <= pScaledSmall + 3 ? pScaledSmall : height;
}

TKivSystemImageList* TKivSystemImageList::GetInstance(int pWidth)
{
    const int height = InstanceHeight(pWidth, TShellControlHelper::ScaledPixels(16));
    TInstances& instances = Instances();
    std::lock_guard lock(instances.lock);
    std::unique_ptr<TKivSystemImageList>& slot = instances.byHeight[static_cast<std::size_t>(height - kMinHeight)];
    if (!slot)
        slot = std::make_unique<TKivSystemImageList>(height, nullptr, TKivImageListSize::si_FreeScaled);
    else if (classlib::IsMainThread())
        slot->UpdateImages();
    return slot.get();
}

} // namespace navora
