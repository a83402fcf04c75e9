// TNavora: the thumbnail image and context menus. They arrive with their own units;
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

bool TNavora::GetThumbnailImage(classlib::TImage*)
{
    RaiseNotAvailable(L"TNavora.GetThumbnailImage");
}

std::wstring TNavora::ShowContextMenu(POINT, classlib::TPopupMenu*, classlib::TMenuItem*, TBeforeCommandFunc)
{
    RaiseNotAvailable(L"TNavora.ShowContextMenu");
}

std::wstring TNavora::ShowContextMenu(POINT, classlib::TMenuItem*, TBeforeCommandFunc)
{
    RaiseNotAvailable(L"TNavora.ShowContextMenu");
}

std::wstring TNavora::ShowBackgroundMenu(POINT, classlib::TPopupMenu*)
{
    RaiseNotAvailable(L"TNavora.ShowBackgroundMenu");
}

void TNavora::QueryBackgroundMenu(POINT)
{
    RaiseNotAvailable(L"TNavora.QueryBackgroundMenu");
}

void TNavora::InvokeCommand(const TShellCommand&)
{
    RaiseNotAvailable(L"TNavora.InvokeCommand");
}

bool TNavora::InvokeContextMenuCommand(const TShellCommand&)
{
    RaiseNotAvailable(L"TNavora.InvokeContextMenuCommand");
}

bool TNavora::BeforeInvokeCommand(TBeforeCommandEventArgs&)
{
    RaiseNotAvailable(L"TNavora.BeforeInvokeCommand");
}

LRESULT TNavora::HandlePopupMessages(UINT, WPARAM, LPARAM)
{
    RaiseNotAvailable(L"TNavora.HandlePopupMessages");
}

bool TNavora::InvokeDefaultContextMenuCommand(const classlib::TStrings&)
{
    RaiseNotAvailable(L"TNavora.InvokeDefaultContextMenuCommand");
}

} // namespace navora
