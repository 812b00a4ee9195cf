#pragma once
// Where the settings file lives. An installed program keeps it only in the user's configuration
// folder, $XDG_CONFIG_HOME/tovra2 (by default ~/.config/tovra2): every user has his own, and a
// run as root never writes into the program's folder. A program in a folder of the user's own
// (a build tree, an unpacked portable folder) keeps it beside itself ("portable") when that
// folder is writable or already holds the file. The record inside is the same in both places.
#include <string>

struct SettingsPlace {
    std::string folder;  // with a trailing "/"
    bool portable = false;
};

// Whether the program in `folder` is installed: the folder (links resolved) is not the running
// user's own, or lies under /usr or /opt, where packages put programs.
bool InstalledFolder(const std::string& folder);

// `configHome` and `home` are $XDG_CONFIG_HOME and the user's home (empty when unknown); a
// relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. An empty folder: nowhere (an
// installed program and no home).
SettingsPlace ChooseSettingsPlace(const std::string& exeDir, const std::string& configHome, const std::string& home);
// The same from this process's environment ($HOME, else the user database's home).
SettingsPlace SettingsPlaceFor(const std::string& exeDir);

// The program's own folder for what it remembers between runs that is not a setting:
// $XDG_STATE_HOME/tovra2/ (by default ~/.local/state/tovra2/); empty without a home.
std::string StateFolder();

// Makes the folder (and its parents) when missing, private to the user. False with errno.
bool MakeSettingsFolder(const std::string& folder);

// The name a save of `fileName` gives its new file until it replaces the old one: hidden, and of a
// shape no user gives a file. The new file is unnamed while it is written where the file system
// allows, and has this name only for the moment between naming and renaming.
std::string SaveTemporaryName(const std::string& fileName);
// Removes what a save of `fileName` killed in that moment left in `folder`: files of exactly that
// shape, at most a record long, ours, whose writer is gone. Nothing else is touched.
void ClearStaleTemporaries(const std::string& folder, const std::string& fileName);
