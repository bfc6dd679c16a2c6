#pragma once

#include "board/boardtimer.h"
#include "board/surfaces.h"
#include "board/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/banner.h"
#include "delay/clock.h"
#include "delay/delaycomputation.h"
#include "diag/messagebox.h"

#include <QLabel>
#include <QTime>
#include <QWidget>

#include <memory>

namespace tarvelo {

// The delay banner of the bottom bar.
class BannerLabel : public BoardLabel, public DelayBanner {
    Q_OBJECT

public:
    using BoardLabel::BoardLabel;
    void setCaption(const QString& caption) override { setText(caption); }
};

// The variables the board keeps while its window lives.
struct VariablesTablero {
    QString sControlTarvelo;    // "Auto": automatic mode; any other text: manual mode
    qint16 iNumGrupos = 0;      // groups painted per refresh
    qint16 iRetrasoLetrero = 0; // ticks per refresh cycle
    qint16 iAvanceLetrero = 0;  // pixels scrolled per tick
    qint16 iLineasLetrero = 0;  // text lines per ticker surface
    qint16 iTamFuente = 0;      // font size of the ticker surfaces, in points
    bool bAvanzarGrupo = false;
    qint32 lContadorProxGrupos = 0; // refresh cycles left before the header strip hides
    bool bRefrescar = false;
    qint16 iXRaton = 0; // pointer x where a drag started; 0: no drag
    qint16 iYRaton = 0; // pointer y where a drag started
};

// The group the board follows: the first pending group at the last repaint (or, past a round-99
// entry, the first painted group of another round). Starts zeroed and is never reset.
struct GrupoEnCurso {
    qint16 iTicks = 0;   // ticks since the last refresh; 0 only until the first refresh
    QString sClaveGrupo; // key of the group shown first at the last repaint
    qint16 iCateg = 0;
    qint16 iFase = 0;
    qint16 iRepesca = 0;
    QTime dHora{0, 0}; // scheduled time, uncorrected
};

// The board window: a borderless window of fixed layout holding, front to back, the message
// screen, the header strip, the bottom bar and the two ticker surfaces over its own picture.
class FrmTarvelo : public QWidget {
    Q_OBJECT

public:
    FrmTarvelo(Database& dbCompeticion, Config& cfg, MessageBoxes& boxes, Clock& clock,
               QWidget* parent = nullptr);

    // The start-up sequence: opens the database, reads the board settings, puts up the welcome
    // message, starts the timer, sizes the ticker surfaces and deletes the log. Runs before the
    // window is shown; a failure (other than in the welcome text) reaches the caller, which ends
    // the program without showing the window.
    void Arrancar();

    // The welcome text: `msg_bienvenida`, or when that is empty the description of the
    // competition. A failure is reported and gives the empty text.
    QString sMsgPresentacion();

    // One tick of the board timer: the clock, the mode, then a scroll step or a refresh of the
    // list. Also run directly by the keys "a" and "c". A tick that arrives while another is
    // still running (from a box it opened, or while "m" lets events run) returns at once.
    void tick();

    // The operator's command bound to the character code of a key; other codes do nothing.
    void runKeyCommand(qint16 keyAscii);

    // The window system the board uses; a test gives one that records instead of waiting.
    void setWindowSystem(WindowSystem& windowSystem) { m_windowSystem = &windowSystem; }

    const VariablesTablero& variables() const { return m_vars; }
    const GrupoEnCurso& grupoEnCurso() const { return m_grupoEnCurso; }
    // The text of the last query the board built; error reports show it.
    const QString& sSQL() const { return m_sSQL; }

    PictureSurface& pbMsg() { return *m_pbMsg; }
    QLabel& lblMsg() { return *m_lblMsg; }
    PictureSurface& PicProxGrupos() { return *m_picProxGrupos; }
    QLabel& Label1() { return *m_label1; }
    PictureSurface& frmHora() { return *m_frmHora; }
    BannerLabel& lblRetraso() { return *m_lblRetraso; }
    QLabel& lblHora() { return *m_lblHora; }
    TickerSurface& PicGrupos() { return *m_picGrupos; }
    TickerSurface& picGrupos1() { return *m_picGrupos1; }
    BoardTimer& tmrControlTarvelo() { return *m_tmrControlTarvelo; }

    // The pointer on the message screen: a press remembers where the window was grabbed, a move
    // drags the window by the pointer's way from there, a release ends the drag.
    void pbMsg_MouseDown(QPointF position);
    void pbMsg_MouseMove(QPointF position);
    void pbMsg_MouseUp();
    // A double-click gives the window its first size, 800 x 600, with the bottom bar on its
    // lower edge.
    void pbMsg_DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void scrollStep();
    void PintarGrupos(Recordset& rs);
    QString claveGrupo(const Recordset& rs);
    void showMessage(const QString& text);
    void modeSwitch();

    Database& m_db;
    Config& m_cfg;
    MessageBoxes& m_boxes;
    Clock& m_clock; // the refresh cycle's time of day
    VariablesTablero m_vars;
    QString m_sSQL;
    QImage m_background;

    // Created back to front: each is stacked over those made before it.
    TickerSurface* m_picGrupos1 = nullptr;
    TickerSurface* m_picGrupos = nullptr;
    PictureSurface* m_frmHora = nullptr;
    BannerLabel* m_lblRetraso = nullptr;
    QLabel* m_lblHora = nullptr;
    PictureSurface* m_picProxGrupos = nullptr;
    QLabel* m_label1 = nullptr;
    PictureSurface* m_pbMsg = nullptr;
    QLabel* m_lblMsg = nullptr;
    BoardTimer* m_tmrControlTarvelo = nullptr;

    GrupoEnCurso m_grupoEnCurso;
    std::unique_ptr<DelayComputation> m_delay; // made once the banner label exists
    QtWindowSystem m_qtWindowSystem;
    WindowSystem* m_windowSystem = &m_qtWindowSystem;
    bool m_ticking = false;
    bool m_closing = false;
};

} // namespace tarvelo
