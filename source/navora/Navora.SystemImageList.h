#pragma once
// TKivSystemImageList: an image list component bound to the shell's system image lists (small, large,
// extra large, system small, jumbo and freely scaled), the process-wide instances per size and per height,
// and the cached icon indices and type names by extension that the controls and the work items ask for.

#include "classlib/Graphics.h"
#include "classlib/ImgList.h"
#include "platform/ComPtr.h"
#include "platform/UniqueAny.h"
#include "shell/Kiv.Shell.Types.h"

#include <windows.h>

#include <commctrl.h>
#include <commoncontrols.h>

#include <memory>
#include <string>

namespace platform {
class ScaledImageList;
}

namespace navora {

// The shell's image lists by their shell index; si_FreeScaled (-1) is a list whose icon size is set freely.
enum class TKivImageListSize { si_Large, si_Small, si_ExtraLarge, si_SysSmall, si_Jumbo, si_FreeScaled };

// The shell's list index of a size (si_FreeScaled: -1) and its nominal pixel size at 96 dots per inch
// (si_FreeScaled: -1).
int ShellImageListIndex(TKivImageListSize pSize) noexcept;
int NominalImageSize(TKivImageListSize pSize) noexcept;
// The pixel size of the shell's list of that size (si_FreeScaled: that of the system small list); 0 when
// the shell has no such list.
int SystemImageSize(TKivImageListSize pSize);

// The height of the freely scaled instance that serves GetInstance(pWidth) when the small size is
// pScaledSmall pixels: pWidth limited to 16..256, and pScaledSmall for heights up to three pixels above it.
int InstanceHeight(int pWidth, int pScaledSmall) noexcept;

// The root of the drive that holds the Windows directory, with its delimiter ("C:\").
const std::wstring& SystemDriveRoot();

class TKivSystemImageList : public classlib::TCustomImageList {
public:
    // Same as TKivSystemImageList(ScaledPixels(16), AOwner, si_Small).
    explicit TKivSystemImageList(classlib::TComponent* AOwner);
    // The freely scaled list at pHeight × pHeight; `pSize` is stored as it is.
    TKivSystemImageList(int pHeight, classlib::TComponent* pOwner, TKivImageListSize pSize);
    // The shell's list of `pSize`, shared.
    TKivSystemImageList(TKivImageListSize pSize, classlib::TComponent* pOwner);
    // A list of `pSize` for the resolution `pDestPPI`. Raises classlib::EArgumentException "Use different
    // constructor to create a freescaled imageList." for si_FreeScaled. The caller owns the result.
    static TKivSystemImageList* CreateScaled(TKivImageListSize pSize, int pDestPPI, classlib::TComponent* pOwner);
    ~TKivSystemImageList() override;

    // ----- Published properties
    // ShareImages (true after construction) uses the shell's lists themselves; without it the images are
    // copied into a list of the component's own. Changing it re-binds.
    bool ShareImages() const noexcept { return fShareShellLists; }
    void SetShareImages(bool Value);
    TKivImageListSize Size() const noexcept { return fSize; }
    void SetSize(TKivImageListSize Value);
    using classlib::TCustomImageList::SetSize;
    bool Scaled() const noexcept { return fScaled; }

    // Chooses the shell list that suits `pPixels` (0: the small size) and resizes to it; fires OnChange.
    void Scale(int pPixels);
    // Rescales by M / D (a change of resolution from D to M); fires OnChange.
    void ChangeScale(int M, int D);
    classlib::TSize GetSize() const;
    int GetWidth() const;
    int GetHeight() const;
    // The pixel size of si_Small.
    static int DefaultSize();

    // For a list that stands in for a freely scaled shell list: copies the shell's icons added since the last
    // call. Cheap when nothing was added. Called before the pack draws from the list; controls that draw
    // from the handle themselves call it before they paint.
    void UpdateImages();

    // The icon of a special folder: small unless this list is si_Large; -1 for a folder the system lacks.
    int GetSpecialFolderIcon(TKivShellFolder folder) const;

