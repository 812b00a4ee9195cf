// 書庫の情報 for an archive of the list: read through the kind its row keeps, shown in a window of
// its own beside the main window.
#include "app/ArchiveInfo.h"
#include "app/TovraMain.h"

void TMain::ShowArchiveInfo(int row) {
    if (!ArcDll || closed_ || work_ || row < 0 || row >= LVF->RowCount()) return;
    const ListRow& listed = LVF->Row(row);
    auto* dialog =
        new ArchiveInfoDialog(this, ReadArchiveInfo(ArcDll->Library(listed.Kind()), std::string(listed.Path())));
    dialog->show();
}
