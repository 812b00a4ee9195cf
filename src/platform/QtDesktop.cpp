#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>

#include "platform/Desktop.h"

namespace {
// The help window closes with Escape, as a window that only shows something does.
class HelpWindow : public QTextBrowser {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            event->accept();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }
};
}  // namespace

std::string HelpContextAnchor(int context) { return "context-" + std::to_string(context); }

QtDesktop::QtDesktop() = default;
QtDesktop::~QtDesktop() = default;

bool QtDesktop::OpenFileManager(const std::string& folder) {
    const QString dir = folder.empty() ? QDir::homePath() : QFile::decodeName(QByteArray::fromStdString(folder));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

bool QtDesktop::OpenWithDefaultApp(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

void QtDesktop::ShowHelp(const std::string& helpFile, const std::string& anchor) {
    const QString file = QFile::decodeName(QByteArray::fromStdString(helpFile));
    if (!QFileInfo(file).isFile()) return;  // no help installed: nothing to show, nothing to report
    if (!help_) {
        help_ = std::make_unique<HelpWindow>();
        help_->setWindowTitle(QStringLiteral("トヴラ２ ヘルプ"));
        help_->setOpenExternalLinks(true);
        help_->resize(640, 480);
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (help_->source() != url) help_->setSource(url);
    if (!anchor.empty()) help_->scrollToAnchor(QString::fromStdString(anchor));
    help_->show();
    help_->raise();
    help_->activateWindow();
}
