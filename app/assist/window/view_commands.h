// AssistViewCommands: what the assistant's views ask of its controller: the
// context column's buttons (a document, the clipboard, the previous
// program's selection, whose name they show), dropped files, the status
// bar's Stop, Copy Answer and New Session, the recovery bar's retry,
// settings and web pages, and the transcript's web links. AssistController
// implements it and outlives every view it made. Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

class AssistViewCommands {
  public:
    virtual ~AssistViewCommands() = default;

    virtual void chooseDocument() = 0;
    virtual void pasteClipboard() = 0;
    virtual void readSelection() = 0;
    // The name of the program that was in front before the panel opened.
    virtual std::optional<QString> previousApplicationName() const = 0;
    // Adds the files as documents (a drop on the pane).
    virtual void attach(std::vector<QUrl> urls) = 0;

    virtual void copyAnswer() = 0;
    virtual void newSession() = 0;
    // Stops the answer being given, else the documents being read.
    virtual void stopAnswering() = 0;
    virtual void retry(const Uuid& turnID) = 0;
    // The settings window's assistant tab.
    virtual void openAssistSettings() = 0;
    // Only web addresses (http, https) are opened; false for anything else.
    virtual bool openURL(const QUrl& url) = 0;
};

}  // namespace tarnix::assist
