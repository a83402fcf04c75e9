#include "navora/Navora.ShellControlHelper.h"

#include "classlib/Exceptions.h"
#include "navora/Navora.ItemIdListCollection.h"

#include <exception>

namespace navora {

platform::ComPtr<IDataObject> TShellControlHelper::GetDataObjectForMultiFiles(const classlib::TStrings& pFiles)
{
    try {
        IItemIdListCollectionPtr collection = TItemIdListCollection::Create();
        collection->AddStrings(pFiles);
        return collection->GetUIObject(IID_IDataObject).As<IDataObject>();
    } catch (const std::exception&) {
        // The caller asks whether the files can be handed on: no data object is the answer.
        return nullptr;
    }
}

} // namespace navora
