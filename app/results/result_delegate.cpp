/*
 * Turns one model row into pixels, asking the model for its content and the icon cache for its
 * image at paint time. For a file hit, hitCellText first settles the strings, badges and match
 * ranges, and paintHit then measures, elides and draws them. Shaped lines are kept in lines_ by
 * role, text and ranges, so repeated paints reuse their glyphs. The style and that cache belong
 * together: style() rebuilds the one and empties the other when the appearance changes. A pointer
 * from line() therefore has to be used before the next call of line() or a change of style.
 */
#include "results/result_delegate.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <QAbstractItemView>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "results/icon_cache.h"
#include "style/glass.h"
#include "style/visible_text.h"

namespace tarnix::panel {

using engine_client::kFlagOffline;
using engine_client::kHitAcronym;
using engine_client::kHitActiveProject;
using engine_client::kHitContent;
using engine_client::kHitDeleted;
using engine_client::kHitRecent;

namespace {

// Bits of a hit's flags, not of its hitFlags; the two words reuse the same values for different
// things.
constexpr std::uint32_t kFlagHidden = 0x01;
constexpr std::uint32_t kFlagCloud = 0x02;
constexpr std::uint32_t kKindPackage = 4;
// Text starts 10 past the icon, which takes 16 to 44. wrapsSubtitle subtracts this and kTrailing
// from the row width, so the measuring and the painting of a row share both values.
constexpr qreal kTextLeading = 54;
constexpr qreal kIconLeading = 16;
constexpr qreal kIconEdge = 28;
constexpr qreal kTrailing = 18;
const QChar kEllipsis(0x2026);

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The rounded background every selectable row paints for hover and selection.
void paintRowFill(QPainter* p, const QRect& r, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r).adjusted(8, 1, -8, -1), 8, 8);
    p->fillPath(path, fill);
}

void fillCapsule(QPainter* p, const QRectF& r, qreal radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p->fillPath(path, fill);
}

}  // namespace

