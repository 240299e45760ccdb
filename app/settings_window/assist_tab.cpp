#include "settings_window/assist_tab.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QStandardItemModel>

#include "actions/announcer.h"
#include "style/focus_keeping.h"
#include "style/tarnix_typography.h"

namespace tarnix::settings_window {

using namespace forms;
using Element = AssistSettingsController::Element;

namespace {

constexpr int kLabelColumn = 134;
constexpr int kIndent = kLabelColumn + 8;

QFont regular13() {
    return panel::TarnixTypography::font(13, QFont::Normal);
}

// A row of a fixed-width title and its controls.
QWidget* formRow(const QString& title, std::initializer_list<QWidget*> controls) {
    QLabel* label = makeLabel(title, false);
    label->setFixedWidth(kLabelColumn);
    // The label names its control to a screen reader: a menu's own name is
    // the value chosen in it.
    if (controls.size() != 0) label->setBuddy(*controls.begin());
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    for (QWidget* w : controls) layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// A widget under the controls' column.
QWidget* indented(QWidget* content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kIndent, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(content, 1);
    return row;
}

QLabel* errorLabel() {
    QLabel* label = makeHint({}, 11);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x26));
    label->setPalette(p);
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

void setTextKeepingCaret(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}

}  // namespace

AssistTab::AssistTab(AssistSettingsController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    AssistSettingsController* c = &controller_;
    SettingsForm form(10, QMargins(22, 18, 22, 24));

    modePopup_ = new QComboBox;
    modePopup_->setFont(regular13());
    modePopup_->addItems(
        {QStringLiteral("Choose each time (not set)"), QStringLiteral("Local AI")});
    modePopup_->setAccessibleName(QStringLiteral("Answer with"));
    modePopup_->setAccessibleDescription(QStringLiteral(
        "Chooses Local AI for answers. Questions and documents stay on this computer."));
    connect(modePopup_, &QComboBox::activated, this, [c](int index) { c->setModeIndex(index); });
    // The heading and the menu side by side in one widget, so that the
    // heading names the menu to a screen reader (labels name only siblings).
    auto* answerWith = new QWidget;
    auto* answerColumn = new QVBoxLayout(answerWith);
    answerColumn->setContentsMargins(0, 0, 0, 0);
    answerColumn->setSpacing(10);
    QLabel* answerHeading = makeSectionHeading(QStringLiteral("Answer with"));
    answerHeading->setBuddy(modePopup_);
    answerColumn->addWidget(answerHeading);
    answerColumn->addWidget(modePopup_, 0, Qt::AlignLeft);
    form.add(answerWith);
    form.add(makeHint(QStringLiteral("Questions and documents stay on this computer. If the chosen "
                                     "model is unavailable, the overlay says why instead of "
                                     "sending your request elsewhere."),
                      11));

    form.add(makeSectionHeading(QStringLiteral("Local AI")));
    runtimePopup_ = new QComboBox;
    runtimePopup_->setFont(regular13());
    runtimePopup_->setAccessibleName(QStringLiteral("Local AI runtime"));
    runtimePopup_->setAccessibleDescription(QStringLiteral(
        "An Ollama server or an OpenAI-compatible server on this computer, which keep a "
        "downloaded model in memory. Linux has no on-device model."));
    runtimePopup_->addItem(QStringLiteral("On-device model (not available on Linux)"),
                           QStringLiteral("apple"));
    runtimePopup_->insertSeparator(1);
    runtimePopup_->addItem(QStringLiteral("Advanced \u2014 model servers on this computer"));
    runtimePopup_->addItem(QStringLiteral("Ollama"), QStringLiteral("ollama"));
    runtimePopup_->addItem(QStringLiteral("OpenAI-compatible server"),
                           QStringLiteral("openAICompatible"));
    if (auto* model = qobject_cast<QStandardItemModel*>(runtimePopup_->model())) {
        model->item(0)->setEnabled(false);  // no on-device model on Linux
        model->item(2)->setEnabled(false);  // the header
    }
    connect(runtimePopup_, &QComboBox::activated, this, [this, c](int index) {
        const std::optional<LocalRuntime> runtime =
            settings::localRuntimeFromRaw(runtimePopup_->itemData(index).toString().toStdString());
        c->chooseRuntime(runtime);
    });
    form.add(formRow(QStringLiteral("Runtime:"), {runtimePopup_}));
    onDeviceRow_ = form.add(indented(makeHint(
        QStringLiteral("Linux has no on-device model, so this choice is not available. Choose a "
                       "model server running on this computer under Advanced."),
        11)));
    advancedRow_ = form.add(indented(makeHint(
        QStringLiteral("Ollama, LM Studio and llama-server run a model on this computer. Memory "
                       "and performance depend on the model you choose. Tarnix does not "
                       "download, install or start the server. Remote model endpoints are "
                       "refused."),
        11)));

    addServerRows(ollama_, form, QStringLiteral("Server URL:"), QStringLiteral("Ollama server URL"),
                  QStringLiteral("Ollama model"), QStringLiteral("Refresh Ollama models"),
                  QStringLiteral("Ollama loads a model's full context window by default, which can "
                                 "use tens of GB of memory; Tarnix asks for this size instead."));
    addServerRows(openAI_, form, QStringLiteral("Base URL:"),
                  QStringLiteral("OpenAI-compatible server base URL"),
                  QStringLiteral("OpenAI-compatible server model"),
                  QStringLiteral("Refresh OpenAI-compatible server models"),
                  QStringLiteral("LM Studio, llama-server, or another OpenAI-compatible server "
                                 "running on this computer. Requests go to this address only."));

    imagesBox_ = makeCheckbox(QStringLiteral("The model accepts images"),
                              [c](bool on) { c->setImages(on); });
    imagesBox_->setAccessibleDescription(QStringLiteral(
        "When on, images you add as context are sent to this model with their recognized text. "
        "Turn it on only for a model that accepts images."));
    openAI_.rows.push_back(form.add(formRow(QStringLiteral("Images:"), {imagesBox_})));
    openAI_.rows.push_back(form.add(indented(makeHint(
        QStringLiteral("Only for a model that accepts images (a vision model). Otherwise the "
                       "model receives only the text recognized in an image."),
        11))));

    checkButton_ = makeButton(QStringLiteral("Check"), [c] { c->check(); });
    checkButton_->setAccessibleName(QStringLiteral("Check Local AI"));
    checkButton_->setAccessibleDescription(QStringLiteral(
        "Checks whether the chosen local runtime is ready, without generating anything"));
    statusLabel_ = makeHint({}, 11);
    makeStatusLine(statusLabel_, QStringLiteral("Local AI status"));
    checkRow_ = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkRow_);
    checkLayout->setContentsMargins(kIndent, 0, 0, 0);
    checkLayout->setSpacing(10);
    checkLayout->addWidget(checkButton_, 0, Qt::AlignVCenter);
    checkLayout->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    form.add(checkRow_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form.finish(640));

