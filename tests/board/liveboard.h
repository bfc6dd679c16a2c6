#pragma once

#include "guitest.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>

namespace tarvelo::test {

// A started board on a real competition database: the profile points at the fixture's file,
// the working directory (where the log goes) is the fixture's directory, the clock is fixed and
// the window system only records.
class LiveBoard : public Fixture {
public:
    LiveBoard() {
        QDir::setCurrent(dir());
        writeProfile(dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(path()));
        setCfg(QStringLiteral("tarvelo_codcompeticion"), QStringLiteral("1"));
        exec(QStringLiteral("INSERT INTO competiciones (codigo, descripcion, FinalA, ElimA) "
                            "VALUES (1, 'Open de Primavera', 10, 4)"));
        board.window.setWindowSystem(windowSystem);
    }
    ~LiveBoard() { QDir::setCurrent(m_previousDir); }

    // Schedule rows as "'hh:mm', round, repechage, category, 'group', 'round name'" tuples of
    // competition 1, none of them opening a session.
    void schedule(const QStringList& rows) {
        for (const QString& row : rows)
            exec(QStringLiteral("INSERT INTO tarvelo (cod_competicion, hora, numfase, repesca, "
                                "cod_categoria, grupo, fase, inicio_sesion) VALUES (1, %1, 0)")
                     .arg(row));
    }
    void score(int categoria, int fase, int repesca = 0) {
        exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca) VALUES "
                            "(%1, %2, %3)")
                 .arg(categoria)
                 .arg(fase)
                 .arg(repesca));
    }

    // Start-up at the given time of day, then the operator's "c" that shows the list.
    void start(QTime now = QTime(9, 0)) {
        board.clock.set(now);
        board.window.Arrancar();
    }
    void startAndShowList(QTime now = QTime(9, 0)) {
        start(now);
        board.window.runKeyCommand(u'c');
    }

    FrmTarvelo& window() { return board.window; }
    const GrupoEnCurso& grupo() { return board.window.grupoEnCurso(); }
    QStringList boxTexts() const {
        QStringList texts;
        for (const MessageBox& box : board.boxes.shown())
            texts << box.text;
        return texts;
    }
    QStringList lines() {
        QStringList texts;
        for (const auto& line : board.window.PicGrupos().printedLines())
            texts << line.text;
        return texts;
    }
    QString difHora() {
        return scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'"))
            .toString();
    }
    QStringList logEntries() const {
        QFile file(QStringLiteral("Tarvelo.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll())
            .split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts);
    }

    BoardUnderTest board;
    RecordingWindowSystem windowSystem;

private:
    QString m_previousDir = QDir::currentPath();
};

} // namespace tarvelo::test
