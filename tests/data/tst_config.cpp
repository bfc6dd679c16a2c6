#include "data/config.h"
#include "data/settings.h"
#include "support/fixture.h"

#include <QTest>

using namespace tarvelo;
using test::Fixture;

class TestConfig : public QObject {
    Q_OBJECT

private:
    Fixture* m_fixture = nullptr;
    Database* m_db = nullptr;
    RecordingMessageBoxes m_boxes;
    Config* m_cfg = nullptr;

    int rowsNamed(const QString& name) {
        return m_fixture
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM cfg WHERE variable = '%1'").arg(name))
            .toInt();
    }

private Q_SLOTS:
    void init() {
        m_fixture = new Fixture;
        m_db = new Database;
        m_db->open(m_fixture->path(), false);
        m_cfg = new Config(*m_db, m_boxes);
        m_boxes.clear();
    }
    void cleanup() {
        delete m_cfg;
        delete m_db;
        delete m_fixture;
    }

    void readsTheStoredTextAfresh() {
        m_fixture->setCfg(settings::kMsgBienvenida, QStringLiteral("Bienvenidos"));
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("msg_bienvenida")), QStringLiteral("Bienvenidos"));
        // Another program changes it: the next read sees the change.
        m_fixture->setCfg(settings::kMsgBienvenida, QStringLiteral("Gala 2026"));
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("msg_bienvenida")), QStringLiteral("Gala 2026"));
        m_fixture->setCfg(settings::kMsgBienvenida, QString());
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("msg_bienvenida")), QString());
        QVERIFY(m_boxes.shown().isEmpty());
    }

    void aMissingVariableShowsTheBoxAtEveryRead() {
        m_fixture->removeCfg(settings::kDifHora);
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("dif_hora")), QString());
        QCOMPARE(m_cfg->number(QStringLiteral("dif_hora")), 0.0);
        QCOMPARE(m_boxes.shown().size(), 2);
        for (const MessageBox& box : m_boxes.shown()) {
            QCOMPARE(box.text, QStringLiteral("Campo dif_hora no encontrado en la configuración"));
            QCOMPARE(box.title, QStringLiteral("ERROR"));
            QCOMPARE(box.icon, BoxIcon::Critical);
        }
        QCOMPARE(rowsNamed(QStringLiteral("dif_hora")), 0);
    }

    void aMissingVariableWithADefaultIsCreatedOnce() {
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("nueva"), QStringLiteral("7"),
                                  QStringLiteral("Una variable nueva")),
                 QStringLiteral("7"));
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("nueva")), QStringLiteral("7"));
        QVERIFY(m_boxes.shown().isEmpty());
        QCOMPARE(rowsNamed(QStringLiteral("nueva")), 1);
        QCOMPARE(m_fixture
                     ->scalar(QStringLiteral("SELECT variable || '|' || valor || '|' || "
                                             "descripcion || '|' || defecto FROM cfg WHERE "
                                             "variable = 'nueva'"))
                     .toString(),
                 QStringLiteral("nueva|7|Una variable nueva|7"));
    }

    void quotesInNamesAndValuesAreData() {
        // The name is bound, never spliced: a quote cannot change what the query does.
        const QString hostile = QStringLiteral("x' OR '1'='1");
        QCOMPARE(m_cfg->sValorCfg(hostile), QString());
        QCOMPARE(m_boxes.shown().size(), 1);
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("o'clock"), QStringLiteral("it's"),
                                  QStringLiteral("a 'quoted' one")),
                 QStringLiteral("it's"));
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("o'clock")), QStringLiteral("it's"));
        QCOMPARE(rowsNamed(QStringLiteral("dif_hora")), 1);
    }

    void theFirstOfDuplicateRowsCounts() {
        m_fixture->exec(
            QStringLiteral("INSERT INTO cfg (variable, valor) VALUES ('dif_hora', '9')"));
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("dif_hora")), QStringLiteral("0"));
    }

    void settingsReadAsNumbersAndFlags_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("whole");
        QTest::addColumn<bool>("isS");
        QTest::newRow("20") << QStringLiteral("20") << 20 << false;
        QTest::newRow("2.5 to even") << QStringLiteral("2.5") << 2 << false;
        QTest::newRow("3.5 to even") << QStringLiteral("3.5") << 4 << false;
        QTest::newRow("empty") << QString() << 0 << false;
        QTest::newRow("letters") << QStringLiteral("abc") << 0 << false;
        QTest::newRow("S") << QStringLiteral("S") << 0 << true;
        QTest::newRow("lower-case s") << QStringLiteral("s") << 0 << false;
        QTest::newRow("S with a blank") << QStringLiteral("S ") << 0 << false;
    }
    void settingsReadAsNumbersAndFlags() {
        QFETCH(QString, stored);
        QFETCH(int, whole);
        QFETCH(bool, isS);
        m_fixture->setCfg(QStringLiteral("ajuste"), stored);
        QCOMPARE(int(m_cfg->whole16(QStringLiteral("ajuste"))), whole);
        QCOMPARE(m_cfg->whole32(QStringLiteral("ajuste")), whole);
        QCOMPARE(m_cfg->isExactly(QStringLiteral("ajuste"), u"S"), isS);
    }

    // An overflow keeps its number and wording and names the setting it came from.
    void rangeFailuresReachTheCallerNamingTheSetting() {
        m_fixture->setCfg(settings::kIntervaloLetrero, QStringLiteral("70000"));
        try {
            m_cfg->whole16(QStringLiteral("intervalo_letrero"));
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::Overflow);
            QCOMPARE(failure.description(), QStringLiteral("Desbordamiento (intervalo_letrero)"));
        }
        QCOMPARE(m_cfg->whole32(QStringLiteral("intervalo_letrero")), 70000);
        m_fixture->setCfg(settings::kContadorProxGrupos, QStringLiteral("&H1FFFFFFFF"));
        try {
            m_cfg->number(QStringLiteral("contador_prox_grupos"));
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.description(),
                     QStringLiteral("Desbordamiento (contador_prox_grupos)"));
        }
        // Too small for a double is 0, not an overflow.
        m_fixture->setCfg(settings::kDifHora, QStringLiteral("1e-400"));
        QCOMPARE(m_cfg->whole16(QStringLiteral("dif_hora")), qint16(0));
    }

    void aMissingTableIsAFailureAndReadsRecoverWhenItIsBack() {
        m_fixture->exec(QStringLiteral("ALTER TABLE cfg RENAME TO cfg_old"));
        QVERIFY_THROWS_EXCEPTION(Failure, m_cfg->sValorCfg(QStringLiteral("dif_hora")));
        QVERIFY(m_boxes.shown().isEmpty());
        m_fixture->exec(QStringLiteral("ALTER TABLE cfg_old RENAME TO cfg"));
        QCOMPARE(m_cfg->sValorCfg(QStringLiteral("dif_hora")), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
