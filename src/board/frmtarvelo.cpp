#include "board/frmtarvelo.h"

#include "board/boardfonts.h"
#include "data/values.h"
#include "diag/errorreport.h"
#include "diag/querylog.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {

namespace {

QImage picture(const char* name) {
    return QImage(QStringLiteral(":/") + QString::fromLatin1(name));
}

struct LabelLook {
    QFont font;
    QColor text;
    Qt::Alignment alignment;
    QColor opaqueBack; // invalid: transparent background
};

QLabel* placeLabel(QLabel* label, const QString& name, const QRect& geometry,
                   const QString& caption, const LabelLook& look) {
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setText(caption);
    label->setTextFormat(Qt::PlainText);
    label->setFont(look.font);
    label->setAlignment(look.alignment | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, look.text);
    if (look.opaqueBack.isValid())
        palette.setColor(QPalette::Window, look.opaqueBack);
    label->setPalette(palette);
    label->setAutoFillBackground(look.opaqueBack.isValid());
    return label;
}

template <typename Surface>
Surface* placeSurface(Surface* surface, const QRect& geometry, const QImage& image,
                      const QColor& back, bool thinBorder) {
    surface->setGeometry(geometry);
    surface->setPicture(image);
    surface->setBackColor(back);
    surface->setThinBorder(thinBorder);
    surface->setFocusPolicy(Qt::StrongFocus);
    return surface;
}

// A pointer coordinate as a whole pixel, a half going to the even neighbour.
qint16 wholePixel(double coordinate) {
    const double rounded = std::nearbyint(coordinate);
    return static_cast<qint16>(std::clamp(rounded, double(std::numeric_limits<qint16>::min()),
                                          double(std::numeric_limits<qint16>::max())));
}

} // namespace

