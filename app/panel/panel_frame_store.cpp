/*
 * Turns the panel's frame and split fraction into settings values and back. Loading distrusts what
 * it finds: a missing, unreadable or out-of-range value becomes nullopt for the frame and the
 * default for the fraction, so callers need no checks of their own.
 */
#include "panel/panel_frame_store.h"

#include <QRegularExpression>
#include <QSettings>

#include "panel/panel_geometry.h"

namespace tarnix::panel::PanelFrameStore {

namespace {

bool bigEnough(const QRectF& rect) { return rect.width() >= 100 && rect.height() >= 100; }

}  // namespace

QString rectToString(const QRectF& rect) {
    // 17 significant digits bring a double back exactly, and 'g' still writes 1140 as plain
    // "1140".
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x(), 0, 'g', 17)
        .arg(rect.y(), 0, 'g', 17)
        .arg(rect.width(), 0, 'g', 17)
        .arg(rect.height(), 0, 'g', 17);
}

QRectF rectFromString(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*\{\s*([-+0-9.eE]+)\s*,)"
                       R"(\s*([-+0-9.eE]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // The pattern checks only the characters, so text such as "1e" or "--" gets this far and
        // is refused here. Group 0 is the whole match, hence i + 1.
        v[i] = m.captured(i + 1).toDouble(&ok);
        if (!ok) return {};
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

std::optional<QRectF> loadFrame(const QSettings& defaults) {
    const QVariant value = defaults.value(QString::fromLatin1(kPanelFrameKey));
    if (!value.isValid()) return std::nullopt;
    const QRectF rect = rectFromString(value.toString());
    // Unreadable text came back as a zero rectangle and is dropped here too.
    if (!bigEnough(rect)) return std::nullopt;
    return rect;
}

void saveFrame(const QRectF& rect, QSettings& defaults) {
    if (bigEnough(rect)) defaults.setValue(QString::fromLatin1(kPanelFrameKey), rectToString(rect));
}

double loadFraction(const QSettings& defaults) {
    const QVariant value = defaults.value(QString::fromLatin1(kPanelSplitKey));
    if (!value.isValid()) return kDefaultSplitFraction;
    bool ok = false;
    const double fraction = value.toDouble(&ok);
    // Both bounds are exclusive, and a NaN fails the comparisons, so it also gives the default.
    return ok && fraction > 0.05 && fraction < 0.95 ? fraction : kDefaultSplitFraction;
}

void saveFraction(double fraction, QSettings& defaults) {
    // Stored unchecked; the range is applied on loading.
    defaults.setValue(QString::fromLatin1(kPanelSplitKey), fraction);
}

}  // namespace tarnix::panel::PanelFrameStore
