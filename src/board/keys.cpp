// The operator's single-key commands, and how key presses reach them.
#include "board/frmtarvelo.h"
#include "data/values.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace tarvelo {

namespace {

const QString kAyuda = QStringLiteral(
    "Para comenzar la visualización en automático pulsar C.\r\n"
    "TODAS LAS DESCRIPCIONES DE CATEGORIAS DEBEN TENER LA LETRA DE CATEGORIA EN SU 6º CARACTER "
    "p.e.: Lat E Jun1\r\n"
    "a - Actualizar \r\n"
    "t - Entrega de Trofeos \r\n"
    "d - Descanso \r\n"
    "p - Práctica \r\n"
    "b - Mensaje de Bienvenida \r\n"
    "m - cambio Manual/automático \r\n"
    "c - Competicion (Próximos grupos en salir) \r\n"
    "Q - Salir \r\n"
    "h - ayuda (Help)\r\n");

// The character code of a typed key, as the command handler compares it; 0 for keys that type
// no character.
qint16 keyAsciiOf(const QKeyEvent& event) {
    const QString text = event.text();
    return text.isEmpty() ? 0 : static_cast<qint16>(text.at(0).unicode());
}

} // namespace

void FrmTarvelo::runKeyCommand(qint16 keyAscii) {
    // Separate tests in this order, not a choice: the quit test comes last.
    if (keyAscii == u'h')
        m_boxes.show(kAyuda, QStringLiteral("Información"), BoxIcon::Information);
    if (keyAscii == u'm')
        modeSwitch();
    if (keyAscii == u'a') {
        m_vars.bRefrescar = true;
        tick();
    }
    if (keyAscii == u't')
        showMessage(QStringLiteral("Entrega de Trofeos"));
    if (keyAscii == u'd')
        showMessage(QStringLiteral("Descanso"));
    if (keyAscii == u'p')
        showMessage(QStringLiteral("Práctica"));
    if (keyAscii == u'b') {
        m_pbMsg->setVisible(true);
        m_lblMsg->setVisible(true);
        m_lblMsg->setText(sMsgPresentacion());
    }
    if (keyAscii == u'c') {
        m_pbMsg->setVisible(false);
        m_lblMsg->setVisible(false);
        m_lblMsg->setText(QStringLiteral("Competición"));
        tick();
    }
    if (keyAscii == u'Q') {
        m_db.close(); // failures of the close are ignored: the program ends all the same
        m_closing = true;
        m_windowSystem->endProgram(0);
    }
}

void FrmTarvelo::showMessage(const QString& text) {
    m_pbMsg->setVisible(true);
    m_lblMsg->setVisible(true);
    m_lblMsg->setText(text);
}

void FrmTarvelo::modeSwitch() {
    m_pbMsg->setVisible(true);
    m_lblMsg->setVisible(true);
    const bool wasAuto = values::isExactly(m_vars.sControlTarvelo, u"Auto");
    m_lblMsg->setText(wasAuto ? QStringLiteral("Manual") : QStringLiteral("Auto"));
    m_tmrControlTarvelo->setEnabled(!wasAuto);
    // In memory only: the next tick reads the stored mode again.
    m_vars.sControlTarvelo = m_lblMsg->text();
    // Paint the new mode's name, then leave it up for half a second.
    for (int pass = 0; pass < 5; ++pass)
        m_windowSystem->processPendingEvents();
    m_windowSystem->sleep(500);
    m_pbMsg->setVisible(false);
    m_lblMsg->setVisible(false);
}

bool FrmTarvelo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    if (watched == m_pbMsg || watched == m_picGrupos || watched == m_picGrupos1)
        runKeyCommand(keyAsciiOf(*static_cast<QKeyEvent*>(event)));
    // The header strip and the bottom bar swallow their keys.
    return true;
}

void FrmTarvelo::keyPressEvent(QKeyEvent* event) {
    runKeyCommand(keyAsciiOf(*event));
}

void FrmTarvelo::closeEvent(QCloseEvent* event) {
    // Closed by the window system: close the database and end the program at once.
    event->accept();
    if (m_closing)
        return;
    m_closing = true;
    m_db.close();
    m_windowSystem->endProgram(0);
}

} // namespace tarvelo
