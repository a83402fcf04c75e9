#pragma once
// The change notifier as the navigator and the background enumeration see it: the event vocabulary and the
// calls they make. The notifier component (source/coupling) implements IKivShellChangeNotifier; declaring it
// here lets the navigator hand registrations and enumerated objects to it without including the layer above.

#include "classlib/Classes.h"
#include "classlib/Set.h"
#include "platform/ComPtr.h"
#include "shell/Kiv.Shell.Types.h"
#include "threading/Kiv.Threading.h"

#include <functional>

namespace navora {

// In the order of their ordinals; each registers for the shell event flags the notifier maps it to.
enum class TNotificationEvent {
    neAssociationChange,
    neAttributesChange,
    neFileChange,
    neFileCreate,
    neFileDelete,
    neFileRename,
    neDriveAdd,
    neDriveRemove,
    neShellDriveAdd,
    neDriveSpaceChange,
    neMediaInsert,
    neMediaRemove,
    neFolderCreate,
    neFolderDelete,
    neFolderRename,
    neFolderUpdate,
    neNetShare,
    neServerDisconnect,
    neImageListChange,
    neUnknown,
    neAsyncResult,
    nePopulated,
};
using TNotificationEvents = classlib::TSet<TNotificationEvent>;

using TKivShellNotifierEventPIDL = std::function<void(classlib::TObject* Sender, TNotificationEvent Event,
                                                      const IItemIdListPtr& pidl1, const IItemIdListPtr& pidl2)>;

class IKivShellChangeNotifier {
public:
    // Registers the item; an empty filter stands for the notifier's own EventFilter.
    virtual void AddItemIdList(IItemIdList* pItemIdList, bool pRecursive, TNotificationEvents pEventFilter) = 0;
    // Cancelled when the notifier is destroyed: work started on the notifier's behalf stops then.
    virtual platform::ComPtr<ICancellationIndicator> CancellationIndicator() = 0;
    // Delivers one event as the notifier delivers the shell's own (filter, mapping, duplicate suppression,
    // OnChange and OnChangePIDL).
    virtual void HandleChange(TNotificationEvent pEvent, IItemIdList* pItemIdList1, IItemIdList* pItemIdList2,
                              bool pAlways) = 0;
    // The OnChangePIDL handler as assigned now (empty when none is); the background enumeration calls its
    // own copy of it directly, so its objects bypass the notifier's filter and duplicate suppression.
    virtual TKivShellNotifierEventPIDL ChangePIDLHandler() = 0;

protected:
    ~IKivShellChangeNotifier() = default;
};

} // namespace navora
