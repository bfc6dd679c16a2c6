// The operator's single-key commands.
#include "cycle/refreshcycle.h"
#include "data/values.h"

namespace tarvelo {

namespace {

const QString kHelpText = QStringLiteral(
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

} // namespace

void RefreshCycle::runKeyCommand(qint16 keyAscii) {
    if (m_ending)
        return;
    // What a command shows wins over a refresh still waiting for the database.
    if (QStringView(u"matdpbc").contains(QChar(char16_t(keyAscii))))
        ++m_keyGeneration;
    // Separate tests in this order, not a choice: the quit test comes last.
    if (keyAscii == u'h')
        m_reports.modal().show(kHelpText, QStringLiteral("Información"), BoxIcon::Information);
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
        changeState([](BoardState& state) { state.messageScreen = true; });
        putUpWelcomeText();
    }
    if (keyAscii == u'c') {
        changeState([](BoardState& state) {
            state.messageScreen = false;
            state.message = QStringLiteral("Competición");
        });
        tick();
    }
    if (keyAscii == u'Q')
        close();
}

void RefreshCycle::close() {
    if (m_ending)
        return;
    m_ending = true;
    // Failures of the close are ignored: the program ends all the same. A database that does
    // not answer is not waited for long: the program ends without it.
    closeDatabase();
    m_windowSystem.endProgram(0);
}

void RefreshCycle::showMessage(const QString& text) {
    changeState([&text](BoardState& state) {
        state.messageScreen = true;
        state.message = text;
    });
}

void RefreshCycle::modeSwitch() {
    const bool wasAuto = values::isExactly(m_vars.sControlTarvelo, u"Auto");
    const QString mode = wasAuto ? QStringLiteral("Manual") : QStringLiteral("Auto");
    showMessage(mode);
    m_view.setTimerEnabled(!wasAuto);
    // In memory only: the next tick reads the stored mode again.
    m_vars.sControlTarvelo = mode;
    // Paint the new mode's name, then leave it up for half a second.
    for (int pass = 0; pass < 5; ++pass)
        m_windowSystem.processPendingEvents();
    m_windowSystem.sleep(500);
    changeState([](BoardState& state) { state.messageScreen = false; });
}

} // namespace tarvelo
