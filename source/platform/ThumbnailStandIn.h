#pragma once
// Thumbnails of image files where the shell's image factory gives none. The factory returned by
// CreateThumbnailImageFactory asks the platform's factory first and keeps its answers; where that factory
// is missing or answers with an empty stub (success with a 1 × 1 bitmap for a larger request, as Wine's
// does for every flag), the stand-in answers instead, keeping the factory's contract: thumbnail-only
// (SIIGBF_THUMBNAILONLY) decodes the file with the imaging component to fit the requested size with its
// aspect kept; cache-only (SIIGBF_INCACHEONLY) answers from a per-process cache keyed by path, size and
// modification time and fails when nothing is there; icon-only (SIIGBF_ICONONLY) draws the file's shell
// icon at the requested size. Bitmaps are 32-bit DIB sections with premultiplied alpha, owned by the caller.

#include "platform/ComPtr.h"

#include <shobjidl.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace platform {

// Images whose full decode would take more than this many pixels are refused before decoding: a decoder
// that reads the whole frame (Wine's do) would otherwise take gigabytes for one thumbnail.
inline constexpr std::uint64_t kMaxThumbnailSourcePixels = 64ull * 1024 * 1024;

// The factory to ask for thumbnails of the file at `pFilePath` (empty for items without a file); pPlatform
// is the shell item's own factory (null when it has none). Null when there is neither.
ComPtr<IShellItemImageFactory> CreateThumbnailImageFactory(ComPtr<IShellItemImageFactory> pPlatform,
                                                           const std::wstring& pFilePath);

// The stand-in on its own, as it answers when the platform's factory does not.
ComPtr<IShellItemImageFactory> CreateThumbnailStandIn(const std::wstring& pFilePath);

// The image in the file scaled to fit pBox (aspect kept, never enlarged beyond pBox), decoded at that size
// where the decoder can; null for files no decoder reads, empty or damaged files and oversized images.
HBITMAP DecodeImageFileToFit(const std::wstring& pFilePath, SIZE pBox);

// Whether an answer is the empty stub: a 1 × 1 bitmap for a request larger than that.
bool IsEmptyStubAnswer(HBITMAP pBitmap, SIZE pRequested);

// Drops what the stand-in's cache holds.
void ClearThumbnailStandInCache();

} // namespace platform
