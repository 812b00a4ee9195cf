// Runs one test suite (named as the first argument) or all of them.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "Support.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // What the program remembers between runs (the notices it gave) stays in a folder of the
    // tests' own.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    // The tests run as on a desktop with a notification area, unless a test says otherwise.
    TMain::TrayAvailable = [] { return true; };
    std::vector<char*> args(argv, argv + argc);
    std::vector<std::string> names;
    if (argc > 1 && Suites().count(argv[1])) {
        names.push_back(argv[1]);
        args.erase(args.begin() + 1);
    } else {
        for (const auto& [name, make] : Suites()) names.push_back(name);
    }
    int failures = 0;
    for (const std::string& name : names) {
        std::unique_ptr<QObject> suite(Suites()[name]());
        failures += QTest::qExec(suite.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
