/*
 * Two stateless lookups for the shell item model: one picks the shell's SIGDN for a name form, the
 * other gives a special folder's enumerator as text.
 */
#include "shell/Kiv.Shell.Types.h"

namespace navora {

SIGDN ShellDisplayNameForm(TItemIdListDisplayNameFormat pFormat) noexcept
{
    switch (pFormat) {
    case TItemIdListDisplayNameFormat::dnfNormal: return SIGDN_NORMALDISPLAY;
    case TItemIdListDisplayNameFormat::dnfInFolder: return SIGDN_PARENTRELATIVE;
    case TItemIdListDisplayNameFormat::dnfPhysicalPath: return SIGDN_FILESYSPATH;
    case TItemIdListDisplayNameFormat::dnfRelativeForAddressBar: return SIGDN_PARENTRELATIVEFORADDRESSBAR;
    case TItemIdListDisplayNameFormat::dnfRelativeParsing: return SIGDN_PARENTRELATIVEPARSING;
    case TItemIdListDisplayNameFormat::dnfAbsoluteParsing: return SIGDN_DESKTOPABSOLUTEPARSING;
    // These forms leave the switch for the shared fallback below, as does a value outside the
    // enumeration.
    case TItemIdListDisplayNameFormat::dnfPath:
    case TItemIdListDisplayNameFormat::dnfForExplorer:
    case TItemIdListDisplayNameFormat::dnfPreferPhysical: break;
    }
    return SIGDN_DESKTOPABSOLUTEEDITING;
}

std::wstring ShellFolderName(TKivShellFolder pFolder)
{
    // Indexed by enumerator value, so the order must match TKivShellFolder: SF_DESKTOP is 3 and
    // reads names[3]. Add or move an enumerator in both places. One name too many does not
    // compile, but one too few does and leaves a null pointer in the last slot, from which no
    // string may be built.
    static const wchar_t* const names[ShellFolderCount] = {
        L"SF_FILESYSTEMFOLDER", L"SF_BITBUCKET", L"SF_CONTROLS", L"SF_DESKTOP", L"SF_DESKTOPDIRECTORY",
        L"SF_DRIVES", L"SF_FONTS", L"SF_NETHOOD", L"SF_NETWORK", L"SF_PERSONAL", L"SF_PRINTERS",
        L"SF_PROGRAMS", L"SF_RECENT", L"SF_SENDTO", L"SF_STARTMENU", L"SF_STARTUP", L"SF_TEMPLATES",
        L"SF_FAVORITES", L"SF_COMMON_STARTMENU", L"SF_COMMON_STARTUP", L"SF_COMMON_DESKTOPDIRECTORY",
        L"SF_APPDATA", L"SF_PRINTHOOD", L"SF_COMMON_FAVORITES", L"SF_INTERNET_CACHE", L"SF_COOKIES",
        L"SF_HISTORY", L"SF_COMMON_PROGRAMS", L"SF_ALTSTARTUP", L"SF_COMMON_APPDATA", L"SF_COMMON_DOCUMENTS",
        L"SF_INTERNET", L"SF_LOCAL_APPDATA", L"SF_MYPICTURES", L"SF_PROGRAM_FILES", L"SF_SYSTEM",
        L"SF_PROGRAM_FILES_COMMON", L"SF_WINDOWS", L"SF_PROGRAM_FILESX86", L"SF_PROGRAM_FILES_COMMONX86",
        L"SF_SYSTEMX86", L"SF_MY_MUSIC", L"SF_MY_VIDEOS", L"SF_LIBRARIES", L"SF_LIBRARY_DOCUMENTS",
        L"SF_LIBRARY_PICTURES", L"SF_LIBRARY_MUSIC", L"SF_LIBRARY_VIDEOS", L"SF_LIBRARY_PUBLIC", L"SF_PROFILE",
        L"SF_HOME_GROUP", L"SF_LINKS", L"SF_QUICKACCESS", L"SF_DOWNLOADS", L"SF_ONEDRIVE", L"SF_QUICKLAUNCH",
        L"SF_UNKNOWN", L"SF_INVALID",
    };
    int index = static_cast<int>(pFolder);
    // A number cast from outside the enumeration gives empty text, while SF_INVALID, the last
    // valid index at 57, still gives its name.
    return index >= 0 && index < ShellFolderCount ? names[index] : std::wstring();
}

} // namespace navora
