#include "navora/Navora.ShellEnumerator.h"

#include "navora/Navora.h"

namespace navora {

namespace {

class TNavoraShellEnumerator final : public IKivShellEnumerator {
public:
    void SetShowErrorMessages(bool pShow) override { fNavora.SetShowErrorMessages(pShow); }
    void SetFolderIdList(IItemIdListPtr pFolder) override { fNavora.SetFolderIdList(std::move(pFolder)); }
    bool Next() override { return fNavora.Next(); }
    IItemIdListPtr AbsoluteItemIdList() override { return fNavora.AbsoluteItemIdList(); }
    std::wstring ObjectName() override { return fNavora.ObjectName(); }
    std::wstring GetShellObjectName(bool pInFolderName) override { return fNavora.GetShellObjectName(pInFolderName); }

private:
    TNavora fNavora;
};

} // namespace

std::unique_ptr<IKivShellEnumerator> CreateNavoraShellEnumerator()
{
    return std::make_unique<TNavoraShellEnumerator>();
}

} // namespace navora
