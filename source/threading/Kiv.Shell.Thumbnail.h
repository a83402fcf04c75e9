#pragma once
// Thumbnails of shell items: the shell's image factory with a bounded wait for thumbnails still being
// produced, a cache-only mode, an application hook for items without a thumbnail and an icon fallback; and
// the small pool on which the controls extract them. Everything here may run on pool threads (with COM);
// the hook then runs there too.

#include "classlib/Graphics.h"
#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Types.h"
#include "threading/Kiv.Threading.h"

#include <shobjidl.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace classlib {
class TImage;
}

namespace navora {

struct TThumbnailOptions {
    SIZE Size{0, 0};
    // Fall back to the item's icon when there is no thumbnail.
    bool IconInstead = false;
    // Take only what the thumbnail cache already holds.
    bool CachedOnly = false;
    // The background of the icon fallback.
    classlib::TColor BackgroundColor = classlib::clWindow;
};

// Called for items without a thumbnail: the application may hand a bitmap of its own, which the pack then
// owns.
using TOnThumbnailUnavailable =
    std::function<void(const std::wstring& Path, int Width, int Height, classlib::TBitmap*& Bitmap)>;

class TKivThumbnailExtractor {
public:
    TKivThumbnailExtractor() = delete;

    // The item's thumbnail at the options' size (200 × 200 when a side is below 1); null when there is none.
    // Only an out-of-memory answer of the shell raises (ENavoraError).
    static std::unique_ptr<classlib::TBitmap> GetThumbnailBitmap(IItemIdList* pItemIdList,
                                                                 const TThumbnailOptions& pThumbnailOptions,
                                                                 ICancellationIndicator* pCancellationToken);
    static std::unique_ptr<classlib::TBitmap> GetThumbnailBitmap(IItemIdList* pItemIdList, int pWidth, int pHeight,
                                                                 bool pIconInstead, classlib::TColor pBackgroundColor,
                                                                 bool pCachedOnly);
    // Extracts the item's thumbnail at the image's width and height (no icon fallback, not cache-only) into
    // the image's bitmap; false, with the image left as it was, when there is none. A null image raises
    // EInvalidArgument.
    static bool GetThumbnailAsImage(IItemIdList* pItemIdList, classlib::TImage* pImage);
    // Extracts the file's thumbnail and writes it as JPEG with the quality (1 to 100). Raises
    // ENavoraError when the file has no thumbnail or the JPEG file cannot be written.
    static void SaveThumbnailToJPEG(const std::wstring& SourceFilename, const std::wstring& ThumbnailFilename,
                                    int Width, int Height, int Quality);
    // The same for an item.
    static void SaveThumbnailToJPEG(IItemIdList* pItemIdList, const std::wstring& ThumbnailFilename, int Width,
                                    int Height, int Quality);
    // One hook per process; an empty function removes it.
    static void SetThumbnailProvider(TOnThumbnailUnavailable pProvider);

    // The image-factory part of GetThumbnailBitmap on its own: pPath is what the hook receives.
    static std::unique_ptr<classlib::TBitmap> GetThumbnailFromImageFactory(IShellItemImageFactory* pFactory,
                                                                           const std::wstring& pPath,
                                                                           const TThumbnailOptions& pOptions,
                                                                           ICancellationIndicator* pCancellationToken);

private:
    // The hook's bitmap; null when no hook is set or it gave none.
    static std::unique_ptr<classlib::TBitmap> AskProvider(const std::wstring& pPath, SIZE pSize);
};

class TThumbnailThreadPool {
public:
    TThumbnailThreadPool() = delete;
    // The process's thumbnail pool: at most 2 running threads, otherwise the pool defaults.
    static platform::ComPtr<IWorkerThreadPool> Instance();
};

// The bitmap of an image factory's answer, which it takes over (null for null).
std::unique_ptr<classlib::TBitmap> BitmapFromFactoryAnswer(HBITMAP pBitmap);

} // namespace navora
