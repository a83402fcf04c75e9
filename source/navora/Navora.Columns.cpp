// TNavora: the columns of the folder. The column model arrives with its own unit; until then every
// column operation raises, so that no caller mistakes a missing column for an empty one.
#include "navora/Navora.h"

#include "classlib/Exceptions.h"

namespace navora {

namespace {

[[noreturn]] void RaiseColumnsNotAvailable(const wchar_t* operation)
{
    throw classlib::ENotSupportedException(NotAvailableYetMessage(operation));
}

} // namespace

std::wstring TNavora::GetColumnText(int, bool)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnText");
}

std::wstring TNavora::GetColumnText(const TShellColumnId&, bool)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnText");
}

std::wstring TNavora::GetColumnText(const TShellColumnId&, bool, platform::OwnedVariant&)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnText");
}

platform::OwnedVariant TNavora::GetColumnValue(const TShellColumnId&)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnValue");
}

TShellColumnId TNavora::GetShColumnIdFromColumnNumber(int)
{
    RaiseColumnsNotAvailable(L"TNavora.GetShColumnIdFromColumnNumber");
}

int TNavora::GetIndexOfShColumnId(const TShellColumnId&)
{
    RaiseColumnsNotAvailable(L"TNavora.GetIndexOfShColumnId");
}

classlib::TAlignment TNavora::GetColumnInfo(int, int&)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnInfo");
}

void TNavora::GetColumnInfo(int, TColumnInfo&)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnInfo");
}

void TNavora::GetColumnInfo(const TShellColumnId&, TColumnInfo&)
{
    RaiseColumnsNotAvailable(L"TNavora.GetColumnInfo");
}

SHCOLSTATEF TNavora::GetDefaultColumnState(int)
{
    RaiseColumnsNotAvailable(L"TNavora.GetDefaultColumnState");
}

int TNavora::GetSortColumn()
{
    RaiseColumnsNotAvailable(L"TNavora.GetSortColumn");
}

} // namespace navora
