#pragma once
// What the paired library benches share: loading the library under test and finding its exports,
// and the two figures they report, the process's CPU time (all threads) and the median of a set of
// runs.
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The library at `path`, loaded on its own; null after saying why on standard error.
inline void* LoadLibrary(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) std::fprintf(stderr, "%s\n", dlerror());
    return lib;
}

// The export `name` of `lib` as the function type Fn; null when the library lacks it.
template <class Fn>
Fn Export(void* lib, const std::string& name) {
    return reinterpret_cast<Fn>(dlsym(lib, name.c_str()));
}

inline double CpuSeconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
