// Runs one test suite (named as the first argument) or, without a name, all of them; further
// arguments go to Qt Test. "--list-suites" prints the names, one a line: CTest makes a test of
// each (Suites.cmake), so the list is kept here alone, in the suites' registrations.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "Support.h"

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::vector<std::string> names;
    if (argc > 1 && std::string_view(argv[1]) == "--list-suites") {
        for (const auto& [name, make] : Suites()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc > 1 && argv[1][0] != '-') {
        // A name no suite has is a mistake, not a request for every suite.
        if (!Suites().count(argv[1])) {
            std::fprintf(stderr, "%s: no test suite is named %s\n", argv[0], argv[1]);
            return 2;
        }
        names.push_back(argv[1]);
        args.erase(args.begin() + 1);
    } else {
        for (const auto& [name, make] : Suites()) names.push_back(name);
    }
    // The runtime folder, where the windows under test make their private temporary folders, is
    // the tests' own; made with mode 0700, as a runtime folder is.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // What the program remembers between runs (the notices it gave) stays in a folder of the
    // tests' own.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    // The tests run as on a desktop with a notification area, unless a test says otherwise.
    TMain::TrayAvailable = [] { return true; };
    int failures = 0;
    for (const std::string& name : names) {
        std::unique_ptr<QObject> suite(Suites()[name]());
        failures += QTest::qExec(suite.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
