// TKivItemIdList::Parse: tolerant parsing of paths, folder class identifiers and display paths below special
// folders, with the last parsed folder as a shortcut for siblings.
#include "shell/KivItemIdList.h"

#include "classlib/MainThread.h"
#include "platform/ShellNamespace.h"
#include "shell/Kiv.Shell.Enumerator.h"
#include "shell/KivItemIdList.Internal.h"
#include "platform/PathText.h"
#include "shell/KivItemIdList.PathText.h"
#include "shell/NavoraErrors.h"
#include "shell/Shell_Win32.h"

#include <mutex>
#include <optional>

namespace navora {

using platform::ComPtr;
using platform::OwnedPidl;
using namespace itemidlist;

namespace {

// The parent folder of the most recent successful parse; used on the main thread only, its slot swapped
// under a lock so that the exchange is atomic.
class LastParsedFolder {
public:
    static IItemIdListPtr Get()
    {
        std::lock_guard lock(Mutex());
        return Slot();
    }
    static void Set(IItemIdListPtr folder)
    {
        std::lock_guard lock(Mutex());
        std::swap(Slot(), folder);
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static IItemIdListPtr& Slot()
    {
        static IItemIdListPtr slot;
        return slot;
    }
};

bool SameName(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() && platform::EqualsOrdinalNoCase(a, b);
}

// Splits at the first "\" or "/": the part before it and the rest after it.
std::pair<std::wstring, std::wstring> SplitFirst(const std::wstring& text)
{
    std::size_t at = text.find_first_of(L"\\/");
    if (at == std::wstring::npos)
        return {text, std::wstring()};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Whether the enumerator's current object carries `pPart` as one of its names, tried in the order the user
// most likely typed it: in-folder name, object name, normal name, address-bar name, relative and absolute
// parsing name.
bool ChildMatches(IKivShellEnumerator& pEnumerator, const std::wstring& pPart)
{
    using F = TItemIdListDisplayNameFormat;
    if (SameName(pEnumerator.GetShellObjectName(true), pPart) || SameName(pEnumerator.ObjectName(), pPart) ||
        SameName(pEnumerator.GetShellObjectName(false), pPart))
        return true;
    IItemIdListPtr child = pEnumerator.AbsoluteItemIdList();
    for (F form : {F::dnfRelativeForAddressBar, F::dnfRelativeParsing, F::dnfAbsoluteParsing})
        if (SameName(child->DisplayName(form), pPart))
            return true;
    return false;
}

// Walks a display path below `start`: each part names a child of the folder reached so far. Error messages
// of the shell are shown only when a window was given.
IItemIdListPtr WalkDisplayPath(IItemIdListPtr start, std::wstring text, HWND window)
{
    try {
        std::unique_ptr<IKivShellEnumerator> enumerator = CreateShellEnumerator();
        enumerator->SetShowErrorMessages(window != nullptr);
        IItemIdListPtr folder = std::move(start);
        while (folder) {
            auto [part, rest] = SplitFirst(text);
            if (part.empty()) {
                if (rest.empty())
                    return folder;
                text = rest;
                continue;
            }
            if (part.size() == 2 && platform::StartsWithDriveLetter(part))
                part += L'\\';
            enumerator->SetFolderIdList(folder);
            IItemIdListPtr match;
            while (!match && enumerator->Next())
                if (ChildMatches(*enumerator, part))
                    match = enumerator->AbsoluteItemIdList();
            if (!match || rest.empty())
                return match;
            folder = match;
            text = rest;
        }
    } catch (const ENavoraError&) {
    }
    return {};
}

// The last parsed folder answers the path itself, or a file name directly inside it.
IItemIdListPtr FromLastParsedFolder(const std::wstring& path, HWND window)
{
    IItemIdListPtr last = LastParsedFolder::Get();
    if (!last)
        return {};
    std::wstring lastPath = last->Path();
    if (lastPath.empty())
        return {};
    if (SamePath(lastPath, path))
        return last;
    std::size_t at = path.rfind(L'\\');
    if (at == std::wstring::npos || !SamePath(lastPath, path.substr(0, at)))
        return {};
    std::wstring name = path.substr(at + 1);
    if (name.empty())
        return {};
    ComPtr<IShellFolder> folder = last.As<IShellFolder>();
    if (!folder)
        return {};
    IItemIdListPtr child = TKivItemIdList::Create(name, folder.Get(), window);
    if (child->IsInvalid())
        return {};
    IItemIdListPtr item = last->Concat(child.Get());
    if (item->IsInvalid() || item->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder).empty())
        return {};
    return item;
}

void RememberParent(const IItemIdListPtr& answer, const std::wstring& path)
{
    int depth = answer->Depth();
    if (depth == 0) {
        LastParsedFolder::Set({});
        return;
    }
    std::size_t at = path.find_last_of(L"\\/");
    std::wstring parentText = at == std::wstring::npos ? std::wstring() : path.substr(0, at);
    if (depth <= 1 || parentText.empty())
        return;
    IItemIdListPtr parent = answer->GetParent();
    TKivItemIdListAccess::SetStoredPath(parent.Get(), parentText);
    LastParsedFolder::Set(parent);
}

IItemIdListPtr ParseText(const std::wstring& pPath, HWND window, bool completeScan)
{
    if (pPath.empty())
        return TKivItemIdList::EmptyItem();
    std::wstring path = pPath;
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    if (path == L"\\\\*")
        return TKivItemIdList::Create(path);
    if (path.size() > 3 && IsDelimiter(path.back()))
        path.pop_back();

    IItemIdListPtr candidate = TKivItemIdList::Create(path, nullptr, window);
    if (platform::StartsWithDriveLetter(path) || platform::IsUncPath(path) || platform::IsUncServer(path)) {
        bool blanks = (!path.empty() && path.back() == L' ') || path.find(L" \\") != std::wstring::npos;
        if (!blanks)
            return candidate;
        completeScan = true;
    }

    IItemIdListPtr answer;
    if (!candidate->IsInvalid())
        answer = candidate;
    const bool mainThread = classlib::IsMainThread();
    if (!answer && mainThread)
        answer = FromLastParsedFolder(pPath, window);
    if (!answer) {
        std::wstring_view body(path);
        if (platform::StartsWithAsciiNoCase(body, L"\\\\?\\"))
            body.remove_prefix(4);
        auto [first, rest] = SplitFirst(std::wstring(body));
        IItemIdListPtr special;
        if (!first.empty())
            special = TKivItemIdList::CreateForSpecialFolder(first);
        if (special && !special->IsInvalid())
            answer = rest.empty() ? special : WalkDisplayPath(special, rest, window);
        else if (!special && completeScan) {
            answer = WalkDisplayPath(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES, false),
                                     path, window);
            if (!answer)
                answer = WalkDisplayPath(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP, true),
                                         path, window);
        }
    }
    if (answer && mainThread)
        RememberParent(answer, pPath);
    return answer;
}

} // namespace

IItemIdListPtr TKivItemIdList::Parse(const std::wstring& pPath, HWND pWindowHandleForLogonDialog, bool pCompleteScan)
{
    try {
        if (IItemIdListPtr answer = ParseText(pPath, pWindowHandleForLogonDialog, pCompleteScan))
            return answer;
    } catch (const std::exception&) {
        // Whatever fails ends in the invalid list below.
    }
    return CreateInvalidItem(pPath);
}

} // namespace navora
