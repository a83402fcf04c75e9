// TNavora: thumbnails. They arrive with their own units;
// until then each raises, so that no caller mistakes a missing service for an empty answer.
#include "navora/Navora.h"

#include "classlib/Exceptions.h"

namespace navora {

namespace {

[[noreturn]] void RaiseNotAvailable(const wchar_t* operation)
{
    throw classlib::ENotSupportedException(NotAvailableYetMessage(operation));
}

} // namespace

std::wstring NotAvailableYetMessage(const wchar_t* pOperation)
{
    return std::wstring(pOperation) + L" is not available yet.";
}

classlib::TBitmap* TNavora::GetThumbnailBitmap(int, int, bool, classlib::TColor)
{
    RaiseNotAvailable(L"TNavora.GetThumbnailBitmap");
}

bool TNavora::GetThumbnailImage(classlib::TImage*)
{
    RaiseNotAvailable(L"TNavora.GetThumbnailImage");
}

void TNavora::SaveThumbnailToJPEG(const std::wstring&, int, int, int)
{
    RaiseNotAvailable(L"TNavora.SaveThumbnailToJPEG");
}

void TNavora::SetThumbnailProvider(TOnThumbnailUnavailable)
{
    RaiseNotAvailable(L"TNavora.SetThumbnailProvider");
}

} // namespace navora
