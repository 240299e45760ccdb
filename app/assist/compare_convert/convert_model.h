// The state of the assistant's Convert pane: which text of the context is
// converted (the chosen one, the one held after "add to context", the
// selected one, else the last one), with which conversion (the chosen one,
// else the one suggested from the look of the text), the latest result and
// whether one is being computed.
//
// While the pane is shown (`isActive`), `schedule()` brings the result up to
// date: a change of the inputs (the source's id and revision, the chosen
// conversion, the user's time zone and locale) drops the outdated result at
// once, waits 120 ms so that a burst of edits leads to one run, then converts
// on the given thread pool from copies, sharing only the run's
// `ReadCancellation`. The answer comes back to the main thread by a queued
// call and is published only while the model exists, its run was not
// cancelled and the inputs are still the same; `version` then rises. A result
// the user asked for is announced once.
//
// The time zone and locale are read afresh at every `schedule()`, so a change
// of the system's zone converts again.
//
// A main-thread QObject: every published field has a change signal.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "assist/common/read_cancellation.h"
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/tool_wait.h"
#include "assist/sources/assist_source.h"
#include "assist/sources/tool_surroundings.h"

namespace tarnix::assist {

class AssistConvertModel final : public QObject {
    Q_OBJECT

  public:
    // The user's time zone (an ICU identifier such as "Europe/Berlin") and
    // locale (such as "en_US"), as the conversions read dates and sort lines.
    struct Environment {
        QString timeZone;
        QString locale;
        bool operator==(const Environment&) const = default;
    };
    using EnvironmentSource = std::function<Environment()>;
    // The host's zone and the user's locale as they are now.
    static Environment systemEnvironment();

    // Keeps converting `source` while the selected source is `whileSelected`.
    struct Hold {
        Uuid source;
        Uuid whileSelected;
        bool operator==(const Hold&) const = default;
    };
    // The source a result was made from, as it was when its run started.
    struct ResultSource {
        Uuid id;
        int revision = 0;
        QString title;
        bool operator==(const ResultSource&) const = default;
    };
    // A run's answer: the suggested conversion (none when one was chosen)
    // and the result (none when nothing was suggested or the run was
    // cancelled).
    struct Answer {
        std::optional<AssistConversion> suggested;
        std::optional<AssistConversionResult> result;
    };

    // The wait before a run (a 120 ms timer when none is given), the pool
    // the conversion runs on (the global one when none is given) and where
    // the zone and locale come from (the system when nothing is given).
    explicit AssistConvertModel(std::unique_ptr<AssistToolWait> wait = nullptr,
                                QThreadPool* pool = nullptr,
                                EnvironmentSource environment = nullptr, QObject* parent = nullptr);
    ~AssistConvertModel() override;

    // Published fields.
    const std::optional<Uuid>& sourceChoice() const { return sourceChoice_; }
    const std::optional<AssistConversion>& conversionChoice() const { return conversionChoice_; }
    const std::optional<AssistConversion>& suggested() const { return suggested_; }
    const std::optional<AssistConversionResult>& result() const { return result_; }
    bool isConverting() const { return isConverting_; }
    // Rises by one each time `result` is replaced or cleared.
    std::uint64_t version() const { return version_; }

    // The view's picks; the view then sets `announceNextResult` and
    // calls `schedule()`.
    void setSourceChoice(std::optional<Uuid> id);
    void setConversionChoice(std::optional<AssistConversion> conversion);

    // What the controller supplies.
    // The context the model converts from and speaks to (not owned; none:
    // no candidates and nothing spoken).
    void setSurroundings(AssistToolSurroundings* surroundings) { surroundings_ = surroundings; }
    void setActive(bool active) { isActive_ = active; }
    bool isActive() const { return isActive_; }
    void setAnnounceNextResult(bool value) { announceNextResult_ = value; }
    bool announceNextResult() const { return announceNextResult_; }
    // Set after the shown result was added to the context as a new text.
    void setHold(std::optional<Hold> hold) { hold_ = std::move(hold); }
    const std::optional<Hold>& hold() const { return hold_; }

    // The context's texts a conversion may read, in context order.
    std::vector<AssistSource> candidates() const;
    // The text a run would convert now.
    std::optional<AssistSource> source() const;
    // A result of exactly the current source revision and conversion.
    bool isCurrent() const;
    // No conversion chosen and one suggested.
    bool isSuggestion() const { return !conversionChoice_ && suggested_; }
    // The line of the source where a failed conversion stopped reading;
    // nothing when the source was edited or removed since.
    std::optional<AssistPassage> errorPassage() const;
    const std::optional<ResultSource>& resultSource() const { return resultSource_; }
    const std::optional<AssistConversion>& resultConversion() const { return resultConversion_; }

    // Any time, as often as the caller likes.
    void schedule();
    // Forgets every choice and result; what the controller supplies stays.
    void reset();

    // One run: the chosen conversion, or the one suggested for the text, on
    // the text, capped to the longest output shown. Any thread.
    static Answer convert(const QString& text, std::optional<AssistConversion> choice,
                          const Environment& environment,
                          const std::shared_ptr<const ReadCancellation>& cancellation = nullptr);

  Q_SIGNALS:
    void sourceChoiceChanged();
    void conversionChoiceChanged();
    void suggestedChanged();
    void resultChanged();
    void isConvertingChanged();
    void versionChanged();

  private:
    struct Key {
        Uuid source;
        int revision = 0;
        std::optional<AssistConversion> conversion;
        Environment environment;
        bool operator==(const Key&) const = default;
    };

    void cancelRunning();
    void startRun(std::uint64_t run, QString text, Key key, ResultSource from);
    void publish(std::uint64_t run, const std::shared_ptr<ReadCancellation>& cancellation,
                 const Key& key, const ResultSource& from, Answer answer);
    void clearResult();
    void setSuggested(std::optional<AssistConversion> value);
    void setIsConverting(bool value);
    std::optional<Uuid> selected() const;

    std::unique_ptr<AssistToolWait> wait_;
    QThreadPool* pool_;
    EnvironmentSource environment_;

    std::optional<Uuid> sourceChoice_;
    std::optional<AssistConversion> conversionChoice_;
    std::optional<AssistConversion> suggested_;
    std::optional<AssistConversionResult> result_;
    bool isConverting_ = false;
    std::uint64_t version_ = 0;

    AssistToolSurroundings* surroundings_ = nullptr;
    bool isActive_ = false;
    std::optional<Key> key_;
    std::optional<ResultSource> resultSource_;
    std::optional<AssistConversion> resultConversion_;
    // Rises whenever the scheduled or running run is cancelled: a wait or an
    // answer of an older run finds it changed and does nothing.
    std::uint64_t run_ = 0;
    std::shared_ptr<ReadCancellation> cancellation_ = ReadCancellation::make();
    std::optional<Hold> hold_;
    bool announceNextResult_ = false;
};

}  // namespace tarnix::assist
