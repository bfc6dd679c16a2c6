/*
 * Fills a new SQLite file with invented competitions whose timetable is centred on a given time of
 * day. generateDemo checks the size, creates the schema and runs one Generation inside a
 * transaction. For each competition the day is built in memory as a list of appearances, given
 * times, and only then written, because the times decide which rounds get scores. All random
 * choices come from one seeded generator, so adding, removing or reordering a draw changes
 * everything generated after it. Filler turns SQL errors into `Failure`, which makes generateDemo
 * delete the file.
 */
#include "demo/generator.h"

#include "data/schema.h"
#include "data/settings.h"
#include "diag/failure.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tarvelo::demo {

// Presets change only what differs from the defaults in DemoSize: "demo" is the defaults
// themselves, and "season" keeps the default 5 judges.
std::optional<DemoSize> demoSize(const QString& name) {
    DemoSize size;
    size.name = name;
    if (name == QLatin1String("demo"))
        return size;
    // Gives 308 schedule rows: 80 first rounds, 56 repechages, 80 semi-finals, 80 finals, 10
    // breaks, the opening and the trophies.
    if (name == QLatin1String("competition")) {
        size.categoriesPerCompetition = 80;
        size.minCouples = 14;
        size.maxCouples = 40;
        size.breaksPerCompetition = 10;
        size.judges = 4;
        return size;
    }
    if (name == QLatin1String("season")) {
        size.competitions = 50;
        size.categoriesPerCompetition = 80;
        size.minCouples = 14;
        size.maxCouples = 28;
        size.breaksPerCompetition = 8;
        return size;
    }
    return std::nullopt;
}

namespace {

constexpr int kFirstCompetitionCode = 101;

const QStringList& eventNames() {
    static const QStringList names = {
        QStringLiteral("Open de Primavera"),     QStringLiteral("Trofeo de Otoño"),
        QStringLiteral("Copa de Invierno"),      QStringLiteral("Gran Premio de Verano"),
        QStringLiteral("Campeonato Regional"),   QStringLiteral("Open Internacional"),
        QStringLiteral("Trofeo de la Ciudad"),   QStringLiteral("Copa Federación"),
        QStringLiteral("Campeonato Autonómico"), QStringLiteral("Open de Navidad"),
    };
    return names;
}

const QStringList& cityNames() {
    static const QStringList names = {
        QStringLiteral("Valencia"),  QStringLiteral("Sevilla"), QStringLiteral("Zaragoza"),
        QStringLiteral("Bilbao"),    QStringLiteral("Málaga"),  QStringLiteral("Murcia"),
        QStringLiteral("Alicante"),  QStringLiteral("Granada"), QStringLiteral("Oviedo"),
        QStringLiteral("Salamanca"),
    };
    return names;
}

// Entries are picked by a random index, so changing their number or order changes what an existing
// seed produces.
const QStringList& ageGroups() {
    static const QStringList names = {
        QStringLiteral("Infantil"), QStringLiteral("Juvenil"), QStringLiteral("Junior"),
        QStringLiteral("Cadete"),   QStringLiteral("Adulto"),  QStringLiteral("Senior"),
    };
    return names;
}

struct Style {
    const char* name;
    QStringList dances;
};

// The list is static because appearances keep pointers to its dance lists until they are written.
const QList<Style>& styles() {
    static const QList<Style> list = {
        {"Latino",
         {QStringLiteral("Samba"), QStringLiteral("Cha-cha-chá"), QStringLiteral("Rumba"),
          QStringLiteral("Pasodoble"), QStringLiteral("Jive")}},
        {"Standard",
         {QStringLiteral("Vals"), QStringLiteral("Tango"), QStringLiteral("Vals vienés"),
          QStringLiteral("Slow fox"), QStringLiteral("Quickstep")}},
    };
    return list;
}

// A repechage is round 3 too, so it also reads "Primera ronda"; only the repesca column tells it
// apart.
QString roundName(qint16 numfase) {
    switch (numfase) {
    case 1:
        return QStringLiteral("Final");
    case 2:
        return QStringLiteral("Semifinal");
    default:
        return QStringLiteral("Primera ronda");
    }
}

// One appearance on the floor: a category's round or a round-99 entry.
struct Appearance {
    // The defaults describe an entry that is not a category's round, such as a break: round 99,
    // category 0, no couples and no dances.
    qint16 numfase = schema::kRonda99;
    qint16 repesca = 0;
    qint16 categoria = 0;
    QString grupo;
    QString fase;
    int inicioSesion = 0;
    int minutes = 0; // estimated length, as the board estimates it
    QList<int> dorsales;
    const QStringList* dances = nullptr;
    int minuteOfDay = 0;
};

// A minute counted from the midnight before `now` as a time of day.
QTime timeOfDay(int minute) {
    constexpr int kDay = 24 * 60;
    // The remainder of a negative number is negative in C++, hence the added day: -30 becomes
    // 1410, which is 23:30, and 1500 becomes 60, which is 01:00.
    const int wrapped = (minute % kDay + kDay) % kDay;
    return QTime(wrapped / 60, wrapped % 60);
}

Failure fillFailure(const QString& path, const QString& why) {
    return ownFailure(FailureNumber::DatabaseError,
                      QStringLiteral("No se pudo llenar la base de datos %1: %2").arg(path, why));
}

// The prepared statements of the fill, all on the one connection and transaction.
class Filler {
public:
    // Holds a handle to the caller's connection, so a Filler and the queries it prepares must be
    // destroyed before that connection is removed.
    Filler(QSqlDatabase db, const QString& path) : m_db(db), m_path(path) {}

