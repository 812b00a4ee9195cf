#pragma once
// Members taken out of the window: dragged from the contents list to a file manager, the desktop
// or any program that takes files, or opened with the desktop's default application. Either way
// they are first extracted, as an extraction extracts them, into a new folder of the program's
// private temporary folder (PrivateTemp); only once they are all there, whole, are they offered.
// The window works out here what to extract and what to offer; TMain runs it (DragOut.cpp).
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

// One selected row of the contents list.
struct SelectedMember {
    std::string StoredName;
    bool Folder = false;  // a folder row: everything stored below it comes along
};

struct TakeOutPlan {
    // The stored names to extract: each selected row once, none that lies in a selected folder
    // (naming the folder extracts it already).
    std::vector<std::string> Members;
    // What to offer, relative to the extraction folder and in list order: the file, or the
    // folder, each kept member lands as. Empty for a folder that is the extraction folder itself
    // (a stored "./"): then everything in it is offered.
    std::vector<std::string> Offered;
};

TakeOutPlan PlanTakeOut(const std::vector<SelectedMember>& selected);

// A stored name as the libraries write it below the destination: empty and "." components
// dropped, no trailing "/".
std::string WrittenName(std::string_view stored);

// What a drag out carries: the files as file URLs (text/uri-list), and a mark that says which
// program made it.
QMimeData* DragOutData(const std::vector<std::string>& paths);
// Whether `data` is a drag this program started.
bool IsOwnDragData(const QMimeData* data);