    connect(&controller_, &AssistSettingsController::changed, this, &AssistTab::redraw);
    connect(&controller_, &AssistSettingsController::announce, this,
            [this](Element element, const QString& text) {
                actions::AccessibilityAnnouncer::announce(text, label(element));
            });
    redraw();
}

void AssistTab::addServerRows(ServerRows& s, SettingsForm& form, const QString& urlTitle,
                              const QString& urlLabel, const QString& modelLabel,
                              const QString& refreshLabel, const QString& hint) {
    AssistSettingsController* c = &controller_;
    const LocalRuntime runtime = s.runtime;
    s.url = new QLineEdit;
    s.url->setFont(regular13());
    s.url->setFixedWidth(280);
    s.url->setAccessibleName(urlLabel);
    s.url->setAccessibleDescription(
        QStringLiteral("A full address starting with http:// or https://"));
    s.url->setPlaceholderText(QString::fromStdString(
        runtime == LocalRuntime::ollama ? settings::AssistSettings().ollamaURL
                                        : settings::AssistSettings().openAICompatibleURL));
    connect(s.url, &QLineEdit::textEdited, this,
            [c, runtime](const QString& text) { c->editURL(runtime, text); });
    connect(s.url, &QLineEdit::editingFinished, this, [c, runtime] { c->commitURL(runtime); });

    s.model = new QComboBox;
    s.model->setEditable(true);
    s.model->setInsertPolicy(QComboBox::NoInsert);
    s.model->setCompleter(nullptr);
    s.model->setMaxVisibleItems(10);
    s.model->setFont(regular13());
    s.model->setFixedWidth(240);
    s.model->setAccessibleName(modelLabel);
    s.model->setAccessibleDescription(
        QStringLiteral("Type a model name or choose one after refreshing the list"));
    s.model->lineEdit()->setPlaceholderText(QStringLiteral("Model name"));
    // Typing goes to the menu's own field, which a screen reader names.
    s.model->lineEdit()->setAccessibleName(modelLabel);
    connect(s.model->lineEdit(), &QLineEdit::textEdited, this,
            [c, runtime](const QString& text) { c->editModel(runtime, text); });
    connect(s.model->lineEdit(), &QLineEdit::editingFinished, this,
            [c, runtime] { c->commitModel(runtime); });
    connect(s.model, &QComboBox::textActivated, this, [c, runtime](const QString& text) {
        c->editModel(runtime, text);
        c->commitModel(runtime);
    });

    s.refresh =
        makeButton(QStringLiteral("Refresh Models"), [c, runtime] { c->refreshModels(runtime); });
    s.refresh->setAccessibleName(refreshLabel);
    s.refresh->setAccessibleDescription(QStringLiteral("Asks the server which models it has"));

    s.context = new QLineEdit;
    s.context->setFont(regular13());
    s.context->setFixedWidth(80);
    s.context->setAccessibleName(QStringLiteral("Local context window, in tokens"));
    s.context->setAccessibleDescription(QStringLiteral("Between ") + QLocale().toString(2048) +
                                        QStringLiteral(" and ") + QLocale().toString(131072) +
                                        QStringLiteral(" tokens"));
    connect(s.context, &QLineEdit::textEdited, this,
            [c, runtime](const QString& text) { c->editContext(runtime, text); });
    connect(s.context, &QLineEdit::editingFinished, this,
            [c, runtime] { c->commitContext(runtime); });

    s.urlError = errorLabel();
    s.contextError = errorLabel();
    s.rows.push_back(form.add(formRow(urlTitle, {s.url})));
    s.urlErrorRow = form.add(indented(s.urlError));
    s.rows.push_back(form.add(formRow(QStringLiteral("Model:"), {s.model, s.refresh})));
    s.rows.push_back(form.add(formRow(QStringLiteral("Context window:"),
                                      {s.context, makeLabel(QStringLiteral("tokens"), true)})));
    s.contextErrorRow = form.add(indented(s.contextError));
    s.rows.push_back(form.add(indented(makeHint(hint, 11))));
}