// One line laid out with its ranges in the match font, kept as positioned
// glyphs: drawing it again shapes nothing.
class RunsLayout {
  public:
    // Shapes the text once and keeps only glyphs and size; the QTextLayout ends with the
    // constructor. The match colour is fixed here, while the plain colour is given at each draw,
    // so one cached line can serve a live and a deleted hit.
    RunsLayout(const ElidedRuns& runs, const QFont& font, const QFont& matchFont,
               const QColor& matchColor)
        : matchColor_(matchColor) {
        QTextLayout layout(runs.text, font);
        std::vector<TextRange> ranges = runs.ranges;
        // The walk below moves forward only, so it needs the ranges by start.
        std::sort(ranges.begin(), ranges.end(),
                  [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
        if (!ranges.empty()) {
            QList<QTextLayout::FormatRange> formats;
            QTextCharFormat f;
            f.setFont(matchFont);
            for (const auto& r : ranges)
                formats.push_back({static_cast<int>(r.location), static_cast<int>(r.length), f});
            layout.setFormats(formats);
        }
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // A width no text reaches keeps everything on the one line created. With a real width the
        // text could wrap, and what follows the first line would be lost.
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout.endLayout();
        width_ = line.naturalTextWidth();
        height_ = line.height();
        // Plain and emphasised stretches in text order; overlapping ranges
        // emphasise their union.
        const auto add = [&](qsizetype from, qsizetype to, bool match) {
            if (to <= from) return;
            for (const QGlyphRun& g :
                 layout.glyphRuns(static_cast<int>(from), static_cast<int>(to - from))) {
                glyphs_.push_back({g, match});
            }
        };
        qsizetype at = 0;
        // `at` is the end of what has been added so far. Ranges 0 to 4 and 2 to 6 give matched
        // glyphs for 0 to 4 and then 4 to 6, so the shared part is not drawn twice. A range inside
        // an earlier one adds nothing, and `at` does not move back.
        for (const auto& r : ranges) {
            const qsizetype from = std::max(at, r.location);
            add(at, from, false);
            add(from, r.end(), true);
            at = std::max(at, r.end());
        }
        add(at, runs.text.size(), false);
    }
    qreal width() const { return width_; }
    // Draws the line at `left`, vertically centred on `centreY`.
    void draw(QPainter* p, qreal left, qreal centreY, const QColor& color) const {
        const QPointF origin(left, centreY - height_ / 2);
        for (const auto& [run, match] : glyphs_) {
            p->setPen(match ? matchColor_ : color);
            p->drawGlyphRun(origin, run);
        }
    }

  private:
    std::vector<std::pair<QGlyphRun, bool>> glyphs_;
    QColor matchColor_;
    qreal width_ = 0;
    qreal height_ = 0;
};

namespace {

// The width a line needs in the match font over its ranges; matched
// characters are bolder, so the line is elided with that much slack.
qreal extraMatchWidth(const QString& text, const std::vector<TextRange>& ranges, const QFont& font,
                      const QFont& matchFont) {
    const QFontMetricsF base(font);
    const QFontMetricsF bold(matchFont);
    qreal extra = 0;
    for (const auto& r : ranges) {
        const QString part = text.mid(r.location, r.length);
        // Only the difference between the two fonts counts: a match 24 wide in the base font and
        // 26 in the match font asks for 2 of slack. Overlapping ranges are counted separately.
        extra += bold.horizontalAdvance(part) - base.horizontalAdvance(part);
    }
    // A match font that runs narrower must not widen the room for the text.
    return std::max<qreal>(0, extra);
}

qreal textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

// Elides the text and carries the ranges over to the shortened string. It compares the result with
// the original to learn how many characters survive at the head and at the tail, then maps both
// ends of each range. A text that fits comes back with its ranges untouched.
ElidedRuns elideRuns(const QString& text, const std::vector<TextRange>& ranges,
                     Qt::TextElideMode mode, const QFontMetricsF& metrics, qreal width) {
    const QString elided = metrics.elidedText(text, mode, width);
    if (elided == text) return {text, ranges};
    const qsizetype cut = elided.indexOf(kEllipsis);
    // Without the ellipsis character there is no cut to map positions around, so the emphasis is
    // dropped and the text alone is kept.
    if (cut < 0) return {elided, {}};
    const qsizetype n = text.size();
    const qsizetype keptHead = cut;
    const qsizetype keptTail = elided.size() - cut - 1;
    // The mapping holds only if both sides of the ellipsis are literal pieces of the text. If the
    // text has an ellipsis of its own before the cut, indexOf finds that one, the tail does not
    // match, and the line goes unemphasised rather than marking other letters.
    if (!text.startsWith(QStringView(elided).left(keptHead)) ||
        !text.endsWith(QStringView(elided).right(keptTail))) {
        return {elided, {}};
    }
    const qsizetype tailFrom = n - keptTail;
    // Example for both maps: "abcdefghij" shown as "abc…hij" has keptHead 3 and tailFrom 7. A
    // start at 8 becomes 8 - 7 + 3 + 1 = 5, the "i". A start in the hidden part moves on to the
    // first character after the ellipsis.
    const auto mapStart = [&](qsizetype at) {
        if (at < keptHead) return at;
        if (at >= tailFrom) return at - tailFrom + keptHead + 1;
        return keptHead + 1;
    };
    // An end is exclusive, so one equal to keptHead still belongs to the head. An end in the
    // hidden part is pulled back to the ellipsis: 1 to 5 in the example becomes 1 to 3, "bc".
    const auto mapEnd = [&](qsizetype at) {
        if (at <= keptHead) return at;
        if (at >= tailFrom) return at - tailFrom + keptHead + 1;
        return keptHead;
    };
    ElidedRuns out{elided, {}};
    for (const auto& r : ranges) {
        const qsizetype s = mapStart(r.location);
        const qsizetype e = mapEnd(r.end());
        // A range wholly inside the hidden part gets its start after its end, 4 and 3 in the
        // example, and drops out here.
        if (s < e) out.ranges.push_back({s, e - s});
    }
    return out;
}

std::vector<engine_client::Span> folderSpans(const Hit& hit, const QString& folder) {
    std::vector<engine_client::Span> out;
    const qsizetype slash = folder.lastIndexOf(u'/');
    const qsizetype lastComponent = slash < 0 ? folder.size() : folder.size() - slash - 1;
    // The units in front of the folder's own name: for "/home/ann/Projects" 18 - 8 = 10. A folder
    // without a slash is all name and shifts by 0.
    const qsizetype shift = folder.size() - lastComponent;
    for (auto s : hit.spans) {
        if (s.field == 2) {
            out.push_back(s);
        } else if (s.field == 1) {
            if (shift >= 0) {
                // The span start is 16 bits wide, so a sum past 65535 is pinned there instead of
                // wrapping round to the front of the path.
                s.start = static_cast<std::uint16_t>(std::min<qsizetype>(
                    s.start + shift, std::numeric_limits<std::uint16_t>::max()));
            }
            // Relabelled as a path span, so that hitCellText can fetch both kinds with one
            // matchRanges call for field 2.
            s.field = 2;
            out.push_back(s);
        }
    }
    return out;
}

namespace {

// A name or path shown with its control and direction characters visible
// (they never act on the row), its match ranges carried over.
void makeVisible(QString& text, std::vector<TextRange>& ranges) {
    const QString shown = visibleText(text);
    if (shown.size() == text.size()) {  // nothing, or pictures one for one: ranges stay
        text = shown;
        return;
    }
    // The lengths differ, so a character was written out as several and the positions behind it
    // moved. The second call gives the new position for each old one; it is indexed up to
    // text.size() because a range may end at the end of the text.
    const VisibleText mapped = visibleTextWithPositions(text);
    const auto at = [&](qsizetype i) {
        return mapped.at[std::size_t(std::clamp<qsizetype>(i, 0, text.size()))];
    };
    for (TextRange& r : ranges) {
        // Start and end are mapped apart, so a range that holds a written-out character grows with
        // it.
        const qsizetype start = at(r.location);
        r = {start, at(r.end()) - start};
    }
    text = mapped.text;
}

}  // namespace

// Collects the strings and ranges of a file row without touching fonts or the painter, which lets
// tests check them directly. The order of the badge tests below is the order on screen.
HitCellText hitCellText(const Hit& hit, bool startsDeletedSection) {
    HitCellText c;
    c.deleted = (hit.hitFlags & kHitDeleted) != 0;
    c.name = qs(hit.basename);
    c.nameMatches = QueryPresentation::matchRanges(c.name, hit.spans, 0);
    const QString path = qs(hit.path);
    const qsizetype slash = path.lastIndexOf(u'/');
    c.folder = slash < 0 ? QString() : path.left(slash);
    // Spans count units of the raw path, so the shift and matchRanges have to run before
    // makeVisible changes the lengths.
    const auto spans = folderSpans(hit, c.folder);
    c.folderMatches = QueryPresentation::matchRanges(c.folder, spans, 2);
    makeVisible(c.name, c.nameMatches);
    makeVisible(c.folder, c.folderMatches);
    // Deletion wins over a lineage line: a deleted hit that was also renamed shows only its last
    // known location.
    if (c.deleted) {
        c.lineage = startsDeletedSection ? QStringLiteral("Recently deleted · last known location")
                                         : QStringLiteral("Last known location");
    } else if (hit.lineageLine) {
        c.lineage = visibleText(qs(*hit.lineageLine));  // it holds a former name
    }
    if (hit.flags & kFlagHidden) c.badges << QStringLiteral("hidden");
    if (hit.flags & kFlagCloud) c.badges << QStringLiteral("in iCloud");
    if (hit.flags & kFlagOffline) {
        c.badges << QStringLiteral("on ") +
                        (hit.volumeName ? qs(*hit.volumeName) : QStringLiteral("offline volume"));
    }
    if (hit.hitFlags & kHitAcronym) c.badges << QStringLiteral("acronym");
    if (hit.hitFlags & kHitRecent) c.badges << QStringLiteral("recent");
    if (hit.hitFlags & kHitContent) c.badges << QStringLiteral("content");
    if (hit.hitFlags & kHitActiveProject) c.badges << QStringLiteral("active project");
    if (hit.hitFlags & kHitDeleted) c.badges << QStringLiteral("Trash");
    c.score = QString::number(hit.score);
    return c;
}

// Model and icon cache are held by reference and have to outlive the delegate.
ResultDelegate::ResultDelegate(const ResultsModel& model, IconCache& icons, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), icons_(icons) {}

// Defined here because destroying lines_ needs the complete RunsLayout, which the header only
// declares.
ResultDelegate::~ResultDelegate() = default;

const ListStyle& ResultDelegate::style() const {
    // Two independent bits give 0 to 3, for example 3 for dark with increased contrast. The field
    // starts at -1, so the first call builds the style.
    const int appearance = (Glass::isDark() ? 1 : 0) | (Glass::increasedContrast() ? 2 : 0);
    if (appearance != styleAppearance_) {
        style_ = currentListStyle();
        styleAppearance_ = appearance;
        // Cached lines hold glyphs and match colours of the old style. This frees them, so no
        // pointer from line() may be in use across a style change.
        lines_.clear();
    }
    return style_;
}

// The key holds role, text and ranges but neither fonts nor colour, so each role has to be used
// with the same fonts and match colour throughout one style. Text "plan.md" in role 0 with its
// first four letters matched ends in "0,4". The returned line belongs to the cache.
const RunsLayout* ResultDelegate::line(int role, const ElidedRuns& runs, const QFont& font,
                                       const QFont& matchFont, const QColor& matchColor) const {
    // Shaping text is the costly part of a row; the same name or folder line
    // is drawn again on every refresh that keeps its file, so laid-out lines
    // are kept until the style changes or too many have gathered.
    QString key = QString::number(role) + u'\x1f' + runs.text;
    for (const auto& r : runs.ranges)
        key += u'\x1f' + QString::number(r.location) + u',' + QString::number(r.length);
    if (const auto it = lines_.find(key); it != lines_.end()) return it->second.get();
    // Everything goes at once, including lines returned earlier. Callers therefore draw a line
    // before they ask for the next one.
    if (lines_.size() >= kLineCacheSize) lines_.clear();
    auto made = std::make_unique<RunsLayout>(runs, font, matchFont, matchColor);
    const RunsLayout* out = made.get();
    lines_.emplace(std::move(key), std::move(made));
    return out;
}

QSize ResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Rows span the list: the width is the viewport's, not the one the item
    // had when it was last laid out.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    // paintLauncher makes the same wrapsSubtitle test and also looks at the row height, so a
    // second line is drawn only where this height was granted.
    if (const LauncherRow* l = model_.launcherAt(index.row()); l && wrapsSubtitle(*l, width))
        return {width, kLineageRowHeight};
    return {width, rowHeight(model_.rows(), index.row(), model_.content())};
}

bool ResultDelegate::wrapsSubtitle(const LauncherRow& l, qreal rowWidth) const {
    // A row of text alone (a summary) may take a second line for its
    // subtitle rather than cut it; rows with a badge or an accessory keep
    // their one line.
    if (l.subtitle.empty() || !l.badge.empty() || !l.accessory.empty()) return false;
    // A row 600 wide leaves 600 - 54 - 18 = 528 for the subtitle. With badge and accessory
    // excluded above, nothing else takes room on the right.
    const qreal width = rowWidth - kTextLeading - kTrailing;
    return QFontMetricsF(style().subtitle).horizontalAdvance(qs(l.subtitle)) > width;
}

// The callback owns copies of iconArrived and the path and does not capture the delegate, so it
// may run after the delegate is gone. The copy is taken at the request: a handler set later is not
// told about lookups already running. The arriving image is ignored, since a repaint asks the
// cache again.
QImage ResultDelegate::iconOf(const QString& path, std::uint32_t kind) const {
    return icons_.image(path, kind,
                        [notify = iconArrived, path = path.toStdString()](const QImage&) {
                            if (notify) notify(path);
                        });
}

QImage ResultDelegate::iconFor(int row) const {
    if (const Hit* h = model_.hitAt(row)) return iconOf(qs(h->path), h->kind);
    if (const LauncherRow* l = model_.launcherAt(row); l != nullptr && l->iconPath)
        return iconOf(qs(*l->iconPath), kKindPackage);
    return {};
}

void ResultDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // An index the model has no row for draws nothing, and returns before save() so that save and
    // restore stay paired.
    const Row* row = model_.rowAt(index.row());
    if (row == nullptr) return;
    const ListStyle& st = style();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (row->kind == Row::Kind::header) {
        paintHeader(p, r, qs(row->text));
    } else {
        // Selection hides the hover fill, but `hovered` is still passed on, so a selected hit
        // under the pointer shows its score.
        if (selected)
            paintRowFill(p, r, st.selectionFill);
        else if (hovered)
            paintRowFill(p, r, st.hoverFill);
        if (const Hit* h = model_.hitAt(index.row())) {
            paintHit(p, r, index.row(), *h, hovered);
        } else if (const LauncherRow* l = model_.launcherAt(index.row())) {
            paintLauncher(p, r, index.row(), *l, selected);
        }
    }
    p->restore();
}

void ResultDelegate::paintHit(QPainter* p, const QRect& r, int row, const Hit& hit,
                              bool hovered) const {
    const ListStyle& st = style();
    const auto& hits = model_.content().hits;
    // The index comes from the address, so `hit` has to be the element inside the model's hits and
    // not a copy.
    const auto at = static_cast<std::size_t>(&hit - hits.data());
    // True for a deleted hit at the top or right after a live one. With live, live, deleted,
    // deleted, only index 2 gets the longer wording.
    const bool startsDeleted =
        (hit.hitFlags & kHitDeleted) && (at == 0 || (hits[at - 1].hitFlags & kHitDeleted) == 0);
    const HitCellText c = hitCellText(hit, startsDeleted);

    const QRectF iconRect(r.left() + kIconLeading, r.top() + (r.height() - kIconEdge) / 2,
                          kIconEdge, kIconEdge);
    const QImage icon = iconFor(row);
    if (!icon.isNull()) {
        p->setOpacity(c.deleted ? 0.55 : 1.0);
        // The image is scaled to fit and centred: 64 by 32 becomes 28 by 14 in the middle of the
        // square.
        const QSizeF fit =
            icon.deviceIndependentSize().scaled(iconRect.size(), Qt::KeepAspectRatio);
        p->drawImage(QRectF(iconRect.center() - QPointF(fit.width() / 2, fit.height() / 2), fit),
                     icon);
        p->setOpacity(1.0);
    }

    qreal right = r.right() - kTrailing;
    if (hovered) {
        // The score, shown under the pointer only.
        const qreal w = textWidth(st.score, c.score);
        p->setFont(st.score);
        p->setPen(st.tertiaryLabel);
        p->drawText(QRectF(right - w, r.top(), w + 1, r.height()),
                    Qt::AlignVCenter | Qt::AlignRight, c.score);
        // The score takes its room from every text line of the row, so a long name or folder may
        // be cut shorter while the pointer is over it.
        right -= w + 6;
    }
    const qreal left = r.left() + kTextLeading;
    const qreal width = std::max<qreal>(0, right - left);

    const qreal titleH = QFontMetricsF(st.title).height();
    const qreal pathH = QFontMetricsF(st.subtitle).height();
    const qreal lineageH = c.lineage.isEmpty() ? 0 : QFontMetricsF(st.lineage).height() + 1;
    // Centres the whole block of lines. lineageH already includes the gap above it and is 0
    // without a lineage, which keeps two-line rows centred too.
    qreal y = r.top() + (r.height() - (titleH + 1 + pathH + lineageH)) / 2;

    // Badges keep their width; a long name truncates first.
    const QFontMetricsF badgeMetrics(st.badgeCapsule);
    std::vector<qreal> badgeWidths;
    // 6 goes before the first badge and 4 between badges; the loop adds 4 after each one, so one 4
    // is taken off in advance. Badges of 30 and 40 give 2 + 34 + 44 = 80, which is 6 + 30 + 4 +
    // 40.
    qreal badgesWidth = c.badges.isEmpty() ? 0 : 6 - 4;
    for (const QString& b : c.badges) {
        badgeWidths.push_back(badgeMetrics.horizontalAdvance(b) + 10);
        badgesWidth += badgeWidths.back() + 4;
    }
    const qreal nameRoom = std::max<qreal>(0, width - badgesWidth);
    // Laid out once; elided and laid out again only when it does not fit.
    const RunsLayout* name =
        line(0, {c.name, c.nameMatches}, st.title, st.titleMatch, st.matchTint);
    if (name->width() > nameRoom) {
        const ElidedRuns cut =
            elideRuns(c.name, c.nameMatches, Qt::ElideRight, QFontMetricsF(st.title),
                      nameRoom - extraMatchWidth(c.name, c.nameMatches, st.title, st.titleMatch));
        name = line(0, cut, st.title, st.titleMatch, st.matchTint);
    }
    name->draw(p, left, y + titleH / 2, c.deleted ? st.secondaryLabel : st.label);
    // Capped at nameRoom, so the badges start inside their reserved space even if the cut name
    // comes out slightly wider. The name's width is read before the loop, whose line() calls may
    // empty the cache.
    qreal x = left + std::min(nameRoom, name->width()) + 6;
    for (int i = 0; i < c.badges.size(); ++i) {
        const qreal w = badgeWidths[static_cast<std::size_t>(i)];
        const QRectF capsule(x, y + (titleH - 16) / 2, w, 16);
        fillCapsule(p, capsule, 4, st.controlFill);
        line(2, {c.badges[i], {}}, st.badgeCapsule, st.badgeCapsule, st.secondaryLabel)
            ->draw(p, capsule.left() + 5, capsule.center().y(), st.secondaryLabel);
        x += w + 4;
    }
    y += titleH + 1;

    // The folder has the full width, as badges sit on the name's line. Cutting in the middle keeps
    // the start of the path and the folder's own name; matches stand out by font and the stronger
    // label colour.
    const RunsLayout* folder =
        line(1, {c.folder, c.folderMatches}, st.subtitle, st.subtitleMatch, st.label);
    if (folder->width() > width) {
        const ElidedRuns cut = elideRuns(
            c.folder, c.folderMatches, Qt::ElideMiddle, QFontMetricsF(st.subtitle),
            width - extraMatchWidth(c.folder, c.folderMatches, st.subtitle, st.subtitleMatch));
        folder = line(1, cut, st.subtitle, st.subtitleMatch, st.label);
    }
    folder->draw(p, left, y + pathH / 2, st.secondaryLabel);
    y += pathH + 1;

    if (!c.lineage.isEmpty()) {
        const RunsLayout* lineage =
            line(3, {c.lineage, {}}, st.lineage, st.lineage, st.tertiaryLabel);
        if (lineage->width() > width) {
            lineage = line(
                3, {QFontMetricsF(st.lineage).elidedText(c.lineage, Qt::ElideRight, width), {}},
                st.lineage, st.lineage, st.tertiaryLabel);
        }
        // lineageH counts the gap of 1 that y has already passed, so it comes off before halving.
        lineage->draw(p, left, y + (lineageH - 1) / 2, st.tertiaryLabel);
    }
}

void ResultDelegate::paintLauncher(QPainter* p, const QRect& r, int row, const LauncherRow& l,
                                   bool selected) const {
    const ListStyle& st = style();
    const QRectF symbolRect(r.left() + kIconLeading, r.top() + (r.height() - kIconEdge) / 2,
                            kIconEdge, kIconEdge);
    // The first of thumbnail, icon path and symbol that is present is used. The thumbnail is 32
    // wide around the same centre as the 28 wide icon.
    if (l.thumbnail && !l.thumbnail->isNull()) {
        const QRectF thumb(symbolRect.center().x() - 16, r.top() + (r.height() - 32) / 2.0, 32, 32);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 6, 6);
        p->save();
        p->setClipPath(clip);
        // Fill by aspect: the image covers the square, centred.
        const QSizeF cover = l.thumbnail->deviceIndependentSize().scaled(
            thumb.size(), Qt::KeepAspectRatioByExpanding);
        p->drawImage(QRectF(thumb.center() - QPointF(cover.width() / 2, cover.height() / 2), cover),
                     *l.thumbnail);
        p->restore();
    } else if (l.iconPath) {
        const QImage icon = iconFor(row);
        const QSizeF fit =
            icon.deviceIndependentSize().scaled(symbolRect.size(), Qt::KeepAspectRatio);
        p->drawImage(QRectF(symbolRect.center() - QPointF(fit.width() / 2, fit.height() / 2), fit),
                     icon);
    } else if (st.symbol) {
        const QImage symbol = st.symbol(l.symbol, 17, st.secondaryLabel);
        if (!symbol.isNull()) {
            const QSizeF s = symbol.deviceIndependentSize();
            p->drawImage(QRectF(symbolRect.center() - QPointF(s.width() / 2, s.height() / 2), s),
                         symbol);
        }
    }
    if (l.isRunning) {
        const QRectF dot(symbolRect.center().x() - 2, symbolRect.bottom() + 2, 4, 4);
        p->setPen(Qt::NoPen);
        p->setBrush(st.secondaryLabel);
        p->drawEllipse(dot);
    }

