#pragma once

#include "base/NativeFileName.h"

// One change below a watched folder, as the platform's change layer saw it.
// Plain data, any thread; no Qt.
namespace sheafline {

struct FolderChange
{
    enum class Kind {
        Created, // `path` appeared (made, or moved in from outside the watch)
        Removed, // `path` went (deleted, or moved out of the watch)
        Renamed, // `path` is now `newPath`, both below the watch
        Changed, // `path`'s contents, size or times changed
        Rescan,  // what is below `path` may have changed in ways not reported
                 // one by one (a lost or overflowing queue): read it again
        RootGone, // the watched folder `path` itself was removed or moved away
    };

    Kind kind = Kind::Changed;
    NativeFileName path;
    NativeFileName newPath; // Renamed only
    // Whether the item is a folder, when the layer knows (it may not for
    // Rescan and RootGone, which always name folders).
    bool isFolder = false;

    bool operator==(const FolderChange &other) const
    {
        return kind == other.kind && path == other.path && newPath == other.newPath && isFolder == other.isFolder;
    }
    bool operator!=(const FolderChange &other) const { return !(*this == other); }
};

} // namespace sheafline
