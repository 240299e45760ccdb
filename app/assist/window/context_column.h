// AssistContextColumn: the left column of the assistant's pane: the
// "Context" header with its four add buttons, the list of sources (or the
// guide card while there is none), the fit estimate, the row of a document
// being read with its Stop button, and the session's context message. It
// keeps no state: it is built again from the session whenever the session
// publishes a change.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "assist/session/assist_session.h"
#include "assist/sources/assist_coverage.h"
#include "assist/sources/assist_turn.h"
#include "assist/ui/focus_targets.h"
#include "assist/window/view_commands.h"

class QScrollArea;
class QVBoxLayout;

namespace tarnix::panel {
class GlassLabel;
}

namespace tarnix::assist {

class AssistButton;
class AssistGlassCard;
class AssistSourceInspector;
class AssistSourceList;
class AssistSourceRow;

// How much of a source the latest request used: the coverage entry of the
// newest turn that has a prompt; none when that turn left the source out or
// no turn has one.
std::optional<AssistSourceCoverage> sourceCoverage(const std::vector<AssistTurn>& turns,
                                                   const Uuid& sourceID);

// What the column shows for a state of the session, top to bottom.
struct ContextColumnBlocks {
    bool emptyCard = false;
    bool sourceList = false;
    bool fitEstimate = false;
    bool loadingRow = false;
    bool contextMessage = false;
    bool operator==(const ContextColumnBlocks&) const = default;
};
ContextColumnBlocks contextColumnBlocks(bool hasSources, bool hasFitEstimate, bool isLoading,
                                        bool hasContextMessage);

// The selection button's tool tip, naming the previous program when known.
QString selectionButtonTip(const std::optional<QString>& previousAppName);

class AssistContextColumn final : public QWidget {
    Q_OBJECT
  public:
    // The header's first three buttons go to `commands`, the blank text and
    // the rows' buttons to the session; the inspector's views register in
    // `focus` (none: nowhere).
    AssistContextColumn(AssistSession& session, AssistViewCommands& commands,
                        AssistFocusTargets* focus = nullptr, QWidget* parent = nullptr);

    // The header's buttons: paste, document, selection, blank text.
    const std::vector<AssistButton*>& headerButtons() const { return header_; }
    std::vector<AssistSourceRow*> rows() const;
    // The rows as one list, a stop of the focus ring.
    AssistSourceList* sourceList() const { return sourceList_; }
    // The guide card while there are no sources (else null).
    QWidget* emptyCard() const { return emptyCard_; }
    // Everything under the header (the element names are for tests and AT-SPI).
    QWidget* body() const { return body_; }
    // Under the list: the selected source, a cited passage or a request.
    AssistSourceInspector* inspector() const { return inspector_; }

  public Q_SLOTS:
    void rebuild();

  protected:
    bool event(QEvent* event) override;

  private:
    QWidget* buildEmptyCard(QWidget* parent) const;
    QWidget* buildLoadingRow(QWidget* parent, const QString& message);
    void showRows(const std::vector<AssistSource>& sources);
    void showTail(const std::optional<QString>& loading, const std::optional<QString>& message);
    void fitListHeight();

    AssistSession& session_;
    AssistViewCommands& commands_;
    QPointer<AssistFocusTargets> focus_;
    std::vector<AssistButton*> header_;
    QVBoxLayout* layout_;
    // body_ holds, around the inspector, top_ (the guide card or the list
    // and the fit estimate) and tail_ (the loading row and the context
    // message). A change of the session changes only what differs: a row
    // whose source is unchanged stays as it is, and so do typing, scrolling
    // and a decoded picture in the inspector.
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QWidget* top_;
    QVBoxLayout* topLayout_;
    QWidget* tail_;
    QVBoxLayout* tailLayout_;
    AssistSourceInspector* inspector_;
    QWidget* emptyCard_ = nullptr;
    AssistGlassCard* list_;
    QScrollArea* listScroll_;
    AssistSourceList* sourceList_;
    std::vector<std::pair<Uuid, AssistSourceRow*>> rows_;
    panel::GlassLabel* fit_;
    // What tail_ was built from.
    std::optional<std::optional<QString>> tailLoading_, tailMessage_;
};

}  // namespace tarnix::assist