    // The right stack: accessory, then the badge at the far right.
    qreal right = r.right() - kTrailing;
    // The right side is built from the edge inwards: each part drawn takes its width and gap from
    // `right`, and the title and subtitle get what remains.
    if (!l.badge.empty()) {
        const QString badge = visibleText(qs(l.badge));
        const qreal w = textWidth(st.badge, badge);
        p->setFont(st.badge);
        p->setPen(st.tertiaryLabel);
        p->drawText(QRectF(right - w, r.top(), w + 1, r.height()), Qt::AlignCenter, badge);
        right -= w + 10;
    }
    const QString accessory = visibleText(qs(l.accessory));
    if (!accessory.isEmpty()) {
        const qreal centreY = r.top() + r.height() / 2.0;
        if (l.action.is<LauncherRow::Action::InsertSnippet>()) {
            const qreal w = textWidth(st.token, accessory) + 12;
            const QRectF token(right - w, centreY - 9.5, w, 19);
            fillCapsule(p, token, 5, st.controlFill);
            p->setFont(st.token);
            p->setPen(st.secondaryLabel);
            p->drawText(token, Qt::AlignCenter, accessory);
            right -= w + 10;
        } else {
            QString rest = accessory;
            bool returnHint = false;
            // "↩ Open" and "Return Open" both leave "Open" in `rest`, and the key is drawn as a
            // cap instead of text. An accessory without such a prefix is shown as it is.
            for (const QString& prefix : {QStringLiteral("↩ "), QStringLiteral("Return ")}) {
                if (accessory.startsWith(prefix)) {
                    returnHint = true;
                    rest = accessory.mid(prefix.size());
                    break;
                }
            }
            // A return hint appears on the selected row only. Elsewhere it takes no room either,
            // so the title may be longer there.
            if (!returnHint || selected) {
                if (!rest.isEmpty()) {
                    // Drawn before the cap because the layout runs leftwards: the words end at the
                    // edge and the cap lands 5 to their left.
                    const qreal w = textWidth(st.badge, rest);
                    p->setFont(st.badge);
                    p->setPen(st.tertiaryLabel);
                    p->drawText(QRectF(right - w, r.top(), w + 1, r.height()),
                                Qt::AlignVCenter | Qt::AlignRight, rest);
                    right -= w + (returnHint ? 5 : 0);
                }
                if (returnHint) {
                    const QString cap = QStringLiteral("↩");
                    const qreal w = std::max<qreal>(textWidth(st.keycap, cap) + 10, 20);
                    const QRectF key(right - w, centreY - 9, w, 18);
                    fillCapsule(p, key, 5, st.controlFill);
                    p->setFont(st.keycap);
                    p->setPen(st.secondaryLabel);
                    p->drawText(key, Qt::AlignCenter, cap);
                    right -= w;
                }
                right -= 10;
            }
        }
    }