    QSqlQuery prepare(const QString& sql) {
        QSqlQuery query(m_db);
        if (!query.prepare(sql))
            throw fillFailure(m_path, query.lastError().text() + QStringLiteral(" [") + sql +
                                          QLatin1Char(']'));
        return query;
    }
    void run(QSqlQuery& query) {
        if (!query.exec())
            throw fillFailure(m_path, query.lastError().text());
    }
    void run(const QString& sql) {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw fillFailure(m_path, query.lastError().text() + QStringLiteral(" [") + sql +
                                          QLatin1Char(']'));
    }

private:
    QSqlDatabase m_db;
    QString m_path;
};

// Writes all competitions through five statements prepared once. Values are bound by position, so
// the column lists in the constructor and the bindValue calls must change together.
class Generation {
public:
    Generation(Filler& filler, quint32 seed, const DemoSize& size, QTime now)
        : m_filler(filler), m_rng(seed), m_size(size), m_nowMinute(now.hour() * 60 + now.minute()) {
        const QStringList competitionColumns =
            QStringList{QStringLiteral("codigo"), QStringLiteral("descripcion")} +
            schema::timingColumns();
        m_competicion =
            filler.prepare(schema::insertSql(schema::kCompeticiones, competitionColumns));
        m_categoria = filler.prepare(schema::insertSql(
            schema::kCategorias, {QStringLiteral("codigo"), QStringLiteral("descripcion"),
                                  QStringLiteral("id_categoria"), QStringLiteral("dorsales_tanda"),
                                  QStringLiteral("rec_parcial_bailes")}));
        m_tarvelo = filler.prepare(schema::insertSql(
            schema::kTarvelo,
            {QStringLiteral("cod_competicion"), QStringLiteral("hora"), QStringLiteral("numfase"),
             QStringLiteral("repesca"), QStringLiteral("cod_categoria"), QStringLiteral("grupo"),
             QStringLiteral("fase"), QStringLiteral("inicio_sesion")}));
        m_dorsal = filler.prepare(schema::insertSql(
            schema::kDorsales, {QStringLiteral("cod_categoria"), QStringLiteral("fase"),
                                QStringLiteral("repesca"), QStringLiteral("dorsal")}));
        m_puntuacion = filler.prepare(schema::insertSql(
            schema::kPuntuaciones,
            {QStringLiteral("cod_categoria"), QStringLiteral("fase"), QStringLiteral("repesca"),
             QStringLiteral("dorsal"), QStringLiteral("juez"), QStringLiteral("baile"),
             QStringLiteral("puntuacion")}));
    }

