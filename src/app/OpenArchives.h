#pragma once
// Archives that come from outside the window: the Open dialog's filter, and the file managers'
// extraction commands, which run the window's extraction without showing the window.
#include <string>
#include <vector>

#include "app/Launch.h"

class Desktop;
class Prompts;

// The Open dialog's filter, from the kind table: every served kind together first, then each kind
// on its own, then every file. Each extension in lower and upper case, since a dialog may match
// them as written.
std::string ArchiveFileFilter();
