// The contrast conversion: two opaque colours written in hexadecimal or rgb()
// notation, their WCAG 2 relative luminance, contrast ratio and the AA and AAA
// levels for normal and large text. Colours with an alpha channel and other
// colour functions are refused, quoting the first refused token.
#include "assist/compare_convert/converter.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include <unicode/regex.h>

#include "assist/compare_convert/conversion_text.h"

namespace tarnix::assist {
namespace {

using Colour = AssistConverter::ContrastColour;
using conversion::fixed;
using conversion::fromIcu;

// Group 1 is a hex colour; groups 2 and 3 are a function name and its arguments up to the first
// closing bracket. The word boundary after the digits means that a run of nine hex digits does not
// match at all, rather than matching in part. The pattern is compiled on first use and owned by
// the static, so callers must not delete it.
const icu::RegexPattern* colourPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString(u"(?i)(#[0-9a-f]{3,8}\\b)|\\b(rgba?|hsla?)\\(([^)]*)\\)"), 0, parse,
            status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

// "%02X".
QString hexByte(int value) {
    // Padding keeps every channel two digits wide: 10 becomes "0A". Without it the joined colour
    // would be too short.
    return QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

// Pieces cut at commas and white space, empty ones dropped.
QStringList pieces(const QString& args) {
    QStringList out;
    QString piece;
    for (const QChar c : args) {
        if (c == u',' || c.isSpace()) {
            // A comma followed by a space would give an empty piece between them, so "0, 0, 0"
            // yields three pieces only because empty ones are skipped.
            if (!piece.isEmpty()) out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no separator after it and is still waiting here.
    if (!piece.isEmpty()) out.push_back(piece);
    return out;
}

// A whole piece read as a number; nothing when anything is left over.
std::optional<double> number(const QString& piece) {
    std::string text = piece.toStdString();
    // from_chars accepts a minus sign but no plus, so one leading plus is removed. A lone "+" is
    // left and fails below.
    if (text.size() > 1 && text[0] == '+') text.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses leftovers such as "12px". The finite check is needed because
    // from_chars also reads "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Undoes the sRGB transfer curve for a channel from 0 to 1, with a straight segment near black and
// a power curve above it. The grey #777777 has channels of 119 / 255, about 0.467, which become
// about 0.184.
double linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Black and white can miss 0 and 1 by a rounding error, so values that close are written as whole
// numbers.
QString luminanceText(double l) {
    if (std::fabs(l) < 1e-9) return QStringLiteral("0");
    if (std::fabs(l - 1) < 1e-9) return QStringLiteral("1");
    return fixed(l, 4);
}

}  // namespace

// Expects exactly six digits without the "#"; three-digit colours are doubled by the caller. The
// token stays as written, while hex is the uniform upper-case form used in the output.
std::optional<AssistConverter::ContrastColour> AssistConverter::colour(const QString& token,
                                                                       QStringView hex6) {
    if (hex6.size() != 6) return std::nullopt;
    const auto channel = [&](qsizetype at) -> std::optional<double> {
        bool ok = false;
        const int v = hex6.mid(at, 2).toInt(&ok, 16);
        if (!ok) return std::nullopt;
        return v / 255.0;
    };
    const auto r = channel(0), g = channel(2), b = channel(4);
    if (!r || !g || !b) return std::nullopt;
    return ContrastColour{token, u'#' + hex6.toString().toUpper(), *r, *g, *b};
}

std::optional<AssistConverter::ContrastColour> AssistConverter::rgbColour(const QString& token,
                                                                          const QString& args) {
    const QStringList parts = pieces(args);
    if (parts.size() != 3) return std::nullopt;
    int percents = 0;
    for (const QString& p : parts) percents += p.endsWith(u'%') ? 1 : 0;
    // A percent sign may stand only once and at the end of a piece, so "5%5" and "5%%" are
    // refused.
    for (const QString& p : parts)
        if (p.count(u'%') > (p.endsWith(u'%') ? 1 : 0)) return std::nullopt;
    // Percentages and plain numbers cannot be mixed: all three channels use one or the other.
    if (percents != 0 && percents != 3) return std::nullopt;
    double channels[3];
    for (int k = 0; k < 3; ++k) {
        const QString p = percents ? parts[k].chopped(1) : parts[k];
        const std::optional<double> v = number(p);
        const double top = percents ? 100 : 255;
        // Values out of range are refused, not clamped, so 256 or 101% gives no colour.
        if (!v || *v < 0 || *v > top) return std::nullopt;
        channels[k] = *v / top;
    }
    QString hex = QStringLiteral("#");
    // Rounding affects only the displayed hex. A channel of 50% is shown as 80, from 127.5 rounded
    // to 128, but stays 0.5 for the luminance.
    for (const double c : channels) hex += hexByte(int(std::round(c * 255)));
    return ContrastColour{token, hex, channels[0], channels[1], channels[2]};
}

// The weights add up to 1, so black gives 0, white gives 1 and a grey gives its own linear value.
double AssistConverter::relativeLuminance(const ContrastColour& c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

AssistConverter::ContrastScan AssistConverter::contrastColours(const QString& text) {
    ContrastScan scan;
    const icu::RegexPattern* pattern = colourPattern();
    if (!pattern) return scan;
    // This constructor refers to the characters of the text without copying them, so the text must
    // outlive the matcher. Both sides count UTF-16 units, which lets match positions be used
    // directly on the QString.
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                    int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(source, status));
    if (U_FAILURE(status)) return scan;
    // Keeps the message of the first refusal only. The scan goes on afterwards, so the later
    // matches and the text between them are still collected.
    const auto refuse = [&](const QString& message) {
        if (!scan.rejected) scan.firstProblem = message;
        scan.rejected = true;
    };
    QString outside;
    qsizetype last = 0;
    bool any = false;
    while (m->find(status) && U_SUCCESS(status)) {
        any = true;
        const qsizetype start = m->start(status), end = m->end(status);
        outside += QStringView(text).mid(last, start - last);
        last = end;
        const QString token = fromIcu(m->group(0, status));
        // ICU reports -1 for a group that took no part in the match, which tells a hex colour from
        // a function.
        if (m->start(1, status) >= 0) {
            const QString digits = token.mid(1);
            switch (digits.size()) {
                case 6:
                    if (auto c = colour(token, digits)) scan.colours.push_back(*c);
                    break;
                case 3: {
                    QString six;
                    // Each digit is doubled, so "abc" becomes "aabbcc".
                    for (const QChar d : digits) six += QString(2, d);
                    if (auto c = colour(token, six)) scan.colours.push_back(*c);
                    break;
                }
                case 4:
                case 8:
                    refuse(u"“"_qs + token +
                           u"” has an alpha channel. Contrast here is for opaque colours only "
                           u"(#RGB, #RRGGBB or rgb())."_qs);
                    break;
                // The pattern allows three to eight digits, so five and seven end up here.
                default:
                    refuse(u"“"_qs + token +
                           u"” is not an opaque colour. Use #RGB, #RRGGBB or rgb()."_qs);
            }
            continue;
        }
        const QString name = fromIcu(m->group(2, status)).toLower();
        const QString args = fromIcu(m->group(3, status));
        // rgba() and the hsl() forms are refused by name, even when their alpha would be opaque.
        if (name != u"rgb"_qs) {
            refuse(u"“"_qs + token +
                   u"” is not an opaque colour. Use #RGB, #RRGGBB or rgb() (no alpha)."_qs);
        } else if (args.contains(u'/') || pieces(args).size() != 3) {
            refuse(
                u"“"_qs + token +
                u"” is not an opaque rgb() colour. Write three channels, as in rgb(0, 0, 0)."_qs);
        } else if (auto c = rgbColour(token, args)) {
            scan.colours.push_back(*c);
        } else {
            // There are three channels here, but one is not a number, is out of range, or mixes
            // percentages with plain values.
            refuse(u"“"_qs + token +
                   u"” is not an opaque rgb() colour. Channels are 0–255 or 0%–100%."_qs);
        }
    }
    outside += QStringView(text).mid(last);
    // The length is set only when colours and white space make up the whole text. Refused colours
    // count as colours for this, since any is set before a token is judged.
    if (any && std::all_of(outside.begin(), outside.end(), [](QChar c) { return c.isSpace(); }))
        scan.colourOnlyLength = text.size();
    return scan;
}

AssistConversionResult AssistConverter::contrast(const QString& text) {
    const ContrastScan scan = contrastColours(text);
    AssistConversionResult r;
    // Refusals are tested before the count, so two good colours beside a refused one still end
    // with the refusal. Each early return leaves the output empty and puts the reason in the
    // summary.
    if (scan.rejected) {
        r.summary = scan.firstProblem.value_or(QString());
        return r;
    }
    if (scan.colours.empty()) {
        r.summary =
            QStringLiteral("No colours found. Write two opaque colours: #RGB, #RRGGBB or rgb().");
        return r;
    }
    if (scan.colours.size() == 1) {
        r.summary =
            QStringLiteral("Contrast needs two colours (#RGB, #RRGGBB or rgb()). One was found.");
        return r;
    }
    // Repeated colours are not merged: "#fff #fff" counts as two and gives 1:1, while a third
    // mention is too many.
    if (scan.colours.size() > 2) {
        r.summary = u"Contrast compares two colours; "_qs + QString::number(scan.colours.size()) +
                    u" were found."_qs;
        return r;
    }
    const ContrastColour& first = scan.colours[0];
    const ContrastColour& second = scan.colours[1];
    const double l1 = relativeLuminance(first), l2 = relativeLuminance(second);
    // The lighter colour goes on top, so the order in the text does not change the ratio. Black
    // and white give 1.05 / 0.05 = 21, and #777777 on white gives 1.05 / 0.234, about 4.48.
    const double ratio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
    // A ratio within a millionth of a whole number is shown without decimals, as in "21:1".
    const double nearest = std::round(ratio);
    const QString ratioText = std::fabs(ratio - nearest) < 1e-6
                                  ? QString::number(qint64(nearest)) + u":1"_qs
                                  : fixed(ratio, 2) + u":1"_qs;
    // Levels are judged on the unrounded ratio, with a tiny allowance for arithmetic error at the
    // threshold. About 4.48 passes 3 but fails 4.5, and a ratio of 4.496 fails too, although it
    // rounds to 4.50.
    const auto word = [&](double threshold) {
        return ratio + 1e-9 >= threshold ? QStringLiteral("pass") : QStringLiteral("fail");
    };
    const QString pair = first.hex + u" on "_qs + second.hex;
    r.output =
        QStringList{
            pair,
            u"Relative luminance (WCAG): "_qs + luminanceText(l1) + u" and "_qs + luminanceText(l2),
            u"Contrast ratio: "_qs + ratioText,
            u"Normal text: AA "_qs + word(4.5) + u" (4.5:1), AAA "_qs + word(7) + u" (7:1)"_qs,
            u"Large text: AA "_qs + word(3) + u" (3:1), AAA "_qs + word(4.5) + u" (4.5:1)"_qs,
            u"This is not an accessibility audit."_qs}
            .join(u'\n');
    r.summary = u"Contrast ratio "_qs + ratioText + u" ("_qs + pair +
                u"). This is not an accessibility audit."_qs;
    r.notes = {QStringLiteral(
        "WCAG 2 relative luminance and contrast ratio for opaque sRGB. Normal text uses 4.5:1 "
        "(AA) and 7:1 (AAA); large text uses 3:1 (AA) and 4.5:1 (AAA).")};
    return r;
}

}  // namespace tarnix::assist