    DemoSummary run() {
        m_summary.competitions = m_size.competitions;
        // Must be set before the loop, since competition() compares each code with it. The middle
        // competition is chosen: 50 of them give 101 + 49 / 2 = 125.
        m_summary.configuredCompetition = kFirstCompetitionCode + (m_size.competitions - 1) / 2;
        for (int i = 0; i < m_size.competitions; ++i)
            competition(kFirstCompetitionCode + i, i);
        // An UPDATE adds no row, so the setting must already be in `cfg` when the fill starts.
        QSqlQuery cfg =
            m_filler.prepare(QStringLiteral("UPDATE cfg SET valor = ? WHERE variable = ?"));
        cfg.addBindValue(QString::number(m_summary.configuredCompetition));
        cfg.addBindValue(QString(settings::kTarveloCodCompeticion));
        m_filler.run(cfg);
        return m_summary;
    }

private:
    // Both ends are included; bounded() leaves out its upper limit, hence the + 1.
    int between(int low, int high) { return int(m_rng.bounded(low, high + 1)); }

    void competition(int codigo, int index) {
        // Adding index / 10 shifts the cities by one after each pass through the ten events.
        // Competition 0 pairs the first event with the first city, and competition 10 pairs the
        // first event with the second, so pairs do not repeat within the first 100.
        const QString descripcion =
            QStringLiteral("%1 de %2")
                .arg(eventNames().at(index % eventNames().size()),
                     cityNames().at((index / eventNames().size() + index) % cityNames().size()));
        // One figure of each kind per category letter, in the order of the timing columns.
        constexpr int kLetters = schema::kLastCategoryLetter - schema::kFirstCategoryLetter + 1;
        // Kept after the insert because the rounds below derive their length from the same
        // figures.
        int finalMinutes[kLetters];
        int elimMinutes[kLetters];
        m_competicion.bindValue(0, codigo);
        m_competicion.bindValue(1, descripcion);
        for (int letter = 0; letter < kLetters; ++letter) {
            finalMinutes[letter] = between(8, 14);
            elimMinutes[letter] = between(3, 6);
            m_competicion.bindValue(2 + letter, finalMinutes[letter]);
            // With nine letters the finals take positions 2 to 10 and the eliminations 11 to 19,
            // after the code and the description.
            m_competicion.bindValue(2 + kLetters + letter, elimMinutes[letter]);
        }
        m_filler.run(m_competicion);

        // The categories and their rounds, stage by stage.
        QList<Appearance> firstRounds, repechages, semiFinals, finals;
        for (int c = 0; c < m_size.categoriesPerCompetition; ++c) {
            // The counter runs on across competitions, so a code belongs to one category in the
            // whole file. The limit checked in generateDemo keeps the cast from overflowing.
            const qint16 code = qint16(++m_lastCategory);
            const int letter = between(0, kLetters - 1);
            const QChar letterChar(schema::kFirstCategoryLetter + letter);
            QString idCategoria(letterChar);
            if (m_rng.bounded(5) == 0) // the scoring program does not always upper-case it
                idCategoria = idCategoria.toLower();
            const Style& style = styles().at(int(m_rng.bounded(qsizetype(styles().size()))));
            const QString grupo =
                QStringLiteral("%1 %2 %3")
                    .arg(ageGroups().at(int(m_rng.bounded(qsizetype(ageGroups().size())))),
                         QString::fromLatin1(style.name), QString(letterChar));
            const int perHeat = between(m_size.couplesPerHeatMin, m_size.couplesPerHeatMax);
            m_categoria.bindValue(0, code);
            m_categoria.bindValue(1, grupo);
            m_categoria.bindValue(2, idCategoria);
            m_categoria.bindValue(3, perHeat);
            // With 0 the category is not left out of the delay computation.
            m_categoria.bindValue(4, 0);
            m_filler.run(m_categoria);
            ++m_summary.categories;

            QList<int> entrants;
            const int couples = between(m_size.minCouples, m_size.maxCouples);
            // Numbers continue from category to category, so no two entrants in the file share
            // one.
            for (int k = 0; k < couples; ++k)
                entrants << ++m_lastDorsal;
            // The leading categories get the repechage, without a random draw: 10 categories at 70
            // percent means the first 7. Multiplying before dividing keeps the integer division
            // from losing the share.
            const bool repechage =
                c < m_size.categoriesPerCompetition * m_size.repechagePercent / 100;
            // A semi-final holds 12 couples either way. With a repechage, 8 go straight through
            // and 4 follow from it: of 20 entrants, 12 dance the repechage and its first 4
            // advance.
            const int direct = repechage ? 8 : 12;

            auto round = [&](qint16 numfase, qint16 repesca, QList<int> dorsales) {
                Appearance a;
                a.numfase = numfase;
                a.repesca = repesca;
                a.categoria = code;
                a.grupo = grupo;
                a.fase = roundName(numfase);
                a.dorsales = std::move(dorsales);
                a.dances = &style.dances;
                const int elim = elimMinutes[letter];
                // Follows the rule of roundEstimate so that the timetable matches the board's
                // estimates. With 24 couples, 7 per heat and a figure of 5, 24 / 8 + 1 is 4 heats,
                // or 20 minutes.
                if (numfase == 1)
                    a.minutes = finalMinutes[letter];
                else if (numfase == 2)
                    a.minutes = elim;
                else
                    a.minutes = elim * (int(a.dorsales.size()) / (perHeat + 1) + 1);
                return a;
            };
            firstRounds << round(3, 0, entrants);
            QList<int> semi = entrants.mid(0, direct);
            if (repechage) {
                const QList<int> second = entrants.mid(direct);
                repechages << round(3, 1, second);
                semi += second.mid(0, 12 - direct);
            }
            semiFinals << round(2, 0, semi);
            // Finalists are the first six in list order. Scores are drawn later, when rows are
            // written, and do not decide who advances.
            finals << round(1, 0, semi.mid(0, 6));
        }

        QList<Appearance> day;
        Appearance opening;
        opening.grupo = QStringLiteral("Ceremonia de apertura");
        opening.fase = QStringLiteral("Desfile de parejas");
        opening.inicioSesion = 1;
        opening.minutes = 15;
        day << opening;
        // Shuffling inside a stage mixes the categories but keeps each category's own rounds in
        // order, from first round to final.
        for (QList<Appearance>* stage : {&firstRounds, &repechages, &semiFinals, &finals}) {
            shuffle(*stage);
            day += *stage;
        }
        // The breaks, evenly between the rounds; the round after each opens a session.
        const int rounds = int(day.size()) - 1;
        // Works from the last break back, so an insertion does not move the positions still to be
        // used. With 37 rounds and 2 breaks they go in at 25 and then 13.
        for (int b = m_size.breaksPerCompetition; b >= 1; --b) {
            const int at = 1 + rounds * b / (m_size.breaksPerCompetition + 1);
            Appearance pause;
            pause.grupo = QStringLiteral("Descanso");
            // b == 1 is the earliest break of the day; it becomes the meal only when there are
            // others.
            pause.fase = b == 1 && m_size.breaksPerCompetition > 1 ? QStringLiteral("Comida")
                                                                   : QStringLiteral("Pausa");
            pause.minutes = 30;
            // Flagged before the insertion, which moves this round to at + 1.
            day[at].inicioSesion = 1;
            day.insert(at, pause);
        }
        Appearance trophies;
        trophies.grupo = QStringLiteral("Entrega de trofeos");
        trophies.fase = QStringLiteral("Clausura");
        trophies.minutes = 20;
        day << trophies;

        // Needs the finished list, because the total length decides both the compression and the
        // starting minute.
        schedule(day);
        const bool configured = codigo == m_summary.configuredCompetition;
        for (const Appearance& a : day)
            write(codigo, a, configured);
        if (configured) {
            // These are wrapped times of day, so lastTime can be earlier than firstTime when the
            // day crosses midnight.
            m_summary.firstTime = timeOfDay(day.first().minuteOfDay);
            m_summary.lastTime = timeOfDay(day.last().minuteOfDay);
        }
    }

