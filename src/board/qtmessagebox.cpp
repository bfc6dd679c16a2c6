#include "board/qtmessagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace tarvelo {

void QtMessageBoxes::present(const MessageBox& box) {
    // On a platform with no screen (offscreen, minimal) nobody could ever close a modal box:
    // the trace on standard error is all there is, and the program goes on.
    const QString platform = QGuiApplication::platformName();
    if (!m_withoutScreen &&
        (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")))
        return;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (box.icon == BoxIcon::Information)
        icon = QMessageBox::Information;
    else if (box.icon == BoxIcon::Critical)
        icon = QMessageBox::Critical;
    // There are no help files on this platform: the failure's help reference goes unused.
    QMessageBox dialog(icon, box.title, box.text, QMessageBox::Ok);
    if (m_closeAfterMs > 0) {
        dialog.setInformativeText(QStringLiteral("Este aviso se cierra solo en %1 s.")
                                      .arg((m_closeAfterMs + 999) / 1000));
        QTimer::singleShot(m_closeAfterMs, &dialog, [&dialog] { dialog.done(QMessageBox::Ok); });
    }
    dialog.exec();
}

} // namespace tarvelo
