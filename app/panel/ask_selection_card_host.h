// AskSelectionCardHost: the card over the preview that offers to ask the
// assistant about the selected file (Ctrl+J with a file selected). The card
// comes from the factory the panel was given; without one a placeholder
// card names the file and offers Close. Hidden while it holds no card.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

namespace tarnix::panel {

// A card: its view, and what it does with the file and the host's close
// handler (empty: the card is shown without them).
struct AskCard {
    QWidget* view = nullptr;
    std::function<void(const QUrl& file, std::function<void()> onClose)> show;
};
using AskCardFactory = std::function<AskCard(QWidget* parent)>;

class AskSelectionCardHost final : public QWidget {
    Q_OBJECT
  public:
    explicit AskSelectionCardHost(AskCardFactory factory, QWidget* parent = nullptr);

    // Replaces the content by a card for the file and shows the host.
    void show(const QUrl& file, std::function<void()> onClose);
    // Hides the host, forgets the close handler, removes the card.
    void hide();
    // Shown and holding a card.
    bool isShowingCard() const;
    QWidget* card() const { return card_; }

    // The fallback card: "Ask about <name>" and a Close button.
    static QWidget* placeholder(const QUrl& file, std::function<void()> onClose, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void close();
    AskCardFactory factory_;
    std::function<void()> onClose_;
    QWidget* card_ = nullptr;
};

}  // namespace tarnix::panel