    void shuffle(QList<Appearance>& list) {
        // Swaps each position, from the end down, with a random one at or before it. The signed
        // index lets an empty list skip the loop.
        for (qsizetype i = list.size() - 1; i > 0; --i)
            std::swap(list[i], list[qsizetype(m_rng.bounded(quint32(i + 1)))]);
    }

    // Times of day: each appearance takes its estimated length and the minute the board allows
    // for recording the first score, the day compressed when it would not fit, and placed so
    // that about two fifths of it lie before `now`, at any hour: late in the evening the day
    // runs past midnight, just after midnight it began the evening before. Minutes are counted
    // from the midnight before `now` (below 0 or past 1439 on the day before or after).
    void schedule(QList<Appearance>& day) const {
        double total = 0;
        for (const Appearance& a : day)
            total += a.minutes + 1;
        // Days that fit keep a factor of 1. A total of 1200 minutes in a 900-minute day gives
        // 0.75, so a 24-minute round plus its extra minute takes 18.75.
        const double factor = std::min(1.0, m_size.dayMinutes / total);
        const double span = total * factor;
        // At 10:00, minute 600, a span of 900 starts the day at 600 - 360 = 240, which is 04:00.
        double cursor = std::floor(m_nowMinute - 0.4 * span);
        for (Appearance& a : day) {
            // The cursor keeps its fraction so that rounding does not add up over the day. floor
            // is needed below zero: -0.5 must become -1, while a plain cast would give 0.
            a.minuteOfDay = int(std::floor(cursor));
            cursor += (a.minutes + 1) * factor;
        }
    }

