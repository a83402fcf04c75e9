#pragma once
// IKivShellEnumerator: the objects of one folder in turn, with the names a user may know them by. Parsing
// walks display paths and the search scope lists This PC through it, so that this layer needs nothing of
// the navigator above it: the navigator implements it and installs itself when it is linked, and a test
// may put a fake in its place.

#include "shell/Kiv.Shell.Types.h"

#include <functional>
#include <memory>
#include <string>

namespace navora {

class IKivShellEnumerator {
public:
    virtual ~IKivShellEnumerator() = default;
    // Whether the shell may show log-on and error dialogs while the folder is read.
    virtual void SetShowErrorMessages(bool pShow) = 0;
    // Stands on `pFolder`, before its first object.
    virtual void SetFolderIdList(IItemIdListPtr pFolder) = 0;
    // Moves to the next object; false at the end. A folder that cannot be read raises ENavoraError.
    virtual bool Next() = 0;
    // The current object: its absolute list, its file name (or remote name) and its shell name, in the
    // folder or as shown.
    virtual IItemIdListPtr AbsoluteItemIdList() = 0;
    virtual std::wstring ObjectName() = 0;
    virtual std::wstring GetShellObjectName(bool pInFolderName) = 0;
};

using TKivShellEnumeratorFactory = std::function<std::unique_ptr<IKivShellEnumerator>()>;

// Installs the factory that CreateShellEnumerator uses (thread-safe); answers the one it replaces.
TKivShellEnumeratorFactory SetShellEnumeratorFactory(TKivShellEnumeratorFactory pFactory);
// A new enumerator from the installed factory; raises EInvalidOpException when none is installed.
std::unique_ptr<IKivShellEnumerator> CreateShellEnumerator();

} // namespace navora
