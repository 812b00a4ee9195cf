#pragma once
// What the dialog tests share: dialogs and desktop that answer from queues and record what was
// asked, and a handle on the recording archiver library that a TArcDll loaded.
#include <QPrinter>
#include <cstdint>
#include <deque>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Prompts.h"

class FakePrompts : public Prompts {
public:
    MsgResult Message(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                      MsgButtons buttons) override {
        asked.push_back("message|" + caption + "|" + text);
        icons.push_back(icon);
        this->buttons.push_back(buttons);
        if (messageAnswers.empty()) return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
        MsgResult r = messageAnswers.front();
        messageAnswers.pop_front();
        return r;
    }
    std::string BrowseFolder(QWidget*, const std::string& title, const std::string& initial) override {
        asked.push_back("folder|" + title + "|" + initial);
        if (folderAnswers.empty()) return std::string();
        std::string r = folderAnswers.front();
        folderAnswers.pop_front();
        return r;
    }
    bool ChooseFont(QWidget*, FontChoice& font) override {
        asked.push_back("font|" + font.Name + "|" + std::to_string(font.Size) + "|" + std::to_string(font.Style) +
                        "|" + std::to_string(font.Color));
        if (fontAnswers.empty()) return false;
        font = fontAnswers.front();
        fontAnswers.pop_front();
        return true;
    }
    // A "chosen printer" is a PDF file, so printing can be checked without a printer.
    bool SetupPrinter(QWidget*, QPrinter& printer) override {
        asked.push_back("print|" + printer.docName().toStdString());
        if (pdfAnswers.empty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdfAnswers.front()));
        pdfAnswers.pop_front();
        return true;
    }

    std::deque<MsgResult> messageAnswers;
    std::deque<std::string> folderAnswers;
    std::deque<FontChoice> fontAnswers;
    std::deque<std::string> pdfAnswers;  // output file of each accepted print dialog
    std::vector<std::string> asked;
    std::vector<MsgIcon> icons;
    std::vector<MsgButtons> buttons;
};

class FakeDesktop : public Desktop {
public:
    void OpenFileManager(const std::string& folder) override { fileManager.push_back(folder); }
    void ShowHelp(const std::string& file, const std::string& anchor) override { help.push_back(file + "#" + anchor); }
    std::vector<std::string> fileManager;
    std::vector<std::string> help;
};

// The copy of the recording library loaded for one kind; reset when taken.
class FakeLib {
public:
    explicit FakeLib(const char* file) {
        h_ = dlopen((std::string(FAKE_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h_) reinterpret_cast<void (*)()>(dlsym(h_, "FakeArcReset"))();
    }
    ~FakeLib() {
        if (h_) dlclose(h_);
    }
    FakeLib(const FakeLib&) = delete;
    FakeLib& operator=(const FakeLib&) = delete;
    bool Loaded() const { return h_ != nullptr; }
    std::string Log() const { return reinterpret_cast<const char* (*)()>(dlsym(h_, "FakeArcLog"))(); }
    void Set(const char* key, const std::string& value) {
        reinterpret_cast<void (*)(const char*, const char*)>(dlsym(h_, "FakeArcSet"))(key, value.c_str());
    }

private:
    void* h_ = nullptr;
};
