#pragma once
// The description of a folder's column (TColumnInfo) and the provider that lists a folder's columns and
// describes them, from the folder itself and from the property system.

#include "platform/ComObject.h"
#include "shell/Kiv.Shell.Types.Columns.h"
#include "shell/Kiv.Shell.Types.h"

#include <shobjidl.h>

#include <string>
#include <vector>

namespace navora {

struct IKivShellColumnProvider : public IUnknown {
    // The folder's columns: all, or those shown in a new view.
    virtual std::vector<TShellColumnId> STDMETHODCALLTYPE GetColumns(IItemIdList* pFolder, bool pAll) = 0;
    virtual TColumnInfo STDMETHODCALLTYPE GetColumnInfo(IItemIdList* pFolder, const TShellColumnId& pShellColumnId) = 0;
};
using IKivShellColumnProviderPtr = platform::ComPtr<IKivShellColumnProvider>;

class TKivShellColumnProvider : public platform::ComObject<IKivShellColumnProvider> {
public:
    static IKivShellColumnProviderPtr Create();

    // The folder's columns through a default view of it; where the view offers no column manager the
    // folder's own columns answer (all, or those on by default and not hidden, in column order). Raises
    // ENavoraError "IShellFolder2 not supported" for a folder without the second interface.
    std::vector<TShellColumnId> STDMETHODCALLTYPE GetColumns(IItemIdList* pFolder, bool pAll) override;
    // The view's columns (its IColumnManager); a null view raises EArgumentNilException
    // "IShellView was not assigned". Empty when the view has no column manager.
    static std::vector<TShellColumnId> GetColumns(IShellView* pShellView, bool pAll);
    // The keys of all property descriptions the property system enumerates, in its order.
    static std::vector<TShellColumnId> GetProperties();
    TColumnInfo STDMETHODCALLTYPE GetColumnInfo(IItemIdList* pFolder, const TShellColumnId& pShellColumnId) override;
    // The description of a column: from the folder's column of that key, else from the property system.
    static TColumnInfo ReadColumnInfo(IItemIdList* pFolder, const TShellColumnId& pShellColumnId);
    // The description the property system gives; without one the title is "{GUID},pid".
    static TColumnInfo GetColumnInfoFromPropertySystem(const TShellColumnId& pShellColumn);

    // The folder's second interface; raises ENavoraError "IShellFolder2 not supported" when it has none.
    static platform::ComPtr<IShellFolder2> FolderOf(IItemIdList* pFolder);

protected:
    ~TKivShellColumnProvider() override = default;
};

} // namespace navora

__CRT_UUID_DECL(navora::IKivShellColumnProvider, 0x4A0CBBC3, 0xF704, 0x4B0C, 0x8D, 0x70, 0x54, 0x90, 0x43, 0x8B, 0xB2, 0xC3)
