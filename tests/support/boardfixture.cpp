#include "support/boardfixture.h"

#include <QDir>
#include <QFile>

namespace tarvelo::test {

Competition::Competition() {
    m_profileFile = writeProfile(dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(path()));
    setCfg(QStringLiteral("tarvelo_codcompeticion"), QStringLiteral("1"));
    exec(QStringLiteral("INSERT INTO competiciones (codigo, descripcion, FinalA, ElimA) "
                        "VALUES (1, 'Open de Primavera', 10, 4)"));
}

QString Competition::logFile() const {
    return QDir(dir()).filePath(QStringLiteral("Tarvelo.log"));
}

void Competition::schedule(const QStringList& rows) {
    for (const QString& row : rows)
        exec(QStringLiteral("INSERT INTO tarvelo (cod_competicion, hora, numfase, repesca, "
                            "cod_categoria, grupo, fase, inicio_sesion) VALUES (1, %1, 0)")
                 .arg(row));
}

void Competition::score(int categoria, int fase, int repesca) {
    exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca) VALUES "
                        "(%1, %2, %3)")
             .arg(categoria)
             .arg(fase)
             .arg(repesca));
}

QString Competition::difHora() {
    return scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'")).toString();
}

QStringList Competition::logEntries() const {
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll())
        .split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts);
}

void LiveCycle::start(QTime now) {
    clock.set(now);
    cycle.Arrancar(profileFile());
}

void LiveCycle::startAndShowList(QTime now) {
    start(now);
    cycle.runKeyCommand(u'c');
}

QStringList LiveCycle::lines() const {
    QStringList texts;
    for (const BoardEntry& entry : state().entries)
        texts << entry.line1 << entry.line2;
    return texts;
}

QStringList boxTextsOf(const RecordingMessageBoxes& boxes) {
    QStringList texts;
    for (const MessageBox& box : boxes.shown())
        texts << box.text;
    return texts;
}

QStringList LiveCycle::boxTexts() const {
    return boxTextsOf(boxes);
}

} // namespace tarvelo::test