    void write(int codigo, const Appearance& a, bool configured) {
        m_tarvelo.bindValue(0, codigo);
        m_tarvelo.bindValue(1, timeOfDay(a.minuteOfDay).toString(QStringLiteral("HH:mm")));
        m_tarvelo.bindValue(2, a.numfase);
        m_tarvelo.bindValue(3, a.repesca);
        m_tarvelo.bindValue(4, a.categoria);
        m_tarvelo.bindValue(5, a.grupo);
        m_tarvelo.bindValue(6, a.fase);
        m_tarvelo.bindValue(7, a.inicioSesion);
        m_filler.run(m_tarvelo);
        ++m_summary.scheduleRows;
        // Leaves before `dances` is used, which is null for these entries.
        if (a.numfase == schema::kRonda99) {
            ++m_summary.round99Rows;
            return;
        }

        // Couples are stored for pending rounds as well, so their number can be counted before any
        // score exists.
        for (int dorsal : a.dorsales) {
            m_dorsal.bindValue(0, a.categoria);
            m_dorsal.bindValue(1, a.numfase);
            m_dorsal.bindValue(2, a.repesca);
            m_dorsal.bindValue(3, dorsal);
            m_filler.run(m_dorsal);
            ++m_summary.couples;
        }

        // Compares the unwrapped minute: at 00:05 a round from 23:50 the evening before is -10
        // against 5 and counts as past, though its stored time looks later. A round at exactly
        // `now` is pending.
        const bool scored = a.minuteOfDay < m_nowMinute;
        // Covers the configured competition only, whereas schedule rows, couples and scores add up
        // over all competitions.
        if (configured)
            ++(scored ? m_summary.scoredRounds : m_summary.pendingRounds);
        if (!scored)
            return;
        // Capped by the five dances of a style, so a larger setting cannot read past the list.
        const int dances = std::min(m_size.dances, int(a.dances->size()));
        // One row per dance, judge and couple: 2 dances, 5 judges and 20 couples make 200. Each
        // value is drawn independently, so one judge can give two couples the same place in a
        // final.
        for (int dance = 0; dance < dances; ++dance) {
            for (int judge = 0; judge < m_size.judges; ++judge) {
                for (qsizetype k = 0; k < a.dorsales.size(); ++k) {
                    m_puntuacion.bindValue(0, a.categoria);
                    m_puntuacion.bindValue(1, a.numfase);
                    m_puntuacion.bindValue(2, a.repesca);
                    m_puntuacion.bindValue(3, a.dorsales.at(k));
                    m_puntuacion.bindValue(4, QString(QChar(u'A' + judge)));
                    m_puntuacion.bindValue(5, a.dances->at(dance));
                    // A final is placed; the other rounds mark the couples they pass on.
                    m_puntuacion.bindValue(6, a.numfase == 1 ? between(1, int(a.dorsales.size()))
                                                             : between(0, 1));
                    m_filler.run(m_puntuacion);
                    ++m_summary.scores;
                }
            }
        }
    }

