// TNavora: the members that are declared but not built yet. Each raises, so that no caller mistakes a
// missing service for an empty answer.
#include "navora/Navora.h"

#include "classlib/Exceptions.h"

namespace navora {

namespace {

// Turns each unfinished TNavora operation into a classlib::ENotSupportedException whose text names
// that operation. The methods hand their own qualified name to this helper and do nothing else;
// their parameters are unnamed, so no argument is looked at or changed. Because the helper is
// [[noreturn]], the methods with a result type need no return statement.
[[noreturn]] void RaiseNotAvailable(const wchar_t* operation)
{
    throw classlib::ENotSupportedException(NotAvailableYetMessage(operation));
}

} // namespace

// Has external linkage, unlike the helper above, so other units can build the same text.
// L"TNavora.InvokeCommand" gives "TNavora.InvokeCommand is not available yet." The pointer must
// lead to a terminated string.
std::wstring NotAvailableYetMessage(const wchar_t* pOperation)
{
    return std::wstring(pOperation) + L" is not available yet.";
}

bool TNavora::GetThumbnailImage(classlib::TImage*)
{
    RaiseNotAvailable(L"TNavora.GetThumbnailImage");
}

} // namespace navora
