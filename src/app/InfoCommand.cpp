// 書庫の情報 for an archive of the list: read through the kind its row keeps, shown in a window of
// its own beside the main window.
#include "app/ArchiveInfo.h"
#include "app/TovraMain.h"
#include "archive/NameCodePages.h"

void TMain::ShowArchiveInfo(int row) {
    if (!ArcDll || closed_ || work_ || row < 0 || row >= LVF->RowCount()) return;
    const ListRow& listed = LVF->Row(row);
    const TArcDll::KindLibrary& library = ArcDll->Library(listed.Kind());
    ArchiveInfo info;
    {
        // Read as the list reads it, in the code page chosen for its names.
        const NamesCodePageScope pageScope(library, listed.NamesCodePage());
        info = ReadArchiveInfo(library, std::string(listed.Path()));
    }
    if (listed.NamesCodePage() == 0 && info.CodePage != "不明") info.CodePage += "（自動）";
    auto* dialog = new ArchiveInfoDialog(this, info);
    dialog->show();
}
