#include "shell/OperationFlags.h"

#include <shellapi.h>
#include <shobjidl.h>

namespace navora {

DWORD OperationOptionsToFlags(const TOperationOptions& pOptions) noexcept
{
    struct Mapping {
        TOperationOption option;
        DWORD flag;
    };
    static constexpr Mapping kMappings[] = {
        {TOperationOption::soAllowUndo, FOF_ALLOWUNDO},
        {TOperationOption::soFilesOnly, FOF_FILESONLY},
        {TOperationOption::soNoConfirmation, FOF_NOCONFIRMATION},
        {TOperationOption::soNoConfirmMkDir, FOF_NOCONFIRMMKDIR},
        {TOperationOption::soNoErrorUI, FOF_NOERRORUI},
        {TOperationOption::soRenameCollision, FOF_RENAMEONCOLLISION},
        {TOperationOption::soSilent, FOF_SILENT},
        {TOperationOption::soSimpleProgress, FOFX_DONTDISPLAYLOCATIONS},
        {TOperationOption::soKeepNewer, FOFX_KEEPNEWERFILE},
    };
    DWORD flags = 0;
    for (const Mapping& mapping : kMappings)
        if (pOptions.Contains(mapping.option))
            flags |= mapping.flag;
    return flags;
}

} // namespace navora
