#pragma once

#include "data/config.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvelo {

// The banner that tells the hall how far the competition runs from its official schedule. The
// board's label implements it; this subsystem only ever sets its caption.
class DelayBanner {
public:
    virtual ~DelayBanner() = default;
    virtual void setCaption(const QString& caption) = 0;
};

// Keeps every caption set, for tests.
class RecordingDelayBanner : public DelayBanner {
public:
    void setCaption(const QString& caption) override { m_captions.append(caption); }
    const QStringList& captions() const { return m_captions; }

private:
    QStringList m_captions;
};

// The caption for a delay in minutes: the on-time text for 0, "Retraso de N' ..." when behind,
// "Adelanto de N' ..." when ahead. -32768 has no 16-bit absolute value: an overflow failure.
QString captionFor(qint16 iRetraso);

// The delay a caption of captionFor says, for the views that word the banner in another language
// (the web pages): the number back from the board's own text, so that it is always the one the
// banner shows at that moment. Nothing for any other text.
std::optional<qint16> delayOfCaption(const QString& caption);

// Reads the stored delay (`dif_hora`, rounded to a 16-bit whole number, half to even), sets the
// banner's caption and returns the delay. A failure (a database error, a value out of range)
// reaches the caller before the caption changes.
qint16 ComprobarRetraso(Config& cfg, DelayBanner& banner);

} // namespace tarvelo