FrmTarvelo::FrmTarvelo(Database& dbCompeticion, Config& cfg, MessageBoxes& boxes, Clock& clock,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_db(dbCompeticion), m_cfg(cfg),
      m_boxes(boxes), m_clock(clock) {
    registerBoardFonts();
    buildLayout();
}

void FrmTarvelo::buildLayout() {
    setObjectName(QStringLiteral("frmTarvelo"));
    setWindowTitle(QStringLiteral("Tarvelo de la competición"));
    setWindowIcon(QIcon(QPixmap::fromImage(picture("icono.gif"))));
    setGeometry(0, 0, 803, 603);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Converted once: an indexed GIF would be converted again at every repaint.
    m_background = picture("fondo.gif").convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const QPalette system = palette();
    const QColor windowText = system.color(QPalette::WindowText);
    const QImage groups = picture("grupos.gif");

    m_picGrupos1 =
        placeSurface(new TickerSurface(QStringLiteral("picGrupos1"), this), QRect(0, 90, 802, 415),
                     groups, system.color(QPalette::Button), false);
    m_picGrupos = placeSurface(new TickerSurface(QStringLiteral("PicGrupos"), this),
                               QRect(0, 57, 802, 357), groups, QColor(224, 224, 224), false);
    for (TickerSurface* surface : {m_picGrupos1, m_picGrupos}) {
        surface->setFont(impactFont(15.75));
        surface->setForeColor(valueFromColor(windowText));
    }

    m_frmHora =
        placeSurface(new PictureSurface(QStringLiteral("frmHora"), this), QRect(-2, 504, 839, 79),
                     picture("barra.gif"), system.color(QPalette::Button), true);
    m_lblRetraso = new BannerLabel(m_frmHora);
    placeLabel(m_lblRetraso, QStringLiteral("lblRetraso"), QRect(252, 0, 549, 73),
               QStringLiteral("Se está cumpliendo el tarvelo oficial"),
               {arialFont(24, true), QColor(0, 0, 128), Qt::AlignHCenter, QColor()});
    m_lblHora = placeLabel(new BoardLabel(m_frmHora), QStringLiteral("lblHora"),
                           QRect(4, -14, 245, 109), QStringLiteral("21:45"),
                           {arialFont(69.75, true), system.color(QPalette::ButtonText),
                            Qt::AlignHCenter, QColor(255, 255, 192)});

    m_picProxGrupos = placeSurface(new PictureSurface(QStringLiteral("PicProxGrupos"), this),
                                   QRect(-2, -4, 827, 61), picture("cabecera.gif"),
                                   system.color(QPalette::Window), true);
    m_label1 = placeLabel(new BoardLabel(m_picProxGrupos), QStringLiteral("Label1"),
                          QRect(4, -4, 798, 67), QStringLiteral("Tarvelo Corregido - Prox.Grupos"),
                          {arialFont(38.25, true), windowText, Qt::AlignLeft, QColor()});

    m_pbMsg =
        placeSurface(new PictureSurface(QStringLiteral("pbMsg"), this), QRect(-2, -4, 806, 605),
                     picture("mensaje.gif"), system.color(QPalette::Button), true);
    m_lblMsg = placeLabel(new BoardLabel(m_pbMsg), QStringLiteral("lblMsg"),
                          QRect(8, 123, 785, 403), QStringLiteral("Trofeos"),
                          {arialFont(90, false), QColor(0, 0, 0), Qt::AlignHCenter, QColor()});
    m_lblMsg->setVisible(false);

    // Keyboard focus: the message screen first, then the ticker surfaces, the header strip and
    // the bottom bar.
    setTabOrder(m_pbMsg, m_picGrupos1);
    setTabOrder(m_picGrupos1, m_picGrupos);
    setTabOrder(m_picGrupos, m_picProxGrupos);
    setTabOrder(m_picProxGrupos, m_frmHora);
    m_pbMsg->setFocus();

    // Only the message screen handles the pointer.
    connect(m_pbMsg, &PictureSurface::pointerPressed, this, &FrmTarvelo::pbMsg_MouseDown);
    connect(m_pbMsg, &PictureSurface::pointerMoved, this, &FrmTarvelo::pbMsg_MouseMove);
    connect(m_pbMsg, &PictureSurface::pointerReleased, this, &FrmTarvelo::pbMsg_MouseUp);
    connect(m_pbMsg, &PictureSurface::doubleClicked, this, &FrmTarvelo::pbMsg_DblClick);

    m_tmrControlTarvelo = new BoardTimer(QStringLiteral("tmrControlTarvelo"), this);
    m_tmrControlTarvelo->setInterval(20);
    m_tmrControlTarvelo->setEnabled(false);
    connect(m_tmrControlTarvelo, &BoardTimer::tick, this, &FrmTarvelo::tick);

    m_delay = std::make_unique<DelayComputation>(m_db, m_cfg, m_clock, *m_lblRetraso);

    // Keys typed on the message screen and the ticker surfaces reach the command handler; the
    // header strip and the bottom bar pass none on (not even to the window).
    for (QWidget* surface : std::initializer_list<QWidget*>{m_pbMsg, m_picGrupos, m_picGrupos1,
                                                            m_picProxGrupos, m_frmHora})
        surface->installEventFilter(this);
}

void FrmTarvelo::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The background colour is the system's title-bar text colour.
    painter.fillRect(event->rect(), palette().color(QPalette::HighlightedText));
    painter.drawImage(event->rect().topLeft(), m_background, event->rect());
}

