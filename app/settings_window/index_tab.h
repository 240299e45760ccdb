// The Index tab's view: the form of IndexSettings, drawn from its state
// whenever it changes and each time the tab is shown.
#pragma once

#include <QWidget>

#include <map>
#include <optional>
#include <string>

// Names alone are enough here because the header only holds and returns pointers to these widgets.
// Code that uses one has to include its Qt header itself.
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tarnix::settings_window {

class IndexSettings;

class IndexTab final : public QWidget {
  public:
    explicit IndexTab(IndexSettings& controller, QWidget* parent = nullptr);

    void draw();
    QTableWidget* rootsTable() const { return rootsTable_; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Qt calls this for objects that had this tab installed as their event filter, before they see
    // the event; returning true stops it there.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* extensionCatalog();

    // Kept by reference, so the controller has to outlive the tab.
    IndexSettings& controller_;
    QTableWidget* rootsTable_;
    QListWidget* contentExcludeTable_;
    QWidget* accessRow_;
    QLabel* accessLabel_;
    QCheckBox* indexContentBox_;
    QCheckBox* indexSemanticBox_;
    QLabel* semanticStatusLabel_;
    QWidget* downloadRow_;
    QPushButton* downloadButton_;
    QCheckBox* keepOfflineBox_;
    QLabel* offlineStatusLabel_;
    QListWidget* excludeTable_;
    QCheckBox* allTypesBox_ = nullptr;
    // The maps hold plain pointers, so erasing an entry does not delete its check box.
    std::map<std::string, QCheckBox*> groupBoxes_;
    std::map<std::string, QCheckBox*> extBoxes_;
    QLineEdit* addExtField_;
    QPlainTextEdit* excludeNamesView_;
    QLabel* ignorePathLabel_;
    QTableWidget* scopesTable_;
};

}  // namespace tarnix::settings_window
