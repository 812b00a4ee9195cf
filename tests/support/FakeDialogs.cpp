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

MsgResult FakePrompts::Message(QWidget*, const std::string& text, const std::string& caption, MsgIcon icon,
                               MsgButtons shown) {
    asked.push_back("message|" + caption + "|" + text);
    icons.push_back(icon);
    buttons.push_back(shown);
    if (!messageAnswers.empty()) return Take(messageAnswers);
    switch (shown) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoDefaultNo: return MsgResult::No;
        case MsgButtons::OkCancel: return MsgResult::Cancel;
        case MsgButtons::Ok: break;
    }
    return MsgResult::Ok;
}

std::string FakePrompts::BrowseFolder(QWidget*, const std::string& title, const std::string& initial) {
    asked.push_back("folder|" + title + "|" + initial);
    return folderAnswers.empty() ? std::string() : Take(folderAnswers);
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
