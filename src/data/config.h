#pragma once

#include "data/database.h"
#include "diag/messagebox.h"

#include <QSqlQuery>

#include <optional>

namespace tarvelo {

// The board's settings: rows of the table `cfg`, read afresh at every use so that a value
// changed by another program takes effect at the next read.
class Config {
public:
    Config(Database& db, MessageBoxes& boxes);

    // The value of a variable as text (Null reads as the empty text). A missing variable read
    // with a default creates its row and gives the default; read without one it gives the
    // empty text after the critical box "Campo <name> no encontrado en la configuración".
    // The name and the values are bound as parameters, never spliced into the SQL text.
    QString sValorCfg(const QString& sVariable, const QString& sDefecto = {},
                      const QString& sDescripcion = {});

    // The readers of the value rules, each one read of the variable without a default. A value
    // that does not fit its reading is a failure whose description ends with the variable's
    // name in brackets. Names: the constants of data/settings.h.
    QString text(const QString& name) { return sValorCfg(name); }
    bool isExactly(const QString& name, QStringView word);
    double number(const QString& name);
    qint16 whole16(const QString& name);
    qint32 whole32(const QString& name);

private:
    Database& m_db;
    MessageBoxes& m_boxes;
};

} // namespace tarvelo
