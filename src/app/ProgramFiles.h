#pragma once
// What both program files know of each other, free of Qt: the launcher answers --help and
// --version itself and starts the window program beside it for everything else.

// The title the window shows and --version prints.
inline constexpr const char* kProgramCaption = "トヴラ２  Version 2.00";

// The window program's file name, in the launcher's own folder.
inline constexpr const char* kWindowProgramName = "Tovra2-window";
