#pragma once

// The four options of the viewer the View menu offers, as one value: the
// window keeps it, the document display hands it to the viewer, and each
// back-end applies it the way its control works.  Widget-free; a value.

// How the pages are laid out: the View menu's five, in its order.
enum class LayoutMode { Standard, SinglePage, OneColumn, TwoColumnLeft, TwoColumnRight };

// What stands beside the pages: the View menu's three, in its order.
enum class PageMode { DocumentOnly, Bookmarks, Thumbnails };

struct ViewerOptions
{
    bool toolbar = false;
    bool scrollbars = true;
    LayoutMode layout = LayoutMode::Standard;
    PageMode page = PageMode::DocumentOnly;

    bool operator==(const ViewerOptions &) const = default;
};