void FrmTarvelo::Arrancar() {
    m_db.AbrirBaseDatos(false, m_boxes);
    m_vars.sControlTarvelo = m_cfg.text(QStringLiteral("Control_tarvelo"));
    m_tmrControlTarvelo->setEnabled(values::isExactly(m_vars.sControlTarvelo, u"Auto"));

    m_lblMsg->setVisible(true);
    m_pbMsg->setVisible(true);
    m_lblMsg->setText(sMsgPresentacion());

    m_vars.iNumGrupos = m_cfg.whole16(QStringLiteral("num_grupos_letrero"));
    m_vars.iRetrasoLetrero = m_cfg.whole16(QStringLiteral("retraso_letrero"));
    m_vars.iAvanceLetrero = m_cfg.whole16(QStringLiteral("avance_letrero"));
    m_vars.iLineasLetrero = m_cfg.whole16(QStringLiteral("lineas_letrero"));
    m_vars.iTamFuente = m_cfg.whole16(QStringLiteral("tam_fuente_letrero"));
    m_vars.bAvanzarGrupo = m_cfg.isExactly(QStringLiteral("avanzar_grupo"), u"S");

    m_tmrControlTarvelo->setEnabled(false);
    m_tmrControlTarvelo->setInterval(m_cfg.whole32(QStringLiteral("intervalo_letrero")));
    m_tmrControlTarvelo->setEnabled(true);

    m_vars.bRefrescar = false;
    m_vars.lContadorProxGrupos = m_cfg.whole32(QStringLiteral("contador_prox_grupos"));

    // A size of 0 or less names no font: the surfaces keep the size they have.
    if (m_vars.iTamFuente > 0) {
        for (TickerSurface* surface : {m_picGrupos, m_picGrupos1}) {
            QFont font = surface->font();
            font.setPointSizeF(m_vars.iTamFuente);
            surface->setFont(font);
        }
    }
    // A negative line count gives surfaces of no height.
    const int height =
        std::max(0, static_cast<int>(m_picGrupos->textHeight(QStringLiteral("Prueba"))) *
                        static_cast<int>(m_vars.iLineasLetrero));
    m_picGrupos->resize(m_picGrupos->width(), height);
    m_picGrupos1->resize(m_picGrupos1->width(), m_picGrupos->height());
    m_picGrupos1->move(m_picGrupos1->x(), m_picGrupos->y() + m_picGrupos->height());

    deleteLog();
}

void FrmTarvelo::pbMsg_MouseDown(QPointF position) {
    m_vars.iXRaton = wholePixel(position.x());
    m_vars.iYRaton = wholePixel(position.y());
}

void FrmTarvelo::pbMsg_MouseMove(QPointF position) {
    if (m_vars.iXRaton == 0)
        return;
    // Down first, then right: the grabbed point stays under the pointer.
    move(x(), y() + wholePixel(position.y() - m_vars.iYRaton));
    move(x() + wholePixel(position.x() - m_vars.iXRaton), y());
}

void FrmTarvelo::pbMsg_MouseUp() {
    m_vars.iXRaton = 0;
    m_vars.iYRaton = 0;
}

void FrmTarvelo::pbMsg_DblClick() {
    resize(width(), 600);
    resize(800, height());
    m_frmHora->move(m_frmHora->x(), height() - m_frmHora->height());
}

QString FrmTarvelo::sMsgPresentacion() {
    try {
        QString text = m_cfg.text(QStringLiteral("msg_bienvenida"));
        if (text.isEmpty()) {
            const QString code = m_cfg.text(QStringLiteral("tarvelo_codcompeticion"));
            m_sSQL = QStringLiteral("SELECT descripcion FROM competiciones WHERE codigo = ") + code;
            // Only a plain whole number is spliced into an SQL text; anything else is a type
            // mismatch, as the database would find it.
            if (!values::isPlainWholeNumber(code))
                throw ownFailure(FailureNumber::TypeMismatch,
                                 QStringLiteral("No coinciden los tipos"));
            const Recordset rs = m_db.openRecordset(m_sSQL);
            if (!rs.eof()) {
                const QVariant& descripcion = rs.field(0);
                if (descripcion.isNull())
                    throw ownFailure(FailureNumber::InvalidUseOfNull,
                                     QStringLiteral("Uso no válido de Null"));
                text = descripcion.toString();
            }
        }
        return text;
    } catch (const Failure& failure) {
        MostrarError(QLatin1Char('.') + m_sSQL + QStringLiteral(".Presentacion."), failure,
                     m_boxes);
        return {};
    }
}

} // namespace tarvelo
