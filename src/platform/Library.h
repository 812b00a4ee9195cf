#pragma once
// Run-time loading of shared libraries (dlopen/dlsym/dlclose).
#include <string>
#include <vector>

namespace Library {
// Loads `fileName` from the first folder that has it; then, when `standardSearch` is set, through
// the system's own search. A bare name is never resolved against the current folder.
void* Load(const std::vector<std::string>& folders, const std::string& fileName, bool standardSearch);
// The address of an export, or null.
void* Symbol(void* handle, const char* name);
void Free(void* handle);
// The folder of the running program, with a trailing "/".
std::string ProgramFolder();
}  // namespace Library
