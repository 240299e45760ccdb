/*
 * Connects the panel to a photo search that is built on demand. Searching and revealing go through
 * stack(), which builds it and forwards its coordinator's signals, while cancelling and previewing
 * use only a search that already exists.
 */
#include "panel/panel_photos.h"

#include <QUrl>

#include "panel/panel_host.h"
#include "panel/result_services.h"
#include "photos/photo_stack.h"
#include "photos/photos_library_source.h"

namespace tarnix::panel {

PanelPhotos::PanelPhotos(Builder build, PanelHost& host, ResultServices* results, QObject* parent)
    : QObject(parent), build_(std::move(build)), host_(host), results_(results) {}

// Defined here, where PhotoStack is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
PanelPhotos::~PanelPhotos() = default;

photos::PhotoStack* PanelPhotos::stack() {
    if (stack_ || !build_) return stack_.get();
    stack_ = build_();
    // A builder that returns null is asked again on the next call, since only a built stack is
    // kept.
    if (!stack_) return nullptr;
    photos::PhotoSearchCoordinator& coordinator = stack_->coordinator();
    connect(&coordinator, &photos::PhotoSearchCoordinator::rowsChanged, this,
            &PanelPhotos::rowsChanged);
    connect(&coordinator, &photos::PhotoSearchCoordinator::announce, this, &PanelPhotos::announce);
    return stack_.get();
}

std::optional<std::vector<launcher::LauncherRow>> PanelPhotos::search(const QString& question) {
    if (!stack()) return std::nullopt;
    // The coordinator has its rows at once ("Searching…" or the hint) and
    // says the later ones through its signal.
    photos::PhotoSearchCoordinator& coordinator = stack_->coordinator();
    coordinator.update(question.toStdString());
    return coordinator.rows();
}

void PanelPhotos::cancel() {
    if (stack_) stack_->coordinator().cancel();
}

bool PanelPhotos::reveal(const launcher::LauncherRow& row) {
    const auto* open = row.action.get<launcher::LauncherAction::OpenPhoto>();
    // stack() is tested last, so a row that is no photo never causes a build.
    if (!open || !open->photo || !stack()) return false;
    stack_->coordinator().reveal(*open->photo, [this](const std::string& path) {
        if (results_) results_->reveal({QUrl::fromLocalFile(QString::fromStdString(path))});
    });
    // The action finishes without waiting for the path; with no results_ the path is dropped, yet
    // the row still counts as handled.
    host_.finishAction();
    return true;
}

std::optional<std::string> PanelPhotos::previewFile(
    const launcher::LauncherAction::OpenPhoto& photo) const {
    if (!photo.photo) return std::nullopt;
    if (const auto* file = std::get_if<launcher::PhotoOrigin::File>(&photo.photo->origin.value))
        return file->path;
    // Being const, this cannot build the stack, so a photo without a file of its own has no
    // preview until something else has built it.
    if (stack_ && stack_->library()) return stack_->library()->exportedFile(*photo.photo);
    return std::nullopt;
}

}  // namespace tarnix::panel

#include "moc_panel_photos.cpp"