    // ----- Process-wide instances (never freed by the caller)
    // One instance per size (si_FreeScaled: GetInstance(ScaledPixels(16))).
    static TKivSystemImageList* GetInstance(TKivImageListSize pSize);
    // One freely scaled instance per height (InstanceHeight of pWidth and ScaledPixels(16)); on the main
    // thread its images are brought up to date (UpdateImages) before it is handed out.
    static TKivSystemImageList* GetInstance(int pWidth);

    // ----- Icon indices and type names (any thread; cached for the process's life)
    // The icon of files with this extension ("txt" or ".txt"; empty: files without extension); -1 when the
    // shell has none, which is cached like any answer.
    static int GetIndexFromExtension(const std::wstring& Extension, TKivImageListSize aSize, bool Opened);
    // The icon of an existing file or folder; for one the shell cannot answer, the folder icon ("*" or a folder)
    // or the icon of its extension.
    static int GetIndexFromPath(const std::wstring& pFullPath, TKivImageListSize pSize, bool pOpened);
    // The icon by the path's text only: a path ending in "\" or naming a UNC server or share gives the folder
    // icon, anything else the icon of its extension.
    static int GetIndexFromPathByExt(const std::wstring& Path, TKivImageListSize aSize, bool Opened);
    // The icon of an item; -1 for a nil or invalid item or when the shell has none.
    static int GetIndexFromItemIdList(IItemIdList* AbsoluteItemIdList, TKivImageListSize aSize, bool Opened);
    // The small folder icon, closed or opened; each computed once.
    static int GetFolderIconNumber(bool opened);
    // The small icon of a file of an unknown type; computed once.
    static int GetUnknownFileIconNumber();
    // The shell's type name of files with the extension; empty (and not cached) when the shell has none.
    static std::wstring GetFileType(const std::wstring& pExtension);

    // ----- Bitmaps
    // Image aIconNumber of the list as a 32-bit bitmap of aHeigth × aWidth (negative: the list's) filled with
    // BackgroundColor (clNone: transparent), the image stretched to it or centred at its own size, and unless
    // BorderColor is clNone a frame from (1, 1) to (width - 1, height - 1). Asserts a list is given.
    static std::unique_ptr<classlib::TBitmap> GetAsBitmap(classlib::TCustomImageList* pImageList, int aIconNumber,
                                                          int aHeigth, int aWidth, classlib::TColor BorderColor,
                                                          classlib::TColor BackgroundColor, bool pStretch);
    // A bitmap of pWidth × pHeight from a bitmap handle, which this takes over: handles of 256 pixels or more
    // on a side are wrapped as they are, smaller ones drawn onto a 32-bit bitmap filled with pBgColor.
    static std::unique_ptr<classlib::TBitmap> BitmapFromHBitmap(HBITMAP pBmpHandle, int pWidth, int pHeight,
                                                                classlib::TColor pBgColor);
    static void ConvertTo32BitImageList(classlib::TCustomImageList& ImageList);
    // Adds the system icon pIconNumber, rendered at the list's size, to pImageList; returns its index there.
    static int CopySystemImageTo(classlib::TCustomImageList& pImageList, int pIconNumber);

protected:
    // Re-binds once the properties are loaded.
    void Loaded() override;

private:
    // Takes the shell's list of fSize (or, for a non-shared component, copies its images) and takes its size.
    void Rebind();
    // Makes a freely scaled list of pPixels × pPixels the handle: the shell's, else the stand-in.
    void UseScaled(int pPixels);
    // Makes the shell's list of `pSize` the handle (copied without ShareImages).
    void UseShellList(TKivImageListSize pSize);
    // Makes `pHandle` the handle; the list of the component's own (fOwnList, fScaledList) that it replaces goes.
    void UseHandle(HIMAGELIST pHandle);

    TKivImageListSize fSize = TKivImageListSize::si_Small;
    bool fShareShellLists = true;
    // The shell's list in use (null for a list of the component's own).
    platform::ComPtr<IImageList2> fImageList;
    // A copy of a shell list, for a component that does not share the shell's lists.
    platform::UniqueImageList fOwnList;
    // The freely scaled list when the shell gives none that can be resized.
    std::unique_ptr<platform::ScaledImageList> fScaledList;
    bool fScaled = false;
};

} // namespace navora