    Filler& m_filler;
    QRandomGenerator m_rng;
    DemoSize m_size;
    int m_nowMinute;
    // Both counters last for the whole generation and are not reset between competitions.
    int m_lastCategory = 0;
    int m_lastDorsal = 0;
    DemoSummary m_summary;
    QSqlQuery m_competicion, m_categoria, m_tarvelo, m_dorsal, m_puntuacion;
};

} // namespace

DemoSummary generateDemo(const QString& path, quint32 seed, const DemoSize& size, QTime now) {
    // At least 14 couples are needed to fill a 12-couple semi-final and leave a repechage of 6 or
    // more. The 23-hour limit keeps the end of a day from running into its own start on the clock.
    if (size.competitions < 1 || size.categoriesPerCompetition < 1 || size.minCouples < 14 ||
        size.maxCouples < size.minCouples || size.couplesPerHeatMin < 1 ||
        size.couplesPerHeatMax < size.couplesPerHeatMin || size.judges < 1 || size.dances < 1 ||
        size.breaksPerCompetition < 0 || size.dayMinutes < 60 || size.dayMinutes > 23 * 60 ||
        !now.isValid())
        throw fillFailure(path, QStringLiteral("tamaño de competición no válido"));
    // Category codes must stay 16-bit numbers.
    if (qint64(size.competitions) * size.categoriesPerCompetition > 30000)
        throw fillFailure(path, QStringLiteral("demasiadas categorías"));

    // Runs before the clean-up below can apply, so a failure here, such as an existing file,
    // leaves the path untouched.
    schema::createCompetitionDatabase(path);

    // A unique name keeps this connection from replacing another one in Qt's global list.
    const QString connection = QStringLiteral("demo-") + QUuid::createUuid().toString();
    // Holds the error until the connection is closed and removed; only then can the file be
    // deleted and the error thrown.
    std::optional<Failure> failure;
    DemoSummary summary;
    {
        // The enclosing block destroys this handle before removeDatabase, which requires that
        // nothing still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = fillFailure(path, db.lastError().text());
        } else {
            try {
                Filler filler(db, path);
                filler.run(QStringLiteral("BEGIN"));
                Generation generation(filler, seed, size, now);
                summary = generation.run();
                // Inside the try, so a failed commit is treated like a failed insert. The filler
                // and its prepared queries are gone before db.close().
                filler.run(QStringLiteral("COMMIT"));
            } catch (const Failure& fillError) {
                failure = fillError;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (failure) {
        // A half-filled file would pass for a competition later.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        throw *failure;
    }
    return summary;
}

} // namespace tarvelo::demo
