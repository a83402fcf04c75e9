// Which objects show when only file-system objects are shown, for the attribute sets of files, folders, zip
// files (a stream that is also a folder) and virtual objects.
#include "navora/Navora.ShowRules.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using navora::ShownAsFileSystemObject;

// Runs a table of attribute sets through the rule. In these cases an object without
// SFGAO_FILESYSTEM or SFGAO_FILESYSANCESTOR stays hidden even when files are shown.
TEST(NavoraShowRules, FileSystemObjectsUnderTheShowFilesOption)
{
    constexpr ULONG kFile = SFGAO_FILESYSTEM | SFGAO_STREAM;
    constexpr ULONG kFolder = SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_FOLDER;
    constexpr ULONG kZip = SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_STREAM;
    constexpr ULONG kThisPc = SFGAO_FILESYSANCESTOR | SFGAO_FOLDER;
    constexpr ULONG kVirtual = SFGAO_FOLDER;
    // isFolder is given apart from the attributes because a zip carries SFGAO_FOLDER either way.
    // With files off, the same kZip is shown when it counts as a folder and hidden when it counts
    // as a file.
    struct Case {
        const char* name;
        ULONG attributes;
        bool isFolder;
        bool showFiles;
        bool shown;
    };
    const Case cases[] = {
        {"file, files shown", kFile, false, true, true},
        {"file, folders only", kFile, false, false, false},
        {"folder, files shown", kFolder, true, true, true},
        {"folder, folders only", kFolder, true, false, true},
        {"zip as a folder, folders only", kZip, true, false, true},
        {"zip under FileSystemOnly, folders only", kZip, false, false, false},
        {"zip, files shown", kZip, false, true, true},
        {"file-system ancestor, folders only", kThisPc, true, false, true},
        {"virtual folder, folders only", kVirtual, true, false, false},
        {"virtual folder, files shown", kVirtual, true, true, false},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, since the cases share one EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownAsFileSystemObject(c.attributes, c.isFolder, c.showFiles), c.shown);
    }
}
