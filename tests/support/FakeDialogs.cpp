#include "FakeDialogs.h"

#include <QPrinter>

namespace {
template <typename T>
T Take(std::deque<T>& queue) {
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}
}  // namespace

namespace {
class FakeProgress : public ProgressView {
public:
    explicit FakeProgress(FakePrompts& p) : p_(p) {}
    void Open(QWidget*, const std::string& caption, std::function<void()> cancel) override {
        cancel_ = std::move(cancel);
        p_.progress.push_back("open|" + caption);
    }
    void Show(const ProgressReport& r) override {
        p_.progress.push_back("show|" + std::to_string(r.Archive) + "/" + std::to_string(r.Archives) + "|" +
                              r.ArchiveName + "|" + r.Entry + "|" + std::to_string(r.BytesDone) + "/" +
                              std::to_string(r.BytesTotal));
        p_.shown.push_back(r);
        if (p_.cancelWhen && p_.cancelWhen(r) && cancel_) cancel_();
        if (p_.onShow) p_.onShow(r);
    }
    void Close() override { p_.progress.push_back("close"); }
    QWidget* Front() override {
        p_.progress.push_back("front");
        return nullptr;
    }

private:
    FakePrompts& p_;
    std::function<void()> cancel_;
};
}  // namespace

void FakePrompts::Inform(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon) {
    told.push_back(caption + "|" + text);
    toldIcons.push_back(icon);
    if (onAsk) onAsk(told.back());
}

bool FakePrompts::InformWithAction(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                                   const std::string& action) {
    told.push_back(caption + "|" + text);
    toldIcons.push_back(icon);
    toldActions.push_back(action);
    if (onAsk) onAsk(told.back());
    if (actionAnswers.empty()) return false;
    const bool pressed = actionAnswers.front();
    actionAnswers.pop_front();
    return pressed;
}

void FakePrompts::Report(QWidget*, const std::string& caption, const std::string& lead, const std::string& body) {
    reports.push_back(caption + "|" + lead + "|" + body);
    if (onAsk) onAsk(reports.back());
}

std::unique_ptr<ProgressView> FakePrompts::Progress() { return std::make_unique<FakeProgress>(*this); }

MsgResult FakePrompts::Message(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                               MsgButtons shown) {
    asked.push_back("message|" + caption + "|" + text);
    if (onAsk) onAsk(asked.back());
    icons.push_back(icon);
    buttons.push_back(shown);
    if (!messageAnswers.empty()) return Take(messageAnswers);
    switch (shown) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoDefaultNo:
            return MsgResult::No;
        case MsgButtons::OkCancel:
            return MsgResult::Cancel;
        case MsgButtons::Ok:
            break;
    }
    return MsgResult::Ok;
}

std::string FakePrompts::BrowseFolder(QWidget*, const std::string& title, const std::string& initial) {
    asked.push_back("folder|" + title + "|" + initial);
    if (onAsk) onAsk(asked.back());
    return folderAnswers.empty() ? std::string() : Take(folderAnswers);
}

std::vector<std::string> FakePrompts::OpenFiles(QWidget*, const std::string& title, const std::string& folder,
                                                const std::string& filter) {
    asked.push_back("open|" + title + "|" + folder + "|" + filter);
    if (onAsk) onAsk(asked.back());
    return openAnswers.empty() ? std::vector<std::string>() : Take(openAnswers);
}

bool FakePrompts::ChooseFont(QWidget*, FontChoice& font) {
    asked.push_back("font|" + font.Name + "|" + std::to_string(font.Size) + "|" + std::to_string(font.Style) + "|" +
                    std::to_string(font.Color));
    if (fontAnswers.empty()) return false;
    font = Take(fontAnswers);
    return true;
}

bool FakePrompts::SetupPrinter(QWidget*, QPrinter& printer) {
    asked.push_back("print|" + printer.docName().toStdString());
    if (pdfAnswers.empty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Take(pdfAnswers)));
    return true;
}

bool FakePrompts::AskPassword(QWidget*, const std::string& archiveName, bool wrongBefore, std::string& password) {
    asked.push_back("password|" + archiveName + (wrongBefore ? "|wrong" : ""));
    if (onAsk) onAsk(asked.back());
    if (passwordAnswers.empty()) return false;
    const std::optional<std::string> answer = Take(passwordAnswers);
    if (!answer) return false;
    password = *answer;
    return true;
}

OverwriteAnswer FakePrompts::AskOverwrite(QWidget* owner, const OverwriteQuestion& q,
                                          const std::function<bool()>& stopped) {
    asked.push_back("overwrite|" + q.Target + "|" + std::to_string(q.ExistingSize) + "|" + std::to_string(q.EntrySize));
    overwriteQuestions.push_back(q);
    overwriteOnOwnThread.push_back(std::this_thread::get_id() == thread);
    overwriteOwners.push_back(owner);
    if (onAsk) onAsk(asked.back());
    overwriteStopped.push_back(stopped && stopped());
    return overwriteAnswers.empty() ? OverwriteAnswer{} : Take(overwriteAnswers);
}