    const bool calculator = l.id == "calc.result" || l.id == "calc.inline";
    const QFont& titleFont = calculator ? st.calcTitle : st.title;
    const QFont& subtitleFont = calculator ? st.calcSubtitle : st.subtitle;
    const qreal left = r.left() + kTextLeading;
    const qreal width = std::max<qreal>(0, right - left);
    // Rows carry outside text (a plug-in's titles, a query, a file's name).
    const QString title = visibleText(qs(l.title));
    const QString subtitle = visibleText(qs(l.subtitle));
    const qreal titleH = QFontMetricsF(titleFont).height();
    const qreal lineH = QFontMetricsF(subtitleFont).height();
    // The subtitle's lines: one, or two when the row has the room for them.
    QStringList lines;
    if (!subtitle.isEmpty()) {
        // Both conditions are needed: a row may be tall for another reason, or still have the
        // height it was given at another width.
        if (r.height() >= kLineageRowHeight && wrapsSubtitle(l, r.width())) {
            QTextLayout layout(subtitle, subtitleFont);
            layout.beginLayout();
            QTextLine first = layout.createLine();
            if (first.isValid()) {
                first.setLineWidth(width);
                // The layout finds the word break for the first line; the remainder is elided into
                // the second, so there are never more than two. trimmed() drops the space left at
                // the break.
                lines << subtitle.mid(first.textStart(), first.textLength()).trimmed();
                lines << QFontMetricsF(subtitleFont)
                             .elidedText(subtitle.mid(first.textStart() + first.textLength()),
                                         Qt::ElideRight, width);
            }
            layout.endLayout();
        }
        if (lines.isEmpty())
            lines << QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, width);
    }
    // The extra 1 is the gap below the title: two lines of 14 take 29.
    const qreal subtitleH = lines.isEmpty() ? 0 : lines.size() * lineH + 1;
    qreal y = r.top() + (r.height() - titleH - subtitleH) / 2;
    p->setFont(titleFont);
    p->setPen(st.label);
    p->drawText(QRectF(left, y, width, titleH), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, width));
    y += titleH + 1;
    p->setFont(subtitleFont);
    p->setPen(st.secondaryLabel);
    for (const QString& text : lines) {
        p->drawText(QRectF(left, y, width, lineH), Qt::AlignVCenter | Qt::AlignLeft, text);
        y += lineH;
    }
}

void ResultDelegate::paintHeader(QPainter* p, const QRect& r, const QString& text) const {
    const ListStyle& st = style();
    const QFontMetricsF m(st.section);
    const qreal left = r.left() + kTextLeading;
    const qreal width = std::max<qreal>(0, r.right() - kTrailing - left);
    p->setFont(st.section);
    p->setPen(st.tertiaryLabel);
    // The text sits at the foot of the header row.
    const qreal baseline = r.bottom() - 5 - m.descent();
    p->drawText(QPointF(left, baseline), m.elidedText(text, Qt::ElideRight, width));
}

}  // namespace tarnix::panel

#include "moc_result_delegate.cpp"
