// AssistCheckSurface: the check report as a read-only, selectable
// checklist. Each requirement starts with its coloured mark and a heading
// that links to the requirement in the brief; each finding lists its
// evidence as links to the lines in the draft. The text is built only when
// the model's version or the appearance changes (the colours are resolved
// into the text; a new look keeps the place and the selection); stepping to a requirement selects
// its heading and scrolls to it once.
//
// A QTextBrowser that opens nothing itself: links go only to the actions,
// never to the desktop, and no resource is ever loaded. Main thread only.
#pragma once

#include <QPointer>
#include <QTextBrowser>

#include <optional>
#include <utility>
#include <vector>

#include "assist/check/check_model.h"
#include "assist/check/pane/check_actions.h"
#include "assist/sources/assist_source.h"
#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

class AssistCheckSurface final : public QTextBrowser {
    Q_OBJECT
  public:
    AssistCheckSurface(AssistCheckModel& model, AssistFocusTargets& focus,
                       AssistCheckActions& actions, QWidget* parent = nullptr);

    // Writes the checklist of `report` into `document` (replacing it) and
    // returns, per result, the range of its heading line (mark and heading).
    static std::vector<TextRange> render(const std::optional<AssistCheckReport>& report,
                                         QTextDocument& document);

    // Registers the view, renders a new version, scrolls to a new current
    // result (the model's changes call it).
    void refresh();
    // A link of the checklist: true when it was one of its own and handled.
    bool handleLink(const QString& link);

    const std::vector<TextRange>& headings() const { return headings_; }
    int renders() const { return renders_; }
    int scrolls() const { return scrolls_; }

    // Nothing is ever loaded: no picture or file a text names.
    QVariant loadResource(int type, const QUrl& name) override;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QPointer<AssistCheckModel> model_;
    QPointer<AssistFocusTargets> focus_;
    AssistCheckActions& actions_;
    int renderedVersion_ = -1;
    std::optional<std::pair<bool, bool>> renderedLook_;  // dark, increased contrast
    std::optional<int> shownResult_;
    std::vector<TextRange> headings_;
    int renders_ = 0;
    int scrolls_ = 0;
};

}  // namespace tarnix::assist
