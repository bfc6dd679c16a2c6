#include "board/qtmessagebox.h"

#include <QMessageBox>

namespace tarvelo {

void QtMessageBoxes::present(const MessageBox& box) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (box.icon == BoxIcon::Information)
        icon = QMessageBox::Information;
    else if (box.icon == BoxIcon::Critical)
        icon = QMessageBox::Critical;
    // There are no help files on this platform: the failure's help reference goes unused.
    QMessageBox dialog(icon, box.title, box.text, QMessageBox::Ok);
    dialog.exec();
}

} // namespace tarvelo