QLabel* AssistTab::label(Element element) const {
    switch (element) {
        case Element::status:
            return statusLabel_;
        case Element::ollamaURL:
            return ollama_.urlError;
        case Element::ollamaContext:
            return ollama_.contextError;
        case Element::openAIURL:
            return openAI_.urlError;
        case Element::openAIContext:
            return openAI_.contextError;
    }
    return statusLabel_;
}

void AssistTab::drawServer(ServerRows& rows) {
    const AssistSettingsController::Server& s = controller_.server(rows.runtime);
    const bool chosen = controller_.runtime() == rows.runtime;
    setTextKeepingCaret(rows.url, s.url);
    QStringList items;
    for (int i = 0; i < rows.model->count(); ++i) items << rows.model->itemText(i);
    if (items != s.modelItems) {
        const QSignalBlocker quiet(rows.model);
        rows.model->clear();
        rows.model->addItems(s.modelItems);
    }
    setTextKeepingCaret(rows.model->lineEdit(), s.model);
    setTextKeepingCaret(rows.context, s.context);
    rows.urlError->setText(s.urlError);
    rows.contextError->setText(s.contextError);
    for (QWidget* row : rows.rows) row->setVisible(chosen);
    rows.urlErrorRow->setVisible(chosen && !s.urlError.isEmpty());
    rows.contextErrorRow->setVisible(chosen && !s.contextError.isEmpty());
    rows.refresh->setVisible(controller_.hasModelList());
    panel::setEnabledKeepingFocus(rows.refresh, s.refreshEnabled);
}

void AssistTab::redraw() {
    modePopup_->setCurrentIndex(controller_.modeIsLocal() ? 1 : 0);
    const LocalRuntime runtime = controller_.runtime();
    runtimePopup_->setCurrentIndex(
        runtimePopup_->findData(QString::fromUtf8(settings::rawValue(runtime))));
    onDeviceRow_->setVisible(runtime == LocalRuntime::onDevice);
    advancedRow_->setVisible(runtime != LocalRuntime::onDevice);
    drawServer(ollama_);
    drawServer(openAI_);
    imagesBox_->setChecked(controller_.images());
    checkButton_->setVisible(controller_.hasCheck());
    panel::setEnabledKeepingFocus(checkButton_, controller_.checkEnabled());
    statusLabel_->setText(controller_.status());
    checkRow_->setVisible(controller_.hasCheck() || !controller_.status().isEmpty());
}

void AssistTab::showEvent(QShowEvent* event) {
    controller_.appearing();
    QWidget::showEvent(event);
}

void AssistTab::hideEvent(QHideEvent* event) {
    controller_.disappearing();
    QWidget::hideEvent(event);
}

}  // namespace tarnix::settings_window
